// The elevation and intensity metrics dialogs: per input LAS file one CSV of cell metrics.
// The two tools differ in their form and settings.
#pragma once

#include "CellGridDialog.h"
#include "CellMetricsTable.h"

class MetricsTableDialog : public CellGridDialog {
    Q_OBJECT

public:
    struct Settings : ToolDialog::Settings {
        Settings();
        MetricsKind kind = MetricsKind::Elevation;
        QString notAbsoluteText = "Output Path is invalid! Please reset!"; // a relative output path
    };

    // The text shown for a failed run of one input; empty for Done, Declined and Cancelled.
    static QString FailureText(MetricsRunResult r);

public slots:
    void on_Ok_clicked();

protected:
    MetricsTableDialog(QWidget* parent, const Settings& settings);

    // Called by the tool's constructor once its form is built; `heightBreak` is null for the
    // tool without one.
    void Attach(QLineEdit* cellX, QLineEdit* cellY, QLineEdit* heightBreak);

    bool CheckToolOutput(const QString& text) override;

private:
    bool CheckFields();

    Settings settings_;
    QLineEdit* heightBreak_ = nullptr;
};
