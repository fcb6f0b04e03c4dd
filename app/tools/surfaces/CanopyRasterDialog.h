// The canopy cover, gap fraction and LAI dialogs: per input LAS file one raster of the
// canopy metric chosen by the tool. The three tools differ only in their form and settings.
#pragma once

#include "CanopyRasterRun.h"
#include "CellGridDialog.h"

class CanopyRasterDialog : public CellGridDialog {
    Q_OBJECT

public:
    struct Settings : ToolDialog::Settings {
        CanopyGrid grid = CanopyGrid::Cover;
    };

    // The text shown for a failed run of one input; empty for Done, Declined and Cancelled.
    static QString FailureText(CanopyRunResult r);

public slots:
    void on_Ok_clicked();

protected:
    CanopyRasterDialog(QWidget* parent, const Settings& settings);

    // Called by the tool's constructor once its form is built; `leafAngle` is null for the
    // tools without a k field.
    void Attach(QLineEdit* cellX, QLineEdit* cellY, QLineEdit* heightBreak, QLineEdit* leafAngle);

private:
    bool CheckFields();

    Settings settings_;
    QLineEdit* heightBreak_ = nullptr;
    QLineEdit* leafAngle_ = nullptr;
};
