/*
 * Clips points by circles kept as rows of three numbers, the third being the radius. AcceptTyped
 * judges a typed row and RegionOf turns a row into a clip region. The OK slot checks the circle
 * list, then the output, then the overwrite, before it opens the progress dialog and starts the
 * run.
 */
#include "ClipByCircleDlg.h"

#include "CProcessDlg.h"

#include "ui_ClipByCircleDlg.h"

namespace {
ToolDialog::Settings CircleSettings()
{
    ToolDialog::Settings s;
    s.title = "Clip by Circle";
    s.suffix = "_ClipByCircle.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    return s;
}
} // namespace

ClipByCircleDlg::ClipByCircleDlg(QWidget* parent) : RegionClipDialog(parent, CircleSettings()), ui(new Ui::ClipByCircleDlg)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
    AttachEditor({ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3}, ui->listWidget_2);
}

ClipByCircleDlg::~ClipByCircleDlg() { delete ui; }

bool ClipByCircleDlg::AcceptTyped(const std::vector<double>& values)
{
    // Zero, negative and NaN radii are all refused, as a comparison with NaN is false.
    if (values[2] > 0) return true;
    Warn(tr("Please reset the Raduis value(Raduis>0)!"));
    return false;
}

ClipRegion ClipByCircleDlg::RegionOf(const double* v) const { return ClipRegion::MakeCircle(v[0], v[1], v[2]); }

bool ClipByCircleDlg::CheckToolOutput(const QString&)
{
    // Every input is opened before the output is judged, so no read in the run can fail on
    // a file that was never a LAS file.
    return LoadInputs();
}

void ClipByCircleDlg::on_Ok_clicked()
{
    OutputPath = ui->textEdit->text();
    if (!StartRun()) return;
    if (RegionList.empty()) {
        Warn(tr("Please add Circle Center and Radius!"));
        return;
    }
    if (!CheckOutput()) return;
    // Read again so that a path changed during CheckOutput is the one kept.
    OutputPath = ui->textEdit->text();
    if (!ConfirmReplace()) return;
    if (CProcessDlg* progress = OpenProgress()) RunClip(progress, tr("The input Circle no point!"));
}
