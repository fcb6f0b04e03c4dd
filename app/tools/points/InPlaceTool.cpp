/*
 * Drives tools that overwrite their own inputs. A first pass looks at every input and stops the
 * run if one cannot be reproduced; only then does a second pass rewrite them one after another.
 * For each input the tool prepares its options, answers square by square through Step and is told
 * when the input is done. Cancel and failure end the run at once, while an input without points is
 * noted and the run goes on.
 */
#include "InPlaceTool.h"

#include "CProcessDlg.h"
#include "LASIO.h"
#include "ToolFrame.h"

using namespace las_rewrite;

void InPlaceTool::on_Ok_clicked()
{
    if (!StartRun() || !CheckFields()) return;
    const QStringList inputs = Inputs();

    // Nothing is touched while a rewrite of any input would lose records.
    QStringList refused;
    for (const QString& in : inputs) {
        const std::string reason = Unreproducible(tool_frame::Narrow(in));
        const QString line = in + ": " + QString::fromStdString(reason);
        // The same path with the same reason is listed once, even if the input occurs twice.
        if (!reason.empty() && !refused.contains(line)) refused << line;
    }
    // The look above left no record out: the rewrite keeps them, or the run stops here.
    OmbrioIO::TakeLeftOutRecords();
    if (!refused.isEmpty()) {
        Warn(tr("These files cannot be rewritten without losing data:") + '\n' + refused.join('\n'));
        return;
    }

    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    progress->SetMessage("Processing...");
    // A false answer means Cancel; at this point no input has been rewritten.
    if (!progress->SetPos(0.0)) {
        progress->close();
        return;
    }
    BeginRun(inputs, *progress);

    QStringList unchanged;
    for (int i = 0; i < inputs.size(); ++i) {
        const std::string path = tool_frame::Narrow(inputs[i]);
        // Set before BeginInput and Step, since a tool reads its points through files_; it holds
        // the current input alone.
        files_ = {path};
        OmbrioIO::CLASIO probe;
        if (!probe.LoadFile(path)) {
            Warn(LoadFailure(inputs[i]));
            progress->close();
            return;
        }
        // Must precede BeginInput, because a tool may lay out its squares from the header's box,
        // as LasFilter does.
        OmbrioIO::BoxOverPoints(path, probe.header);
        const Options options = BeginInput(i, path, probe.header, *progress);
        // Cleared per input so that a text left by an earlier one cannot be shown for this one.
        failure_.clear();
        const las_rewrite::Outcome o = RewriteLasInPlace(path, options, [&](const Square& s, std::vector<OmbrioIO::PointCloud>& keep) {
            return Step(i, s, keep, *progress);
        });
        switch (o.kind) {
        case las_rewrite::Outcome::Rewritten:
            break;
        case las_rewrite::Outcome::Empty:
            // Not an error: the switch is left normally and EndInput still runs, which keeps the
            // progress moving.
            if (!unchanged.contains(inputs[i])) unchanged << inputs[i];
            break;
        case las_rewrite::Outcome::LoadFailed:
            Warn(LoadFailure(inputs[i]));
            progress->close();
            return;
        case las_rewrite::Outcome::Cancelled:
            progress->close();
            return;
        case las_rewrite::Outcome::StepFailed:
            Warn(failure_);
            progress->close();
            return;
        case las_rewrite::Outcome::WriteFailed:
        case las_rewrite::Outcome::CountChanged:
            Warn(tr("Write LAS file failed!"));
            progress->close();
            return;
        }
        if (!EndInput(i, *progress)) {
            progress->close();
            return;
        }
    }
    progress->SetPos(1.0);
    progress->SetMessage("Finished!");
    progress->close();
    if (!unchanged.isEmpty())
        Warn(tr("These files hold no point to write and were left unchanged:") + '\n' + unchanged.join('\n'));
    // Only the files this run rewrote are offered; with none there is nothing to add.
    QStringList rewritten;
    for (const QString& in : inputs)
        if (!unchanged.contains(in) && !rewritten.contains(in)) rewritten << in;
    if (rewritten.isEmpty()) {
        accept();
        return;
    }
    HandBack(rewritten);
}
