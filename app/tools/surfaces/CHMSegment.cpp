/*
 * Segments one canopy height raster into trees between a minimum and a maximum height and leaves a
 * CSV table. on_Ok_clicked first validates the heights, the output and the names derived from it,
 * then gives Cchm_segment paths built on a staged table name. raster_input must succeed before
 * seed_location is called, and the working files are deleted whether seed_location succeeds or
 * fails. Only then is the staged table committed and offered as the result.
 */
#include "CHMSegment.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "CProcessDlg.h"
#include "ChmSegment.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "ToolFrame.h"
#include "ui_CHMSegment.h"

using namespace tool_frame;

namespace {

ToolDialog::Settings ChmSettings()
{
    ToolDialog::Settings s;
    s.title = "CHM Segmentation";
    s.suffix = "_OutPut.csv";
    s.extension = ".csv";
    s.outputCaption = "OutPut Path";
    s.outputFilter = "CSV(*.csv)";
    s.refuseNamelessPick = true;
    s.inputFilter = "TIFF(*.tif)";
    s.noInputText = "Please add CHM File!";
    return s;
}

// Both ends count: 0.5 and 150 pass, 0.49 and 150.01 don't. A NaN fails the comparisons and is
// refused as well.
bool ValidHeight(double v) { return v >= 0.5 && v <= 150.0; }

// Working files of a run, in the order they are removed; the shapefile's companions are named
// after the shapefile without its extension, which is the table path.
QString LabelPath(const QString& table) { return table + QStringLiteral(".tif"); }
QString ShpPath(const QString& table) { return table + QStringLiteral(".shp"); }
QString MaskPath(const QString& table) { return table + QStringLiteral("masktemp.tif"); }

} // namespace

CHMSegment::CHMSegment(QWidget* parent) : ToolDialog(parent, ChmSettings()), ui(new Ui::CHMSegment)
{
    BindLists(&projectFiles, &resultFiles, nullptr);
    ui->setupUi(this);
    FrameWidgets w;
    w.projectCombo = ui->comboBox;
    w.output = ui->textEdit_2;
    w.help = ui->plainTextEdit;
    w.outputButton = ui->OutputBtn_2;
    w.okButton = ui->Ok;
    w.cancelButton = ui->Cancel;
    w.helpButton = ui->HelpButton;
    BindWidgets(w);
    number_field::Attach({ui->maximum, ui->minimum}, new number_field::Validator(0, 150, 2, this));
}

CHMSegment::~CHMSegment() { delete ui; }

void CHMSegment::InitComboBox()
{
    ToolDialog::InitComboBox();
    // Cleared after the base call, because a selection made while the box is filled writes an
    // output path through the slot below.
    ui->textEdit_2->clear();
}

QStringList CHMSegment::WorkingFiles(const QString& table)
{
    // For the table trees.csv these are trees.csv.tif, trees.csv.shp, trees.csvmasktemp.tif,
    // trees.csv.shx, trees.csv.dbf and trees.csv.prj. A working file added to the run must be
    // added here too, or it is neither checked for beforehand nor removed afterwards.
    return {LabelPath(table), ShpPath(table), MaskPath(table), table + QStringLiteral(".shx"),
            table + QStringLiteral(".dbf"), table + QStringLiteral(".prj")};
}

void CHMSegment::on_comboBox_currentIndexChanged(int index)
{
    if (index < 0) return;
    // The suffix repeats the one in ChmSettings, so a change to either has to be made in both
    // places.
    ui->textEdit_2->setText(DefaultOutput(ui->comboBox->currentText(), QStringLiteral("_OutPut.csv")));
}

void CHMSegment::on_AddCHM_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, tr("TIFF(*.tif)"));
    if (path.isEmpty()) return;
    LastDirectory = QFileInfo(path).absolutePath();
    ui->comboBox->addItem(path);
    ui->comboBox->setCurrentIndex(ui->comboBox->count() - 1);
    // Called directly as well, so the output follows the added raster even when setCurrentIndex
    // changes nothing, as in a box that was empty and has already selected it.
    on_comboBox_currentIndexChanged(ui->comboBox->currentIndex());
}

void CHMSegment::on_HelpButton_clicked() { ui->plainTextEdit->setVisible(!ui->plainTextEdit->isVisible()); }

void CHMSegment::About(const QString& text) { QMessageBox::about(this, Title(), text); }

