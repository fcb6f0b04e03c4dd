/*
 * Turns LAS files into rasters of one chosen attribute, either one raster over all inputs or one
 * per input. OK validates the fields, refuses grids that are too large and confirms replacement
 * before the parts run. Each part has the library write to a staged path and translates its status
 * into an outcome; results are offered only when the whole run succeeds.
 */
#include "LasToRaster.h"

#include "CProcessDlg.h"
#include "NumberField.h"
#include "PointOps.h"
#include "ToolFrame.h"

#include "ui_LasToRaster.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings RasterSettings()
{
    ToolDialog::Settings s;
    s.title = "LasToRaster";
    s.suffix = "_LasToRaster.tif";
    s.defaultFromLast = true;
    s.clashAdvice = "Please rename one of them or merge the files.";
    return s;
}
} // namespace

LasToRaster::LasToRaster(QWidget* parent) : PointToolFrame(parent, RasterSettings()), ui(new Ui::LasToRaster)
{
    ui->setupUi(this);
    Attach(":/res/Conversion.png", {ui->X, ui->Y});
}

LasToRaster::~LasToRaster() { delete ui; }

// The position in the table is the combo box index, so the table must follow the order of the
// items: index 0 gives 3, index 1 gives 0, index 4 gives 1.
int LasToRaster::AttributeCode(int index)
{
    static const int codes[] = {3, 0, 4, 2, 1};
    return index >= 0 && index < 5 ? codes[index] : -1;
}

void LasToRaster::on_Type_currentIndexChanged(int index)
{
    const int code = AttributeCode(index);
    // With no current item the code is -1, and the last valid attribute stays in force.
    if (code >= 0) attributeCode = code;
}

// Several rasters need a folder; a single input or a merged run names one file.
bool LasToRaster::FolderOutput() const { return Inputs().size() > 1 && !ui->checkBox->isChecked(); }

bool LasToRaster::CheckToolOutput(const QString& text)
{
    if (OutputAgreesWithMerge(Inputs().size(), text, ui->checkBox->isChecked())) return true;
    return RefuseOutput(tr("Output Path is invalid!\nLas Files and merge are changed!\nPlease reset!"));
}

ToolDialog::Outcome LasToRaster::MapStatus(int status, const QString& output)
{
    if (status > 0) return {Outcome::Failed, tr("Open LAS file failed!")};
    if (status == -2) return {Outcome::Failed, tr("LAS data erro!")};
    if (status == -1) return {Outcome::Failed, tr("Create ") + output + tr(" Failed!")};
    if (status == -4) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

void LasToRaster::on_Ok_clicked()
{
    // Stays false until all checks have passed, so a refused run does not keep the value of an
    // earlier one.
    merge = false;
    if (!StartRun() || !CheckPositive(ui->X, "XSize", "2.0") || !CheckPositive(ui->Y, "YSize", "2.0") ||
        !CheckOutput())
        return;
    outputPath = Narrow(Frame().output->text());
    cellWidth = number_field::Number(ui->X);
    cellHeight = number_field::Number(ui->Y);
    const bool merged = ui->checkBox->isChecked();
    const QStringList inputs = Inputs();
    const int64_t cells = LasGridCells(inputs, merged, cellWidth, cellHeight);
    if (cells < 0 || cells > kMaxRasterCells) {
        Warn(GridLimitText());
        return;
    }
    if (!ConfirmReplace()) return;

    merge = merged;
    const QStringList outputs = PlannedOutputs();
    // A merged run is one part that takes all inputs and writes outputs[0]. Otherwise input i goes
    // with output i, so both lists must keep the same order.
    const bool ran = RunParts(merge ? 1 : inputs.size(), [&](int i, CProcessDlg& progress) {
        std::vector<std::string> files = merge ? Narrow(inputs) : std::vector<std::string>{Narrow(inputs[i])};
        C_PointOps ops;
        const int status =
            ops.LasRastersize(true, files, Narrow(StageOutput(outputs[i])), cellWidth, cellHeight, attributeCode, &progress);
        // The final path is passed rather than the staged one, so a message names the file the
        // user chose.
        const Outcome o = MapStatus(status, outputs[i]);
        if (o.kind == Outcome::Success) AddResult(outputs[i]);
        return o;
    }, "Processing...");
    if (ran) OfferResults();
}
