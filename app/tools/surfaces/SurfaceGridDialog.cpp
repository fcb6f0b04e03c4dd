/*
 * Grids LAS points into .tif rasters by inverse distance weighting or kriging, one per input or a
 * single one when merge is ticked. OK checks the fields, output path, grid size, inputs and
 * coordinate systems in turn, and copies the numbers into the members only when nothing has
 * refused. Grid reads those members, and MapStatus turns the float it returns into an outcome.
 * Attach must come first, since the checks read the widgets it stores.
 */
#include "SurfaceGridDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "DataInterpolation.h"
#include "GridLimits.h"
#include "NumberField.h"
#include "ToolFrame.h"

using namespace tool_frame;

SurfaceGridDialog::Settings::Settings()
{
    clashAdvice = "Please rename one of them or merge the files.";
}

SurfaceGridDialog::SurfaceGridDialog(QWidget* parent, const Settings& settings)
    : SurfaceToolFrame(parent, settings), settings_(settings)
{
}

void SurfaceGridDialog::Attach(const GridWidgets& grid)
{
    BindWidgets(FindFrameWidgets());
    g_ = grid;
    ShareNonNegativeValidator({g_.cellX, g_.cellY, g_.power});
    // Matches index 0 of the type box, the one on_Type_currentIndexChanged takes as inverse
    // distance weighting.
    idwMode = true;
}

// Several inputs without merge make several rasters, so the output is a folder; one input or a
// merge makes a single file.
bool SurfaceGridDialog::FolderOutput() const { return inputFiles.size() > 1 && !g_.merge->isChecked(); }

QString SurfaceGridDialog::PickedExtension() const
{
    return !g_.merge->isChecked() && settings_.pickerAddsSuffix ? settings_.suffix : QStringLiteral(".tif");
}

void SurfaceGridDialog::on_Type_currentIndexChanged(int index)
{
    // Other values, such as the -1 of a box without a selection, leave the mode and the power
    // field alone.
    if (index != 0 && index != 1) return;
    idwMode = index == 0;
    g_.powerLabel->setVisible(idwMode);
    g_.power->setVisible(idwMode);
}

namespace {
bool Positive(double v) { return v > 0; }
// A power of 0 is valid in inverse distance weighting: every distance then gets the same weight.
bool NotNegative(double v) { return v >= 0; }

} // namespace

bool SurfaceGridDialog::CheckFields()
{
    const QString title = Title();
    return CheckField(this, title, g_.cellX, tr("XSize is empty! Please set!"),
                      tr("The XSize is invalid! It must be set greater than 0. Restore to default value."),
                      QStringLiteral("2.0"), Positive) &&
           CheckField(this, title, g_.cellY, tr("YSize is empty! Please set!"),
                      tr("The YSize is invalid!\nIt must be set greater than 0.\nRestore to default value."),
                      QStringLiteral("2.0"), Positive) &&
           CheckField(this, title, g_.power, tr("P is empty! Please set!"),
                      tr("P is invalid!\nIt must be set greater than or equal to 0.\nRestore to default value."),
                      QStringLiteral("2.0"), NotNegative);
}

bool SurfaceGridDialog::CheckToolOutput(const QString& text)
{
    const int n = static_cast<int>(inputFiles.size());
    const bool merged = g_.merge->isChecked();
    // For "C:/out/a.tif" this tests that C:/out exists. Where the setting is on, a missing folder
    // is reported before any disagreement with merge.
    if (settings_.folderCheckBeforeMerge && !QFileInfo(QFileInfo(text).absolutePath()).isDir())
        return RefuseOutput(tr("Output Path is invalid! Please reset!"));
    // Files can be added or merge ticked after the output was chosen, so a path that suited one
    // raster may no longer suit the run.
    if (!OutputAgreesWithMerge(n, text, merged))
        return RefuseOutput(tr("Output Path is invalid!\nLas Files and merge are changed!\nPlease reset!"));
    return true;
}

float SurfaceGridDialog::Grid(const QStringList& files, const QString& out, CProcessBase* progress) const
{
    C_DataInterpolation grid;
    grid.cellWidth = cellSizeX;
    grid.cellHeight = cellSizeY;
    // The first-return surface takes points of any class; otherwise only class 2 is gridded, which
    // is ground in the LAS standard.
    if (settings_.firstReturns) {
        grid.classValue = 6;
        grid.filterByClass = false;
        grid.firstReturnsOnly = true;
    } else {
        grid.classValue = 2;
        grid.filterByClass = true;
        grid.firstReturnsOnly = false;
    }
    // The search radius grows with the cell width: cells of 2.0 give 600. It comes from the
    // member, so on_Ok_clicked must set cellSizeX before it calls this.
    const double radius = 300.0 * cellSizeX;
    if (idwMode) {
        grid.power = power;
        return grid.IDW(Narrow(files), Narrow(out), radius, progress);
    }
    return grid.KrigingInterpolation(Narrow(files), Narrow(out), radius, 150.0f, progress);
}

