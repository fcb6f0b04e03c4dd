#include "CanopyRasterDialog.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QLocale>

#include "CProcessDlg.h"
#include "ToolFrame.h"

using namespace tool_frame;

namespace {

// In the C locale, so that "2,5" is not half accepted.
QDoubleValidator* Validator(double bottom, double top)
{
    auto* v = new QDoubleValidator(bottom, top, 2);
    v->setLocale(QLocale::c());
    return v;
}

bool CellSizeValid(double v) { return v >= 0.5 && v <= 200; }
bool HeightBreakValid(double v) { return v >= 0.5 && v <= 20; }
bool LeafAngleValid(double v) { return v > 0 && v <= 1; }

} // namespace

CanopyRasterDialog::CanopyRasterDialog(QWidget* parent, const Settings& settings)
    : SurfaceToolFrame(parent, settings), settings_(settings)
{
}

void CanopyRasterDialog::Attach(QLineEdit* cellX, QLineEdit* cellY, QLineEdit* heightBreak, QLineEdit* leafAngle)
{
    BindWidgets(FindFrameWidgets());
    cellX_ = cellX;
    cellY_ = cellY;
    heightBreak_ = heightBreak;
    leafAngle_ = leafAngle;
    // The validators live as long as the dialog, which is never deleted.
    QDoubleValidator* cell = Validator(0.5, 200);
    cellX_->setValidator(cell);
    cellY_->setValidator(cell);
    heightBreak_->setValidator(Validator(0.5, 20));
    cellX_->setText(QStringLiteral("15"));
    cellY_->setText(QStringLiteral("15"));
    heightBreak_->setText(QStringLiteral("2"));
    if (leafAngle_) {
        leafAngle_->setValidator(Validator(0, 1));
        leafAngle_->setText(QStringLiteral("0.5"));
    }
}

bool CanopyRasterDialog::FolderOutput() const { return inputFiles.size() > 1; }

bool CanopyRasterDialog::CheckFields()
{
    const QString title = Title();
    if (!CheckField(this, title, cellX_, tr("Xsize is empty! Please set!"),
                    tr("XSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value."),
                    QStringLiteral("15"), CellSizeValid) ||
        !CheckField(this, title, cellY_, tr("Ysize is empty! Please set!"),
                    tr("YSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value."),
                    QStringLiteral("15"), CellSizeValid) ||
        !CheckField(this, title, heightBreak_, tr("HeightBreak is empty! Please set!"),
                    tr("HeightBreak is invalid!\nIt must be set between 0.5 and 20.\nRestore to default value."),
                    QStringLiteral("2"), HeightBreakValid))
        return false;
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
    case CanopyRunResult::TooLarge:
        return tr("XSize and YSize are too small for the extent of the LAS files:\n"
                  "the raster would have more than 100 million cells.\nPlease reset!");
    case CanopyRunResult::NoEstimate: return tr("No cell holds 10 points! Please enlarge XSize or YSize.");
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
    const QStringList outputs = PlannedOutputs();
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(QString::fromLatin1(settings_.title));
    progress->show();
    progress->SetPartCount(inputs.size());
    progress->SetPos(0.0);
    for (int i = 0; i < inputs.size(); ++i) {
        CanopyParams params;
        params.lasPath = Narrow(inputs[i]);
        params.rasterPath = Narrow(outputs[i]);
        params.cellSizeX = cellX_->text().toDouble();
        params.cellSizeY = cellY_->text().toDouble();
        params.heightBreak = heightBreak_->text().toFloat();
        params.leafAngle = leafAngle_ ? leafAngle_->text().toFloat() : 0.5f;
        outputPath = params.rasterPath;
        const QString input = inputs[i];
        const CanopyRunResult r = CanopyRasterRun(params, settings_.grid, progress, [&](const OmbrioIO::PointHeader& h) {
            return !(h.maxZ > 200) || AskNormalised(input);
        });
        if (r == CanopyRunResult::Done) continue;
        progress->close();
        const QString text = FailureText(r);
        if (r == CanopyRunResult::CreateFailed || r == CanopyRunResult::WriteFailed)
            tool_frame::Warn(this, tr("Warning"), text);
        else if (!text.isEmpty())
            Warn(text);
        return;
    }
    progress->close();
    for (const QString& out : outputs) AddResult(out);
    OfferResults();
}
