/*
 * Runs one canopy metric over a list of LAS files, giving one raster for each input. A derived
 * tool picks the metric in its settings and calls Attach once its form exists, since the checks
 * and the run read the fields stored there. on_Ok_clicked validates the form, then RunInputs calls
 * back for each file, and FailureText words what went wrong.
 */
#include "CanopyRasterDialog.h"

#include <QLineEdit>

#include "CProcessDlg.h"
#include "NumberField.h"
#include "ToolFrame.h"

using namespace tool_frame;

namespace {
bool HeightBreakValid(double v) { return v >= 0.5 && v <= 20; }
// Zero is refused here although the field's range, set in Attach, starts at 0.
bool LeafAngleValid(double v) { return v > 0 && v <= 1; }
} // namespace

CanopyRasterDialog::CanopyRasterDialog(QWidget* parent, const Settings& settings)
    : CellGridDialog(parent, settings), settings_(settings)
{
}

void CanopyRasterDialog::Attach(QLineEdit* cellX, QLineEdit* cellY, QLineEdit* heightBreak, QLineEdit* leafAngle)
{
    AttachCellSizes(cellX, cellY);
    heightBreak_ = heightBreak;
    leafAngle_ = leafAngle;
    SetRange(heightBreak_, 0.5, 20);
    heightBreak_->setText(QStringLiteral("2"));
    if (leafAngle_) {
        SetRange(leafAngle_, 0, 1);
        leafAngle_->setText(QStringLiteral("0.5"));
    }
}

bool CanopyRasterDialog::CheckFields()
{
    const QString title = Title();
    if (!CheckCellSizes() ||
        !CheckField(this, title, heightBreak_, tr("HeightBreak is empty! Please set!"),
                    tr("HeightBreak is invalid!\nIt must be set between 0.5 and 20.\nRestore to default value."),
                    QStringLiteral("2"), HeightBreakValid))
        return false;
    // Without a leaf angle field there is nothing to check, and the run uses 0.5, the field's own
    // default.
    return !leafAngle_ ||
           CheckField(this, title, leafAngle_, tr("Leaf Angle Distribution is empty!Please set!"),
                      tr("Leaf Angle Distribution is invalid!\nIt must be set between 0 and 1.\nRestore to default value."),
                      QStringLiteral("0.5"), LeafAngleValid);
}

QString CanopyRasterDialog::FailureText(CanopyRunResult r)
{
    switch (r) {
    case CanopyRunResult::LoadFailed:
    case CanopyRunResult::ReadFailed: return tr("Open LAS file failed!");
    case CanopyRunResult::CreateFailed:
    case CanopyRunResult::WriteFailed: return tr("Write TIF File Failed.!");
    case CanopyRunResult::TooLarge: return GridLimitText();
    case CanopyRunResult::NoEstimate: return tr("No cell holds 10 points! Please enlarge XSize or YSize.");
    // Listed instead of using a default, so compilers that warn about unhandled enumerators point
    // here when a result is added.
    case CanopyRunResult::Done:
    case CanopyRunResult::Declined:
    case CanopyRunResult::Cancelled: break;
    }
    return {};
}

void CanopyRasterDialog::on_Ok_clicked()
{
    if (!StartRun() || !CheckFields() || !CheckOutput() || !ConfirmReplace()) return;

    const QStringList inputs = Inputs();
    // Matched to the inputs by index: outputs[i] is the raster of inputs[i].
    const QStringList outputs = PlannedOutputs();
    const bool ran = RunInputs(inputs, [&](int i, CProcessDlg& progress, Failure& failure) {
        if (InspectLas(inputs[i]) == LasState::Empty) {
            failure.text = NoPointsText(inputs[i]);
            return false;
        }
        CanopyParams params;
        params.lasPath = Narrow(inputs[i]);
        params.rasterPath = Narrow(StageOutput(outputs[i]));
        params.cellSizeX = number_field::Number(cellX_);
        params.cellSizeY = number_field::Number(cellY_);
        params.heightBreak = static_cast<float>(number_field::Number(heightBreak_));
        params.leafAngle = leafAngle_ ? static_cast<float>(number_field::Number(leafAngle_)) : 0.5f;
        // Holds the final name, while params.rasterPath above holds the staged one.
        outputPath = Narrow(outputs[i]);
        const CanopyRunResult r = CanopyRasterRun(params, settings_.grid, &progress, [&](const OmbrioIO::PointHeader& h) {
            // Asks only above 200: a maxZ of 200 goes straight on, 200.5 brings up the question,
            // and the answer decides whether this input is run.
            return !(h.maxZ > 200) || AskNormalised(inputs[i]);
        });
        failure.text = FailureText(r);
        if (r == CanopyRunResult::CreateFailed || r == CanopyRunResult::WriteFailed) failure.title = tr("Warning");
        // Declined and cancelled inputs also return false, but with an empty text.
        return r == CanopyRunResult::Done;
    });
    // Results are listed only once the whole list has succeeded, so a failure on the third input
    // also leaves the first two unlisted.
    if (!ran) return;
    for (const QString& out : outputs) AddResult(out);
    OfferResults();
}
