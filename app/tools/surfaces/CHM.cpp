/*
 * Produces a canopy height raster from a surface and a terrain raster picked in two combo boxes.
 * Picking an input proposes an output name, the DSM's taking precedence over the DEM's. OK copies
 * the paths from the form, checks the output, asks about replacing it, and then has RunParts call
 * MakeCHM on a staged name. MapStatus turns the library's number into the outcome shown, and only
 * a finished run reaches resultFiles.
 */
#include "CHM.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>

#include <vector>

#include "CProcessDlg.h"
#include "LastDirectory.h"
#include "PointOps.h"
#include "RasterIO.h"
#include "ToolFrame.h"
#include "ui_CHM.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings ChmSettings()
{
    ToolDialog::Settings s;
    s.title = "Generating CHM";
    s.suffix = "_GenerateCHM.tif";
    s.inputFilter = "TIFF(*.tif)";
    return s;
}
} // namespace

CHM::CHM(QWidget* parent) : ToolDialog(parent, ChmSettings()), ui(new Ui::CHM)
{
    ui->setupUi(this);
    BindLists(&projectFiles, &resultFiles, nullptr);
    FrameWidgets w;
    w.output = ui->CHMLine;
    w.help = ui->plainTextEdit;
    BindWidgets(w);
}

CHM::~CHM() { delete ui; }

void CHM::InitComboBoxes()
{
    if (!projectFiles.isEmpty()) {
        for (QComboBox* combo : {ui->DSMLine, ui->DEMLine}) {
            combo->addItems(projectFiles);
            // Qt selects the first item added to an empty combo box, so the selection has to be
            // undone; the output that this selection proposed is cleared below.
            combo->setCurrentIndex(-1);
        }
    }
    ui->CHMLine->clear();
}

void CHM::on_DSMLine_currentIndexChanged(int index)
{
    // Resetting the box to no selection also lands here, with index -1, and must not propose a
    // name.
    if (index < 0 || ui->DSMLine->currentText().isEmpty()) return;
    ui->CHMLine->clear();
    ui->CHMLine->setText(DefaultOutput(ui->DSMLine->currentText(), FrameSettings().suffix));
}

QString CHM::PickRaster()
{
    const QString picked = QFileDialog::getOpenFileName(this, tr(qPrintable(FrameSettings().inputCaption)),
                                                        LastDirectory, tr(qPrintable(FrameSettings().inputFilter)));
    if (!picked.isEmpty()) LastDirectory = QFileInfo(picked).absolutePath();
    return picked;
}

void CHM::on_InputDSM_clicked()
{
    const QString dsm = PickRaster();
    if (dsm.isEmpty()) return;
    ui->DSMLine->addItem(dsm);
    ui->DSMLine->setCurrentIndex(ui->DSMLine->count() - 1);
    // Set directly too, because setCurrentIndex sends no signal when the added item is already
    // current, as in a box that was empty.
    ui->CHMLine->setText(DefaultOutput(dsm, FrameSettings().suffix));
}

void CHM::on_InputDEM_clicked()
{
    const QString dem = PickRaster();
    if (dem.isEmpty()) return;
    ui->DEMLine->addItem(dem);
    ui->DEMLine->setCurrentIndex(ui->DEMLine->count() - 1);
    // The DEM names the output only while no DSM is chosen; choosing a DSM later overwrites the
    // name through its slot.
    if (ui->DSMLine->currentText().isEmpty()) ui->CHMLine->setText(DefaultOutput(dem, FrameSettings().suffix));
}

void CHM::on_OutputCHM_clicked() { PickOutput(); }

void CHM::on_Cancel_clicked() { close(); }

void CHM::on_HelpButton_clicked() { ToggleHelp(); }

// Walks up the statuses, each test catching the next whole number, with 1e-6 absorbing rounding.
// For 2, the first two tests see 2 and 1 and fail, the third sees 0 and reports the mismatch. For
// 5, the last test sees 1, so the run counts as a success.
ToolDialog::Outcome CHM::MapStatus(double s, const QString& reason)
{
    const auto failed = [&reason](const QString& text) {
        return Outcome{Outcome::Failed, reason.isEmpty() ? text : text + "\n" + reason};
    };
    if (s < 1e-6) return failed(tr("DEM open failed!"));
    if (s - 1 < 1e-6) return failed(tr("DSM open failed!"));
    if (s - 2 < 1e-6) return failed(tr("DSM and DEM aren't match!"));
    if (s - 3 < 1e-6) return failed(tr("Create CHM file failed!"));
    if (s - 4 < 1e-6) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

void CHM::on_Ok_clicked()
{
    const QString dsm = ui->DSMLine->currentText();
    dsmPath = Narrow(dsm);
    // Cleared before the first check, so a refused or failed run leaves no result of an earlier
    // one behind.
    resultFiles.clear();
    if (dsmPath.empty()) {
        Warn(tr("Please add DSM File!"));
        return;
    }
    const QString dem = ui->DEMLine->currentText();
    demPath = Narrow(dem);
    if (demPath.empty()) {
        Warn(tr("Please add DEM File!"));
        return;
    }
    const QString text = ui->CHMLine->text();
    outputPath = Narrow(text);
    if (outputPath.empty()) {
        Warn(tr("Output CHM is empty! Please set!"));
        return;
    }
    // An output without a file name (a folder) is named after the DSM.
    if (OutputPathValid(text) && OutputStem(text).isEmpty())
        ui->CHMLine->setText(FolderPrefix(QFileInfo(text).absolutePath()) + BaseName(dsm) + FrameSettings().suffix);
    if (!CheckOutput()) return;
    // Read again, since a folder given as output has been completed with a file name in the field
    // above.
    const QString out = ui->CHMLine->text();
    // The library would replace an input while reading it.
    if (SamePath(out, dsm) || SamePath(out, dem)) {
        RefuseOutput(tr("Output Path is invalid! Please reset!"));
        return;
    }
    // Asked after the other checks, so the user isn't questioned about a run that would be refused
    // anyway.
    if (!ConfirmReplace()) return;
    outputPath = Narrow(out);

    const bool done = RunParts(
        1,
        [this, &out](int, CProcessDlg& progress) {
            // The heights are written in the DSM's sample type, which must hold fractions.
            OmbrioIO::CRasterIO surface;
            // A DSM that can't be loaded isn't refused here; it goes on to MakeCHM, whose status
            // then decides the message.
            if (surface.LoadFile(dsmPath) && surface.GetBytes() != 1 && surface.GetBytes() != 4 && surface.GetBytes() != 8)
                return Outcome{Outcome::Failed, tr("DSM and DEM must be 32- or 64-bit floating point rasters!")};
            std::vector<std::string> dsms{dsmPath};
            C_PointOps ops;
            // MakeCHM takes the DEM first and a list of DSMs second, here with one entry. It
            // writes to the staged name, not to the chosen output.
            const int status = ops.MakeCHM(demPath, dsms, Narrow(StageOutput(out)), &progress);
            return MapStatus(status, QString::fromStdString(ops.failureReason));
        },
        "Processing......");
    if (!done) return;
    AddResult(Widen(outputPath));
    OfferResults();
}
