// LAS files to delimited text, one file per input: TXT with a chosen separator, which stays
// outside the project, or CSV, whose files can join the project as tables.
#pragma once

#include "PointExportDialog.h"

namespace Ui {
class Format_Convert;
}

class Format_Convert : public PointExportDialog {
    Q_OBJECT

public:
    explicit Format_Convert(QWidget* parent = nullptr);
    ~Format_Convert() override;

    // The separator handed to the export: the TXT item's, or "," for CSV. Tab is the two
    // characters backslash and t, which the export turns into a tab.
    QString SeparatorText() const;

public slots:
    void on_ExportFormat_currentIndexChanged(int index);
    void on_Ok_clicked();

protected:
    QString OutputExtension() const override;
    bool Convert(const QString& input, const QString& output, const QString& fields, CProcessDlg& progress) override;
    void Finish(CProcessDlg* progress, const QStringList& written) override;
    QString FailureText() const override;

private:
    bool Csv() const;

    Ui::Format_Convert* ui;
};
