// The frame of the two exports that write every point of each input LAS file to a file of
// its own (delimited text, point shapefile): the attribute boxes, the output naming (one
// input: a file; several: a folder), and the run, which converts the inputs in list order and
// tells an unreadable input apart from other failures by the progress message the export left.
#pragma once

#include <QStringList>

#include "PointToolFrame.h"

class CProcessDlg;
class PointAttributeBoxes;

class PointExportDialog : public PointToolFrame {
    Q_OBJECT

public slots:
    void on_All_on_clicked();
    void on_All_off_clicked();

protected:
    PointExportDialog(QWidget* parent, const Settings& settings);

    // Called once the form is built.
    void AttachExport();
    QString FieldString() const;

    bool FolderOutput() const override;
    QString OutputSuffix() const override;
    void UpdateDefaultOutput() override;

    // The OK slot's run: the checks, then `Convert` for each input with its output file.
    void Run();

    // Checks of the inputs before any work; false after its warning.
    virtual bool CheckInputs(const QStringList&) { return true; }
    // One input to one output file; false on failure, with the export's message on `progress`.
    virtual bool Convert(const QString& input, const QString& output, const QString& fields,
                         CProcessDlg& progress) = 0;
    // What follows the last input; `written` holds the files written, in input order.
    virtual void Finish(CProcessDlg* progress, const QStringList& written) = 0;
    // What follows an input's path in the failure message.
    virtual QString FailureText() const = 0;

private:
    PointAttributeBoxes* boxes_ = nullptr;
};
