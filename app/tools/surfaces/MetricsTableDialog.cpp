/*
 * Writes one CSV of cell metrics for each input LAS file. OK passes a chain of checks that stops
 * at the first refusal, reads the fields once, and hands each input to CellMetricsTable with a
 * staged output path. The result code of each input becomes the failure text. A tool's constructor
 * must call Attach after its form is built, because the checks and the run read the fields stored
 * there.
 */
#include "MetricsTableDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "NumberField.h"
#include "ToolFrame.h"

using namespace tool_frame;

namespace {
// 150 itself passes and 150.1 does not; a NaN compares false and is refused as well.
bool HeightBreakValid(double v) { return v <= 150; }
} // namespace

MetricsTableDialog::Settings::Settings()
{
    extension = ".csv";
    outputCaption = "OutPut Path";
    outputFilter = "CSV(*.csv)";
}

MetricsTableDialog::MetricsTableDialog(QWidget* parent, const Settings& settings)
    : CellGridDialog(parent, settings), settings_(settings)
{
}

void MetricsTableDialog::Attach(QLineEdit* cellX, QLineEdit* cellY, QLineEdit* heightBreak)
{
    AttachCellSizes(cellX, cellY);
    heightBreak_ = heightBreak;
    // A tool without this field passes null; CheckFields then skips its test and the run uses a
    // height break of 0.
    if (heightBreak_) {
        SetRange(heightBreak_, 0, 150);
        heightBreak_->setText(QStringLiteral("0"));
    }
}

bool MetricsTableDialog::CheckFields()
{
    return CheckCellSizes() &&
           (!heightBreak_ ||
            CheckField(this, Title(), heightBreak_, tr("HeightBreak is empty! Please set!"),
                       tr("HeightBreak is invalid!\nIt must be set between 0 and 150.\nRestore to default value."),
                       QStringLiteral("0"), HeightBreakValid));
}

bool MetricsTableDialog::CheckToolOutput(const QString& text)
{
    // QFileInfo resolves a relative text against the current directory, so an existing folder
    // passes either way; any other text must be an absolute path.
    if (!QFileInfo(text).isDir() && !QDir::isAbsolutePath(text)) return RefuseOutput(tr(qPrintable(settings_.notAbsoluteText)));
    return true;
}

QString MetricsTableDialog::FailureText(MetricsRunResult r)
{
    switch (r) {
    case MetricsRunResult::LoadFailed:
    case MetricsRunResult::ReadFailed: return tr("Open LAS file failed!");
    case MetricsRunResult::CreateFailed:
    case MetricsRunResult::WriteFailed: return tr("Create CSV file failed!");
    case MetricsRunResult::TooLarge: return GridLimitText();
    case MetricsRunResult::NoRows: return tr("No cell holds 10 points! Please enlarge XSize or YSize.");
    case MetricsRunResult::Done:
    case MetricsRunResult::Declined:
    case MetricsRunResult::Cancelled: break;
    }
    return {};
}

void MetricsTableDialog::on_Ok_clicked()
{
    // The question about replacing files comes last, so it is not asked for a run that a field or
    // the output path would stop.
    if (!StartRun() || !CheckFields() || !CheckOutput() || !ConfirmReplace()) return;

    const QStringList inputs = Inputs();
    const QStringList outputs = PlannedOutputs();
    const double x = number_field::Number(cellX_), y = number_field::Number(cellY_);
    const double hb = heightBreak_ ? number_field::Number(heightBreak_) : 0;
    const bool ran = RunInputs(inputs, [&](int i, CProcessDlg& progress, Failure& failure) {
        if (InspectLas(inputs[i]) == LasState::Empty) {
            failure.text = NoPointsText(inputs[i]);
            return false;
        }
        outputPath = Narrow(outputs[i]);
        // The callback judges the file by its header: a maxZ of 35 goes on without a question,
        // while one of 240 leaves the decision to the user.
        const MetricsRunResult r =
            CellMetricsTable(Narrow(inputs[i]), Narrow(StageOutput(outputs[i])), x, y, hb, settings_.kind, &progress,
                             [&](const OmbrioIO::PointHeader& h) { return !(h.maxZ > 200) || AskNormalised(inputs[i]); });
        failure.text = FailureText(r);
        return r == MetricsRunResult::Done;
    });
    if (!ran) return;
    // The tables are listed together after the run, so a run that did not succeed adds none of
    // them.
    for (const QString& out : outputs) AddResult(out);
    OfferResults();
}
