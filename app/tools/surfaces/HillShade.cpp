#include "HillShade.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cmath>

#include "CProcessBase.h"
#include "HillShadeParams.h"
#include "NumberField.h"
#include "ToolFrame.h"
#include "ui_HillShade.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings HillShadeSettings()
{
    ToolDialog::Settings s;
    s.title = "HillShade";
    s.suffix = "_HillShade.tif";
    return s;
}

// Keeps the driver's last message, its reason when it fails; the run shows no progress.
class DriverMessages : public CProcessBase {
public:
    void SetMessage(const char* text) override { Message = text ? text : ""; }
    bool SetPos(double) override { return true; }
    bool StepIt() override { return true; }
    void SetPartCount(int) override {}
    void SetPartOffset(double) override {}
};

// The light and relief parameters: field, range 0 to `upper`, its warning and where it goes.
struct Parameter {
    QLineEdit* Ui::HillShade::*field;
    float upper;
    const char* message;
    float HillShadeParams::*value;
};
const Parameter kParameters[] = {
    {&Ui::HillShade::Azimuth_LE, 360, "Please Reset Sloar Azimuth in the range of 0 to 360", &HillShadeParams::azimuth},
    {&Ui::HillShade::ElevationAngle_LE, 90, "Please Reset Sloar elevation angle in the range of 0 to 90",
     &HillShadeParams::altitude},
    {&Ui::HillShade::TerrainScale_LE, 100, "Please Reset Terrain Scale in the range of 0 to 100",
     &HillShadeParams::zFactor},
};
} // namespace

HillShade::HillShade(QWidget* parent) : ToolDialog(parent, HillShadeSettings()), ui(new Ui::HillShade)
{
    ui->setupUi(this);
    BindLists(&projectFiles, &resultFiles, nullptr);
    FrameWidgets w;
    w.projectCombo = ui->CHM_comboBox;
    w.output = ui->OutputPath_LE;
    w.help = ui->PlainTextEdit;
    BindWidgets(w);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ShareNonNegativeValidator({ui->Azimuth_LE, ui->ElevationAngle_LE, ui->TerrainScale_LE});
    demIndex = 0;
}

HillShade::~HillShade() { delete ui; }

void HillShade::on_CHM_comboBox_currentIndexChanged(int index)
{
    demIndex = index;
    if (index < 0) return;
    ui->OutputPath_LE->clear();
    ui->OutputPath_LE->setText(DefaultOutput(ui->CHM_comboBox->itemText(index), FrameSettings().suffix));
}

void HillShade::WarnOutOfRange(const QString& text, int parameter)
{
    // A text that is no number (yet) reads 0; refused separators are left to the OK check.
    const Parameter& p = kParameters[parameter];
    const double v = number_field::Parse(text).value_or(0);
    if (v < 0 || v > p.upper) Warn(tr(p.message));
}

void HillShade::on_Azimuth_LE_textChanged(const QString& text) { WarnOutOfRange(text, 0); }

void HillShade::on_ElevationAngle_LE_textChanged(const QString& text) { WarnOutOfRange(text, 1); }

void HillShade::on_TerrainScale_LE_textChanged(const QString& text) { WarnOutOfRange(text, 2); }

void HillShade::on_SelectPath_Pt_clicked()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save Directory"), QString(), tr("*.tif"));
    if (name.isEmpty()) return;
    // The save dialog has asked about an existing file of exactly this name.
    pickerConfirmed_ = QFileInfo::exists(name) ? name : QString();
    ui->OutputPath_LE->clear();
    ui->OutputPath_LE->setText(ComposeFile(name, QStringLiteral(".tif")));
}

void HillShade::on_HelpBtn_clicked() { ToggleHelp(); }

void HillShade::on_CancelBtn_clicked()
{
    if (!projectFiles.isEmpty()) ui->CHM_comboBox->clear();
    close();
}

void HillShade::on_OkBtn_clicked()
{
    const QString out = ui->OutputPath_LE->text();
    if (demIndex < 0 || demIndex >= projectFiles.size() || projectFiles.at(demIndex).isEmpty()) {
        Warn(tr("Please add DEM File!"));
        return;
    }
    if (out.isEmpty()) {
        Warn(tr("Output Path is empty! Please set!"));
        return;
    }
    const QString dem = projectFiles.at(demIndex);

    // The shade must not replace the DEM it reads, nor land in whatever folder is current.
    if (!QDir::isAbsolutePath(out) || SamePath(out, dem)) {
        RefuseOutput(tr("Output Path is invalid! Please reset!"));
        return;
    }
    const bool asked = !pickerConfirmed_.isEmpty() && SamePath(out, pickerConfirmed_);
    if (QFileInfo(out).isFile() && !asked &&
        !tool_frame::Ask(this, Title(), ReplaceQuestion({out}), QMessageBox::No))
        return;

    HillShadeParams params;
    // A field whose separators were refused stops the run with its range warning; a number out
    // of range has been warned about as it was typed.
    for (const Parameter& p : kParameters) {
        QLineEdit* field = ui->*p.field;
        const double v = number_field::Number(field);
        if (std::isnan(v)) {
            Warn(tr(p.message));
            field->setFocus();
            return;
        }
        params.*p.value = static_cast<float>(v);
    }

    outputPath = Narrow(out);
    const std::string demPath = Narrow(dem);
    // Written under a temporary name, moved into place only when whole.
    const QString staged = StageOutput(out);
    DriverMessages driver;
    if (!params.CreateHillShade(demPath.c_str(), Narrow(staged).c_str(), GDT_Unknown, "GTiff", &driver)) {
        DiscardStaged();
        const QString why = Widen(driver.Message).replace(staged, out);
        Warn(tr("HillShade Failed!") + (why.isEmpty() ? QString() : "\n" + why));
        return;
    }
    if (!CommitStaged()) return;
    AddResult(Widen(outputPath));
    OfferResults();
}
