// The frame of the tools that lay a grid of cells over each input LAS file and write one
// product per input (canopy rasters, metric tables): the cell-size fields and their checks,
// and the run of every input under one progress dialog.
#pragma once

#include <functional>

#include "SurfaceToolFrame.h"

class CProcessDlg;
class QLineEdit;

class CellGridDialog : public SurfaceToolFrame {
    Q_OBJECT

public:
    // The warning for a grid above the one grid limit.
    static QString GridLimitText();

protected:
    // The output field of these tools: the default follows the pick just made, deleting inputs
    // leaves it, and a picked name without a base name is refused.
    static Settings OutputFieldRules(Settings settings)
    {
        settings.defaultFromPick = true;
        settings.clearOutputWithoutInputs = false;
        settings.refuseNamelessPick = true;
        return settings;
    }
    CellGridDialog(QWidget* parent, const Settings& settings) : SurfaceToolFrame(parent, OutputFieldRules(settings)) {}

    // Binds the shared widgets and the two cell-size fields: number validators of 0.5 to 200,
    // and "15" in both.
    void AttachCellSizes(QLineEdit* cellX, QLineEdit* cellY);
    // A number validator of `bottom` to `top` with two decimals on `field`.
    static void SetRange(QLineEdit* field, double bottom, double top);
    // The cell-size checks; false after their warning.
    bool CheckCellSizes();

    // One input writes the named file; none or several write into a folder.
    bool FolderOutput() const override { return inputFiles.size() != 1; }

    // One input's failure: the text, and its title when not the tool's.
    struct Failure {
        QString text;
        QString title;
    };
    // Runs `run` for every input in list order under a progress dialog titled after the tool.
    // `run` returns false to stop, with `failure` set to warn or left empty for a stop without
    // warning. True when every input ran.
    bool RunInputs(const QStringList& inputs, const std::function<bool(int, CProcessDlg&, Failure& failure)>& run);

    QLineEdit* cellX_ = nullptr;
    QLineEdit* cellY_ = nullptr;
};
