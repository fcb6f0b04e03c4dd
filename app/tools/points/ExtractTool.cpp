/*
 * Runs the OK sequence common to the extract tools: input checks, the tool's own field checks,
 * output checks, then the block extraction under a progress dialog. The tool's checks store what
 * its Extraction later turns into settings, so they must pass first. The kind of result decides
 * whether files are handed back, a warning is shown or the dialog simply stays open.
 */
#include "ExtractTool.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "ToolFrame.h"

namespace {
ToolDialog::Settings ExtractSettings(const char* title, const QString& suffix, const QString& noInputText)
{
    ToolDialog::Settings s;
    s.title = title;
    s.suffix = suffix + ".las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    s.noInputText = noInputText;
    // With several inputs the output is a folder: any of the inputs just added names it alike.
    s.defaultFromLast = true;
    return s;
}
} // namespace

ExtractTool::ExtractTool(QWidget* parent, const char* title, const QString& suffix, const QString& noInputText)
    : PointToolFrame(parent, ExtractSettings(title, suffix, noInputText)), suffix_(suffix)
{
}

void ExtractTool::AttachExtract(std::initializer_list<QLineEdit*> numericFields)
{
    // The output picker is `OutputBtn_2`, connected by its slot's name.
    Attach(":/res/PointOps.png", numericFields);
}

void ExtractTool::on_Ok_clicked()
{
    outputPath = Frame().output->text();
    // The chain stops at the first refusal, so one press of OK does not run later checks on input
    // already turned down.
    if (!StartRun() || !CheckFields() || !RefuseExternalWaveforms(Inputs())) return;
    const QString missing = MissingFolderText();
    if (!missing.isEmpty()) {
        const QString text = Frame().output->text();
        // absolutePath() is the folder above the last name: /data/out/a.las needs /data/out to
        // exist, and a folder output /data/out needs /data.
        if (text.isEmpty() || !QFileInfo(QFileInfo(text).absolutePath()).isDir()) {
            RefuseOutput(tr(qPrintable(missing)));
            return;
        }
    }
    if (!CheckOutput() || !ConfirmReplace()) return;
    // Read again so that the run uses the field as it stands after the output checks, not the text
    // taken at the start.
    outputPath = Frame().output->text();

    const block_extraction::Settings settings = Extraction();
    const block_extraction::Result r = RunExtraction(settings, outputPath);
    switch (r.kind) {
    case block_extraction::Result::Written: {
        QStringList written;
        for (const std::string& f : r.files) written << tool_frame::Widen(f);
        HandBack(written);
        break;
    }
    case block_extraction::Result::NothingFound:
        Warn(QString::fromStdString(r.message));
        if (AcceptWhenNothingFound()) accept();
        break;
    case block_extraction::Result::Cancelled:
    // A failure was already shown by RunExtraction and a cancel needs no message; the dialog stays
    // open with its fields for another try.
    case block_extraction::Result::Failed:
        break;
    }
}

block_extraction::Result ExtractTool::RunExtraction(const block_extraction::Settings& settings, const QString& output)
{
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    block_extraction::Result r =
        block_extraction::RunBlockExtraction(settings, tool_frame::Narrow(Inputs()), tool_frame::Narrow(output), progress);
    // A selection step stopped by Cancel reports a failure; the user asked for it.
    if (r.kind == block_extraction::Result::Failed && progress->IsCancelled()) r.kind = block_extraction::Result::Cancelled;
    // Has to come after the change of kind above, or a cancelled run would end with a failure
    // warning.
    if (r.kind == block_extraction::Result::Failed) Warn(QString::fromStdString(r.message));
    progress->close();
    return r;
}

bool ExtractTool::RefuseRange(QLineEdit* min, QLineEdit* max)
{
    // The result is constant so that a field check can warn, reset and refuse in one return
    // statement.
    Warn(tr("Min and Max are invalid!\nMax must be greater than Min.\nRestore to default value."));
    min->setText(QStringLiteral("100.0"));
    max->setText(QStringLiteral("200.0"));
    return false;
}

block_extraction::Settings ExtractTool::WithSelection(block_extraction::SelectionStep select) const
{
    // Members not set here keep their defaults; a tool can still change the returned settings, as
    // the elevation tool does with its failure text.
    block_extraction::Settings s;
    s.title = Title().toStdString();
    s.suffix = suffix_.toStdString();
    s.select = std::move(select);
    return s;
}
