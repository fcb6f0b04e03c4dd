/*
 * Merges several LAS files into one. The first input that holds points provides the header, and
 * each later input is compared with it before anything is written. The merge then runs as a single
 * part into a staged path, and its float status is turned into an outcome. File details taken
 * before the run are compared with those after it, so an untouched older file is not handed back
 * as a result.
 */
#include "Merge.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "PointOps.h"
#include "ToolFrame.h"

#include "ui_Merge.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {
ToolDialog::Settings MergeSettings()
{
    ToolDialog::Settings s;
    s.title = "LasMerge";
    s.suffix = "_Merge.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    s.defaultFromLast = true;
    return s;
}
} // namespace

// An empty string means the input fits.
QString Merge::MergeRefusal(const QString& first, const QString& input)
{
    const QString refusal = CarryRefusal(first, input, tr("merged"));
    if (!refusal.isEmpty()) return refusal;
    // The pair is passed as a list of two, so index 1 stands for the input being tested.
    if (tool_frame::LasSystemClash({first, input}).other == 1)
        return tr("%1 cannot be merged: it is in another coordinate system than the first file.")
            .arg(QDir::toNativeSeparators(input));
    return {};
}

Merge::Merge(QWidget* parent) : PointToolFrame(parent, MergeSettings()), ui(new Ui::Merge)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
}

Merge::~Merge() { delete ui; }

bool Merge::CheckToolOutput(const QString& text)
{
    // Only the folder has to exist; the file itself may be new.
    if (QFileInfo(QFileInfo(text).absolutePath()).isDir()) return true;
    return RefuseOutput(tr("Please reset the output file!"));
}

ToolDialog::Outcome Merge::MergeOutcome(float status)
{
    // Read in double, as the float codes come back: 0.1f and 0.4f lie just above their
    // decimal values, so the one-sided tests catch them.
    const double r = status;
    // The order of the tests matters. 0.1f minus 0.1 is about 1.5e-9 and so passes the first small
    // test, but it would pass the 0.4 test as well, which must therefore come second.
    if (r >= 1) return {Outcome::Failed, tr("Open LAS file failed!")};
    if (r - 0.1 < 1e-6) return {Outcome::Failed, tr("Create the merge file failed!")};
    if (r - 0.4 < 1e-6) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

// Inputs that do not load or hold no points are skipped; when none qualifies, the first one is
// used.
int Merge::HeaderInput(const QStringList& inputs)
{
    for (int i = 0; i < inputs.size(); ++i) {
        OmbrioIO::CLASIO las;
        if (las.LoadFile(tool_frame::Narrow(inputs[i])) && las.header.pointRecordsCount > 0) return i;
    }
    return 0;
}

void Merge::on_OK_clicked()
{
    OutputPath = tool_frame::Narrow(ui->textEdit->text());
    if (!StartRun() || !CheckOutput()) return;
    // The merged file takes the header of the first input that holds points: every other input
    // with points must fit it exactly.
    const QStringList inputs = Inputs();
    if (!RefuseExternalWaveforms(inputs)) return;
    const int head = HeaderInput(inputs);
    // Inputs ahead of the head have no points or did not load, so the comparison starts after it.
    for (int i = head + 1; i < inputs.size(); ++i) {
        const QString refusal = MergeRefusal(inputs[head], inputs[i]);
        if (!refusal.isEmpty()) {
            Warn(refusal);
            return;
        }
    }
    if (!ConfirmReplace()) return;
    const QString merged = ui->textEdit->text();
    // Read again after the checks, so that a path they changed in the field is the one recorded.
    OutputPath = tool_frame::Narrow(merged);

    // Inputs without points write nothing: a file already there is then no result of this run.
    const QFileInfo before(merged);
    // These values are taken now because QFileInfo may fetch them only when asked, which after the
    // run would describe the new file.
    const bool existed = before.isFile();
    const QDateTime stamp = before.lastModified();
    const qint64 size = before.size();

    const bool done = RunParts(
        1,
        [this, &merged](int, CProcessDlg& progress) {
            C_PointOps ops;
            return MergeOutcome(ops.LasMerge(inputList, tool_frame::Narrow(StageOutput(merged)), &progress));
        },
        "Processing...");
    if (!done) return;

    // A fresh QFileInfo is needed, as the earlier one caches what it read.
    const QFileInfo after(merged);
    // A file that was there before counts as written when its time or its size differs; if both
    // match, an empty list is handed back.
    const bool written = after.isFile() && !(existed && after.lastModified() == stamp && after.size() == size);
    HandBack(written ? QStringList{merged} : QStringList{});
}
