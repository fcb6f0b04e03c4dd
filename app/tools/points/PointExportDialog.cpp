/*
 * Runs an export that turns each input LAS file into an output of its own. Run makes its checks
 * first, then stages, converts and commits one input at a time, and the first failure or cancel
 * ends it. The derived dialog supplies the conversion, the failure text and the closing step, and
 * must call AttachExport before the attribute boxes are used.
 */
#include "PointExportDialog.h"

#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "PointAttributeBoxes.h"
#include "ToolFrame.h"

using namespace tool_frame;

PointExportDialog::PointExportDialog(QWidget* parent, const Settings& settings) : PointToolFrame(parent, settings)
{
}

void PointExportDialog::AttachExport()
{
    Attach(":/res/Conversion.png");
    // Stays null unless the form already holds the attribute widget, and the slots and FieldString
    // use it without a test.
    boxes_ = findChild<PointAttributeBoxes*>();
}

void PointExportDialog::on_All_on_clicked() { boxes_->SetOptional(true); }

void PointExportDialog::on_All_off_clicked() { boxes_->SetOptional(false); }

QString PointExportDialog::FieldString() const { return boxes_->FieldString(); }

// A picker with several inputs (or none) chooses a folder; OK with one input writes a file.
bool PointExportDialog::FolderOutput() const { return Inputs().size() != 1; }

QString PointExportDialog::OutputSuffix() const { return FrameSettings().suffix + OutputExtension(); }

void PointExportDialog::UpdateDefaultOutput()
{
    const QStringList inputs = Inputs();
    if (inputs.isEmpty()) {
        Frame().output->clear();
        return;
    }
    // Named after the one file just added, whatever the list held before; several added at
    // once give their folder.
    const int added = LastAddedCount();
    // The files just added are the last ones in the list: with five inputs of which three are new,
    // index 2 is the first new one and gives the folder.
    if (added > 1)
        Frame().output->setText(FolderPrefix(QFileInfo(inputs[inputs.size() - added]).absolutePath()));
    else
        Frame().output->setText(DefaultOutput(inputs.last(), OutputSuffix()));
}

namespace {
// Inputs whose header counts no point: converting them would write an empty product.
bool WithoutPoints(const QString& path)
{
    OmbrioIO::CLASIO las;
    // A file that cannot be loaded gives false here, so it goes on to Convert and is reported as a
    // failure instead of as empty.
    return las.LoadFile(Narrow(path)) && las.header.pointRecordsCount == 0;
}
} // namespace

void PointExportDialog::Run()
{
    if (!StartRun() || !CheckOutput()) return;
    const QStringList inputs = Inputs();
    // Used in step with inputs: outputs[i] belongs to inputs[i], even when an earlier input is
    // skipped.
    const QStringList outputs = PlannedOutputs();
    if (!CheckInputs(inputs) || !ConfirmReplace()) return;
    const QString fields = FieldString();

    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->SetPartCount(inputs.size());
    progress->SetPos(0.0);
    progress->show();
    QStringList written, empty;
    for (int i = 0; i < inputs.size(); ++i) {
        if (WithoutPoints(inputs[i])) {
            empty << inputs[i];
            // A skipped input still takes its share of the bar: the second of four moves it to
            // 0.5.
            progress->SetPos(double(i + 1) / inputs.size());
        } else {
            const bool ok = Convert(inputs[i], StageOutput(outputs[i]), fields, *progress);
            if (!ok) {
                // Comes before the cancel test so that a cancelled and a failed conversion both
                // drop their staged file; a cancel then ends without a warning.
                DiscardStaged();
                if (progress->IsCancelled()) {
                    progress->close();
                    return;
                }
                // The text must match the export's message exactly; if the two drift apart, an
                // unreadable input gets the general failure message.
                if (progress->GetMessageText() == "Cannot open the InputFile for read. Exiting...")
                    Warn(tr("Open LAS file failed!"));
                else
                    Warn(inputs[i] + FailureText());
                progress->close();
                return;
            }
            if (!CommitStaged()) {
                progress->close();
                return;
            }
            written << outputs[i];
        }
        // The next input's progress starts from where this one left the bar.
        progress->SetPartOffset(progress->Position);
    }
    if (!empty.isEmpty()) {
        const QString text = tr("These LAS files have no points, so nothing was written for them:\n%1")
                                  .arg(empty.join(QLatin1Char('\n')));
        // When every input was empty the run ends here and Finish is not called; otherwise Finish
        // gets only the files written.
        if (written.isEmpty()) {
            Warn(text);
            progress->close();
            return;
        }
        Warn(text);
    }
    Finish(progress, written);
}