// Reads r as a status code: up to 0.1 means not created, up to 0.3 cancelled, and other values
// success, apart from the codes for a file that cannot be opened. The limits are tested in rising
// order, so the test for 0.3 relies on the one for 0.1 having failed. In a merged run, r of 1 or
// more is the number of the unreadable file: 3 gives "The 3th file". Otherwise r is exactly 1 and
// k supplies the number.
SurfaceGridDialog::Outcome SurfaceGridDialog::MapStatus(float r, bool merged, bool idw, int k, const Settings& s)
{
    const QString th = QString::number(k) + QStringLiteral("th");
    if (merged) {
        if (r >= 1) {
            const QString number = QString::number(static_cast<double>(r));
            return {Outcome::Failed, tr("The") + QStringLiteral(" %1").arg(number) + tr("th") + tr(" file can't been opened!")};
        }
        // The tolerance absorbs float rounding: 0.1 stored as a float lies about 1.5e-9 above the
        // double 0.1, so comparing with 0 would miss it.
        const double tolerance = idw ? s.mergedIdwNotCreatedTolerance : 1e-6;
        if (r - 0.1 <= tolerance) return {Outcome::Failed, tr("The .tif file is created failed!")};
        if (r - 0.3 <= 1e-6) return {Outcome::Cancelled, {}};
        return {Outcome::Success, {}};
    }
    if (r == 1.0f) {
        if (idw) return {Outcome::Failed, tr("Open LAS file failed!")};
        return {Outcome::Failed, tr("The") + QStringLiteral(" ") + th + tr(" file can't been opened!")};
    }
    if (r - 0.1 <= 1e-6) return {Outcome::Failed, tr("The ") + th + tr(" .tif file is created failed!")};
    if (r - 0.3 <= (idw ? 1e-6 : s.perInputKrigingCancelTolerance)) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

void SurfaceGridDialog::on_Ok_clicked()
{
    if (!StartRun() || !CheckFields() || !CheckOutput()) return;
    outputPath = Narrow(Frame().output->text());

    const QStringList inputs = Inputs();
    const bool merged = g_.merge->isChecked();
    const double x = number_field::Number(g_.cellX), y = number_field::Number(g_.cellY);
    // Counts with the numbers just read from the form, since the members still hold earlier
    // values. A negative count is refused with the same message as too many cells.
    const int64_t cells = LasGridCells(inputs, merged, x, y);
    if (cells < 0 || cells > GridLimits::kMaxGridCells) {
        Warn(GridLimitText());
        return;
    }
    if (!ConfirmReplace()) return;
    // An input that cannot be opened or holds no points is reported before any question.
    for (int i = 0; i < inputs.size(); ++i) {
        const LasState state = InspectLas(inputs[i]);
        if (state == LasState::Unreadable) {
            // Borrows the run's own wording by passing the code a failed run would give. For the
            // second file that is 2 when merged and 1 otherwise, with 2 as the number for the
            // text.
            Warn(MapStatus(merged ? static_cast<float>(i + 1) : 1.0f, merged, idwMode, i + 1, settings_).message);
            return;
        }
        if (state == LasState::Empty) {
            Warn(NoPointsText(inputs[i]));
            return;
        }
    }
    // One raster carries one coordinate system.
    if (merged) {
        // Separate rasters can each keep their own system, so only a merge needs this test. A
        // negative index means that no clash was found.
        const SystemClash clash = LasSystemClash(inputs);
        if (clash.other >= 0) {
            Warn(tr("%1 is in \"%2\" and %3 in \"%4\": files in different coordinate systems cannot make one "
                    "raster.")
                     .arg(QDir::toNativeSeparators(inputs[clash.first]), clash.firstSystem,
                          QDir::toNativeSeparators(inputs[clash.other]), clash.otherSystem));
            return;
        }
    }
    if (settings_.askClassified && !Ask(tr("Has the LAS data been classified?"))) return;

    // Nothing can refuse the run from here until it starts, so a run stopped earlier leaves the
    // members unchanged. In kriging mode the power keeps its former value.
    cellSizeX = x;
    cellSizeY = y;
    if (idwMode) power = number_field::Number(g_.power);

    const QStringList outputs = PlannedOutputs();
    // A merged run is one part holding all inputs. Otherwise part i pairs input i with output i,
    // so both lists must keep the same order.
    const bool ran = RunParts(merged ? 1 : outputs.size(), [&](int i, CProcessDlg& progress) {
        if (merged && idwMode && settings_.mergedIdwMessage) progress.SetMessage("Processing...");
        outputPath = Narrow(outputs[i]);
        const float r = Grid(merged ? inputs : QStringList{inputs[i]}, StageOutput(outputs[i]), &progress);
        Outcome o = MapStatus(r, merged, idwMode, i + 1, settings_);
        // A raster not created over points that span no cell: say so.
        if (o.kind == Outcome::Failed) {
            const QString noCell = NoCellText(merged ? inputs : QStringList{inputs[i]}, merged, x, y);
            if (!noCell.isEmpty()) o.message += "\n" + noCell;
        }
        // Each raster is listed as soon as its part succeeds, while offering the results waits for
        // the run as a whole.
        if (o.kind == Outcome::Success) AddResult(outputs[i]);
        return o;
    });
    if (ran) OfferResults();
}
