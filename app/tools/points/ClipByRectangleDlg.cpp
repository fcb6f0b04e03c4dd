/*
 * Clips points by rectangles stored flat in RegionList, four numbers each in the order top,
 * bottom, left, right. Typed rows pass AcceptTyped, and the OK slot checks the stored rows again
 * before it loads the inputs and starts the clip. The early exits after the progress dialog opens
 * close it themselves, while RunClip receives it for the run.
 */
#include "ClipByRectangleDlg.h"

#include <QFileInfo>

#include "CProcessDlg.h"
#include "ToolFrame.h"

#include "ui_ClipByRectangleDlg.h"

namespace {
ToolDialog::Settings RectangleSettings()
{
    ToolDialog::Settings s;
    s.title = "Clip by Rectangle";
    s.suffix = "_ClipByRectangle.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    return s;
}
} // namespace

ClipByRectangleDlg::ClipByRectangleDlg(QWidget* parent)
    : RegionClipDialog(parent, RectangleSettings()), ui(new Ui::ClipByRectangleDlg)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
    AttachEditor({ui->Top, ui->Bottom, ui->Left, ui->Right}, ui->listWidget_2);
}

ClipByRectangleDlg::~ClipByRectangleDlg() { delete ui; }

bool ClipByRectangleDlg::AcceptTyped(const std::vector<double>& v)
{
    // Both comparisons are strict, so a rectangle without width or height is refused.
    if (v[1] < v[0] && v[2] < v[3]) return true;
    Warn(tr("The input range error!"));
    return false;
}

// The row is reordered to left, right, bottom, top: a row of 10, 0, 5, 20 becomes MakeBox(5, 20,
// 0, 10).
ClipRegion ClipByRectangleDlg::RegionOf(const double* v) const { return ClipRegion::MakeBox(v[2], v[3], v[1], v[0]); }

bool ClipByRectangleDlg::CheckToolOutput(const QString& text)
{
    // The inner call gives the folder of the output file, so the folder must exist but the file
    // need not.
    if (QFileInfo(QFileInfo(text).absolutePath()).isDir()) return true;
    return RefuseOutput(tr("Please add output path!"));
}

void ClipByRectangleDlg::on_Ok_clicked()
{
    if (!StartRun()) return;
    OutputPath = tool_frame::Narrow(ui->textEdit->text());
    if (RegionList.empty()) {
        Warn(tr("Please add Rectangle Region!"));
        return;
    }
    if (!CheckOutput()) return;
    OutputPath = tool_frame::Narrow(ui->textEdit->text());
    if (!ConfirmReplace()) return;

    CProcessDlg* progress = OpenProgress();
    if (!progress) return;
    // Every range and every input is checked before anything is read.
    const double rows = static_cast<double>(RegionList.size() / 4);
    double position = 0;
    for (size_t at = 0; at + 4 <= RegionList.size(); at += 4) {
        // The checks together move the bar by 0.005 whatever the row count: two rows add 0.02 / 8
        // = 0.0025 each.
        position += 0.02 / (4 * rows);
        if (!progress->SetPos(position)) {
            progress->close();
            return;
        }
        const double top = RegionList[at], bottom = RegionList[at + 1], left = RegionList[at + 2],
                     right = RegionList[at + 3];
        if (bottom > top || right < left) {
            Warn(tr("The input range error!"));
            progress->close();
            return;
        }
    }
    if (!LoadInputs()) {
        progress->close();
        return;
    }
    if (!progress->SetPos(position + 0.01 / (4 * rows))) {
        progress->close();
        return;
    }
    RunClip(progress, tr("The input range no point!"));
}