bool CHMSegment::CheckHeights()
{
    const QString title = Title();
    // The maximum is checked first; if it fails, the minimum isn't looked at until the next press
    // of OK.
    if (!CheckField(this, title, ui->maximum, tr("Maximum Tree Height is empty! Please set!"),
                    tr("Maximum Tree Height is invalid!\nIt must be set between 0.5 and 150.\nRestore to default value."),
                    QStringLiteral("80"), ValidHeight) ||
        !CheckField(this, title, ui->minimum, tr("Minimum Tree Height is empty! Please set!"),
                    tr("Minimum Tree Height is invalid!\nIt must be set between 0.5 and 150.\nRestore to default value."),
                    QStringLiteral("2"), ValidHeight))
        return false;
    // Strictly less: 10 and 10 are refused like 12 and 10. Both fields then go back to 2 and 80,
    // and the run still stops, so the user sees the new values before pressing OK again.
    if (number_field::Number(ui->minimum) < number_field::Number(ui->maximum)) return true;
    ui->maximum->clear();
    ui->minimum->clear();
    Warn(tr("The maximum tree height must be greater than the minimum tree height!\nRestore to default value."));
    ui->minimum->setText(QStringLiteral("2"));
    ui->maximum->setText(QStringLiteral("80"));
    return false;
}

bool CHMSegment::CheckToolOutput(const QString& text)
{
    // The working names are built on the table's name, so a path that ends in a folder can't be
    // used.
    if (OutputStem(text).isEmpty()) return RefuseOutput(tr("Output Path is invalid! Please reset!"));
    return true;
}

void CHMSegment::on_Ok_clicked()
{
    resultFiles.clear();
    const QString chm = ui->comboBox->currentText();
    if (chm.isEmpty()) {
        About(tr("Please add CHM File!"));
        return;
    }
    if (!CheckHeights() || !CheckOutput()) return;
    const QString table = ui->textEdit_2->text();
    // The working names are derived from the table's: none may be the input raster.
    for (const QString& derived : QStringList{table, LabelPath(table), ShpPath(table), MaskPath(table)})
        if (SamePath(derived, chm)) {
            // Reached, for example, when the input is trees.csv.tif and the table is trees.csv,
            // whose label path is that same file.
            RefuseOutput(tr("Output Path is invalid! Please reset!"));
            return;
        }
    // The run removes its working files afterwards, so none of them may be someone else's.
    for (const QString& working : WorkingFiles(table))
        if (QFileInfo::exists(working)) {
            Warn(tr("%1 already exists!\nPlease rename the output or move that file.").arg(working));
            return;
        }
    if (!ConfirmReplace()) return;

    Cchm_segment seg;
    seg.chmPath = Narrow(chm);
    seg.maxHeight = static_cast<float>(number_field::Number(ui->maximum));
    seg.minHeight = static_cast<float>(number_field::Number(ui->minimum));
    // The table is written under a temporary name, its working files named after that.
    const QString staged = StageOutput(table);
    seg.csvPath = Narrow(staged);
    seg.labelPath = Narrow(LabelPath(staged));
    seg.shpPath = Narrow(ShpPath(staged));
    seg.maskPath = Narrow(MaskPath(staged));

    // The dialog is its Qt parent and owns it, so it isn't deleted here; each way out below closes
    // it.
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(QStringLiteral("CHM Segmentation"));
    progress->show();
    progress->SetPos(0.0);
    const auto removeWorking = [&] {
        // Uses the staged name, from which the paths given to seg were derived. QFile::remove just
        // returns false for a missing file, so this also works after a run that stopped halfway.
        for (const QString& working : WorkingFiles(staged)) QFile::remove(working);
    };
    if (!seg.raster_input()) {
        DiscardStaged();
        const QString why = GridRefusal(chm);
        // The reason from GridRefusal goes on a line of its own and is left out when empty.
        About(QStringLiteral("Open raster file failed!") + (why.isEmpty() ? QString() : "\n" + why));
        progress->close();
        return;
    }
    if (!seg.seed_location(progress)) {
        removeWorking();
        DiscardStaged();
        // The library's reason follows, unless the user cancelled.
        const QString why = progress->IsCancelled() ? QString() : QString::fromStdString(progress->Message);
        About(why.isEmpty() ? QStringLiteral("CHM Segmentation Failed!") : QStringLiteral("CHM Segmentation Failed!\n") + why);
        // Closed only after its Message and cancelled state have been read for the text above.
        progress->close();
        return;
    }
    removeWorking();
    progress->SetPos(100.0);
    progress->SetMessage("CHM Segmentation Finished!");
    progress->close();
    // If the commit fails, resultFiles stays empty, as it was cleared at the start.
    if (!CommitStaged()) return;
    AddResult(table);
    OfferResults();
}
