#include "LasNormalization.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "PointOps.h"
#include "ToolFrame.h"

#include "ui_LasNormalization.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings NormalizationSettings()
{
    ToolDialog::Settings s;
    s.title = "LasNormalization";
    s.suffix = "_Normalization.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    s.defaultFromLast = true;
    return s;
}

// Hands the library's steps to the progress dialog in batches: normalisation steps four times
// a point, and the dialog's bookkeeping would otherwise cost as much as the heights. The
// dialog's counters are exact at every batch and after Flush; a cancel is answered within one.
class BatchedSteps : public CProcessBase {
public:
    explicit BatchedSteps(CProcessDlg& dialog) : dialog_(dialog) { Pull(); }

    void SetMessage(const char* text) override
    {
        dialog_.SetMessage(text);
        Message = dialog_.Message;
    }
    bool SetPos(double fraction) override
    {
        Flush();
        const bool ok = dialog_.SetPos(fraction);
        Pull();
        return ok;
    }
    bool StepIt() override
    {
        ++StepCount;
        if (--left_ > 0) return true;
        return Flush();
    }
    void SetPartCount(int count) override
    {
        Flush();
        dialog_.SetPartCount(count);
        Pull();
    }
    void SetPartOffset(double offset) override
    {
        Flush();
        dialog_.SetPartOffset(offset);
        Pull();
    }
    void SetStepNum(int steps) override
    {
        dialog_.SetStepNum(steps);
        Pull();
        left_ = kBatch;
    }
    // The dialog takes the steps not yet handed on; false once it was cancelled.
    bool Flush()
    {
        left_ = kBatch;
        if (StepCount == dialog_.StepCount) return !dialog_.IsCancelled();
        dialog_.StepCount = StepCount - 1;
        const bool ok = dialog_.StepIt();
        Pull();
        return ok;
    }

private:
    static constexpr int kBatch = 1024;

    void Pull()
    {
        Message = dialog_.Message;
        Position = dialog_.Position;
        StepTotal = dialog_.StepTotal;
        StepCount = dialog_.StepCount;
        PartCount = dialog_.PartCount;
        PartOffset = dialog_.PartOffset;
    }

    CProcessDlg& dialog_;
    int left_ = kBatch;
};
} // namespace

LasNormalization::LasNormalization(QWidget* parent)
    : PointToolFrame(parent, NormalizationSettings()), ui(new Ui::LasNormalization)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
}

LasNormalization::~LasNormalization() { delete ui; }

void LasNormalization::InitComboBoxes()
{
    InitComboBox();
    if (ProjectRasterList.isEmpty()) return;
    ui->textEdit->addItems(ProjectRasterList);
    ui->textEdit->setCurrentIndex(-1);
}

bool LasNormalization::FolderOutput() const { return Inputs().size() > 1; }

QString LasNormalization::PickedDirectory(const QString& chosen, bool) const { return chosen; }

void LasNormalization::on_OutputBtn_clicked()
{
    const QString dem = QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, tr("TIFF(*.tif)"));
    if (dem.isEmpty()) return;
    LastDirectory = QFileInfo(dem).absolutePath();
    ui->textEdit->addItem(dem);
    ui->textEdit->setCurrentIndex(ui->textEdit->count() - 1);
}

LasNormalization::Status LasNormalization::ReadStatus(float s)
{
    if (s == 0.1f) return Status::DemFailed;
    if (s == 0.2f) return Status::LasFailed;
    if (s == 0.3f) return Status::NotCovered;
    if (double(s) - double(0.1f) - double(0.3f) <= 1e-8) return Status::Cancelled;
    if (s == 1.9f) return Status::Done;
    // 0.5, a DEM whose samples are not read, is a DEM that cannot be used; 0.6 and anything
    // else left nothing trustworthy on disk.
    if (s == 0.5f) return Status::DemFailed;
    return Status::WriteFailed;
}

void LasNormalization::on_Ok_clicked()
{
    if (!StartRun() || !RefuseExternalWaveforms(Inputs())) return;
    if (ui->textEdit->currentText().isEmpty()) {
        Warn(tr("Please add DEM File!"));
        return;
    }
    if (!CheckOutput()) return;
    // Nor may an output replace the DEM it is made from.
    for (const QString& out : PlannedOutputs())
        if (SamePath(out, ui->textEdit->currentText())) {
            RefuseOutput(tr("Output Path is invalid! Please reset!"));
            return;
        }
    if (!ConfirmReplace()) return;
    DemPath = Narrow(ui->textEdit->currentText());
    OutputPath = Narrow(ui->textEdit_2->text());
    const QStringList inputs = Inputs();
    const QStringList outputs = PlannedOutputs();
    const int n = inputs.size();

    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    progress->SetMessage("Processing...");
    progress->SetPos(0.0);
    progress->SetPartCount(n);

    QString unreadable, unmatched, empty;
    QStringList written;
    for (int i = 0; i < n; ++i) {
        const QString& in = inputs[i];
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(Narrow(in))) {
            Warn(tr("Open LAS file failed!"));
            progress->close();
            return;
        }
        // An input without points has no extent to match and writes nothing.
        if (las.header.pointRecordsCount == 0) {
            empty += tr("The ") + in + tr(" file has no points!\n");
            continue;
        }
        const QString& out = outputs[i];
        const QString staged = StageOutput(out);
        C_PointOps ops;
        BatchedSteps steps(*progress);
        const float status = ops.LasheighNormalization(DemPath, Narrow(in), Narrow(staged), &steps);
        steps.Flush();
        // Only a finished output moves into place.
        if (ReadStatus(status) != Status::Done || !QFileInfo(staged).isFile()) DiscardStaged();
        switch (ReadStatus(status)) {
        case Status::DemFailed:
            // A DEM that opens but cannot be used says why.
            Warn(tr("Read DEM file failed!") +
                 (ops.failureReason.empty() ? QString() : "\n" + Widen(ops.failureReason)));
            progress->close();
            return;
        case Status::WriteFailed:
            Warn(tr("Write LAS file failed!"));
            progress->close();
            return;
        case Status::Cancelled:
            progress->close();
            return;
        case Status::LasFailed:
            unreadable += tr("Open ") + in + tr(" failed!\n");
            break;
        case Status::NotCovered:
            unmatched += tr("The ") + in + tr(" file don't match DEM file!");
            // Why: another coordinate system, an edge that falls short, points over cells without data.
            if (!ops.failureReason.empty()) unmatched += " " + QString::fromStdString(ops.failureReason);
            unmatched += "\n";
            break;
        case Status::Done:
            // Records that are all invalid write nothing either.
            if (!QFileInfo(staged).isFile()) {
                empty += tr("The ") + in + tr(" file has no points!\n");
            } else if (!CommitStaged()) {
                progress->close();
                return;
            } else {
                written << out;
            }
            progress->SetPartOffset(progress->Position);
            break;
        }
    }

    const QString noted = unreadable + unmatched + empty;
    if (noted.isEmpty()) progress->SetPos(1.0);
    progress->close();
    if (!noted.isEmpty()) {
        Warn(noted);
        if (written.isEmpty()) return;
    }
    HandBack(written);
}
