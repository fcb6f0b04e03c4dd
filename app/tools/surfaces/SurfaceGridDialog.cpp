#include "SurfaceGridDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>

#include <cmath>
#include <memory>

#include "CProcessDlg.h"
#include "DataInterpolation.h"
#include "LastDirectory.h"
#include "SurfaceToolFrame.h"

using namespace surface_frame;

SurfaceGridDialog::SurfaceGridDialog(QWidget* parent, Settings settings)
    : QDialog(parent), settings_(std::move(settings))
{
}

void SurfaceGridDialog::Attach(const Widgets& widgets)
{
    w_ = widgets;
    w_.help->hide();
    // One validator for the three numbers; a C locale so that "2,5" is not half accepted.
    auto* validator = new QDoubleValidator(this);
    validator->setBottom(0);
    validator->setLocale(QLocale::c());
    w_.cellX->setValidator(validator);
    w_.cellY->setValidator(validator);
    w_.power->setValidator(validator);
    idwMode = true;
}

void SurfaceGridDialog::InitComboBox()
{
    if (projectFiles.isEmpty()) return;
    w_.comboBox->addItems(projectFiles);
    w_.comboBox->setCurrentIndex(-1);
}

void SurfaceGridDialog::ClearInputs()
{
    w_.listWidget->clear();
    inputFiles.clear();
    w_.output->clear();
}

QStringList SurfaceGridDialog::Inputs() const
{
    QStringList list;
    for (const std::string& f : inputFiles) list << QFile::decodeName(QByteArray::fromStdString(f));
    return list;
}

void SurfaceGridDialog::SetDefaultOutput()
{
    const QStringList inputs = Inputs();
    const int n = inputs.size();
    if (n == 0) {
        w_.output->clear();
        return;
    }
    const QString& named = settings_.defaultFromLast ? inputs.last() : inputs.first();
    if (n == 1 || w_.merge->isChecked())
        w_.output->setText(DefaultOutput(named, settings_.suffix));
    else
        w_.output->setText(FolderPrefix(QFileInfo(named).absolutePath()));
}

void SurfaceGridDialog::on_comboBox_currentIndexChanged(int index)
{
    if (index >= 0 && index < projectFiles.size()) {
        w_.listWidget->addItem(projectFiles[index]);
        inputFiles.push_back(Narrow(projectFiles[index]));
    }
    w_.comboBox->setCurrentIndex(-1);
    SetDefaultOutput();
}

void SurfaceGridDialog::on_Type_currentIndexChanged(int index)
{
    if (index != 0 && index != 1) return;
    idwMode = index == 0;
    w_.powerLabel->setVisible(idwMode);
    w_.power->setVisible(idwMode);
}

void SurfaceGridDialog::on_AddBtn_clicked()
{
    const QStringList picked = QFileDialog::getOpenFileNames(this, tr("Open File"), LastDirectory, tr("LAS File(*.las)"));
    if (picked.isEmpty()) return;
    LastDirectory = QFileInfo(picked.first()).absolutePath();
    for (const QString& p : picked) {
        w_.listWidget->addItem(p);
        inputFiles.push_back(Narrow(p));
    }
    SetDefaultOutput();
}

void SurfaceGridDialog::on_DeleteBtn_clicked()
{
    const QList<QListWidgetItem*> selected = w_.listWidget->selectedItems();
    if (selected.isEmpty()) return;
    for (QListWidgetItem* item : selected) {
        const int row = w_.listWidget->row(item);
        if (row >= 0 && row < static_cast<int>(inputFiles.size())) inputFiles.erase(inputFiles.begin() + row);
        delete w_.listWidget->takeItem(row);
    }
    if (inputFiles.empty()) w_.output->clear();
}

void SurfaceGridDialog::on_OutputBtn_clicked()
{
    const bool merged = w_.merge->isChecked();
    const size_t n = inputFiles.size();
    if (merged || n <= 1) {
        const QString name = QFileDialog::getSaveFileName(this, tr("Output Path"), LastDirectory, tr("TIFF(*.tif)"));
        if (name.isEmpty()) return;
        LastDirectory = QFileInfo(name).absolutePath();
        const QString extension = !merged && settings_.pickerAddsSuffix ? settings_.suffix : QStringLiteral(".tif");
        w_.output->setText(ComposeFile(name, extension));
    } else {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Select Directory"), LastDirectory,
                                                              QFileDialog::ShowDirsOnly);
        if (dir.isEmpty()) return;
        LastDirectory = dir;
        w_.output->setText(FolderPrefix(dir));
    }
}

void SurfaceGridDialog::on_Cancel_clicked() { close(); }

void SurfaceGridDialog::on_HelpButton_clicked()
{
    w_.help->setVisible(!w_.help->isVisible());
    w_.listWidget->setFocus(Qt::OtherFocusReason);
    if (QScrollBar* bar = w_.listWidget->horizontalScrollBar()) bar->setFocus(Qt::OtherFocusReason);
    if (QScrollBar* bar = w_.listWidget->verticalScrollBar()) bar->setFocus(Qt::OtherFocusReason);
}

namespace {
bool Positive(double v) { return v > 0; }
bool NotNegative(double v) { return v >= 0; }
} // namespace

bool SurfaceGridDialog::CheckFields()
{
    const char* title = settings_.title;
    return CheckField(this, title, w_.cellX, tr("XSize is empty! Please set!"),
                      tr("The XSize is invalid!It must be set greater than 0.Restore to default value."),
                      QStringLiteral("2.0"), Positive) &&
           CheckField(this, title, w_.cellY, tr("YSize is empty! Please set!"),
                      tr("The YSize is invalid!\nIt must be set greater than 0.\nRestore to default value."),
                      QStringLiteral("2.0"), Positive) &&
           CheckField(this, title, w_.power, tr("P is empty! Please set!"),
                      tr("P is invalid!\nIt must be set greater than or equal to 0.\nRestore to default value."),
                      QStringLiteral("2.0"), NotNegative);
}

bool SurfaceGridDialog::CheckOutput()
{
    const char* title = settings_.title;
    const QString text = w_.output->text();
    const QStringList inputs = Inputs();
    const int n = inputs.size();
    const bool merged = w_.merge->isChecked();
    auto refuse = [&](const QString& message) {
        Warn(this, title, message);
        w_.output->clear();
        return false;
    };
    if (text.isEmpty()) {
        Warn(this, title, tr("Output Path is empty! Please set!"));
        return false;
    }
    if (settings_.folderCheckBeforeMerge && !QFileInfo(QFileInfo(text).absolutePath()).isDir())
        return refuse(tr("Output Path is invalid! Please reset!"));
    const bool noName = BaseName(text).isEmpty();
    if ((n >= 2 && !noName && !merged) || (n >= 2 && noName && merged) || (n == 1 && noName))
        return refuse(tr("Output Path is invalid!\nLas Files and merge are changed!\nPlease reset!"));
    if (!OutputPathValid(text)) return refuse(tr("Output Path is invalid! Please reset!"));

    const bool single = n == 1 || merged;
    const QString composed = single ? ComposeFile(text, QStringLiteral(".tif")) : ComposeFolder(text);
    w_.output->setText(composed);
    outputPath = Narrow(composed);

    // Nothing may overwrite an input, and two inputs may not write one file.
    QStringList outputs;
    if (single)
        outputs << composed;
    else
        for (const QString& in : inputs) outputs << composed + BaseName(in) + settings_.suffix;
    for (const QString& out : outputs)
        for (const QString& in : inputs)
            if (SamePath(out, in)) return refuse(tr("Output Path is invalid! Please reset!"));
    if (!single) {
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (outputs[i] == outputs[j] && !SamePath(inputs[i], inputs[j])) {
                    Warn(this, title,
                         tr("%1 and %2 would both be written to %3!\nPlease rename one of them or merge the files.")
                             .arg(inputs[i], inputs[j], outputs[i]));
                    return false;
                }
    }
    return true;
}

float SurfaceGridDialog::Grid(const QStringList& files, const QString& out, CProcessBase* progress) const
{
    C_DataInterpolation grid;
    grid.cellWidth = cellSizeX;
    grid.cellHeight = cellSizeY;
    if (settings_.firstReturns) {
        grid.classValue = 6;
        grid.filterByClass = false;
        grid.firstReturnsOnly = true;
    } else {
        grid.classValue = 2;
        grid.filterByClass = true;
        grid.firstReturnsOnly = false;
    }
    const double radius = 300.0 * cellSizeX;
    if (idwMode) {
        grid.power = power;
        return grid.IDW(Narrow(files), Narrow(out), radius, progress);
    }
    return grid.KrigingInterpolation(Narrow(files), Narrow(out), radius, 150.0f, progress);
}

SurfaceGridDialog::Outcome SurfaceGridDialog::MapStatus(float r, bool merged, bool idw, int k, const Settings& s)
{
    const QString th = QString::number(k) + QStringLiteral("th");
    if (merged) {
        if (r >= 1) {
            const QString number = QString::number(static_cast<double>(r));
            return {Outcome::Failed, tr("The") + QStringLiteral(" %1").arg(number) + tr("th") + tr(" file can't been opened!")};
        }
        const double tolerance = idw ? s.mergedIdwNotCreatedTolerance : 1e-6;
        if (r - 0.1 <= tolerance) return {Outcome::Failed, tr("The .tif file is created failed!")};
        if (r - 0.3 <= 1e-6) return {Outcome::Cancelled, {}};
        return {Outcome::Success, {}};
    }
    if (r == 1.0f) {
        if (idw) return {Outcome::Failed, tr("Open LAS file failed!")};
        return {Outcome::Failed, tr("The") + QStringLiteral(" ") + th + tr(" file can't been opened!")};
    }
    if (r - 0.1 <= 1e-6) return {Outcome::Failed, tr("The ") + th + tr(" .tif file is created failed!")};
    if (r - 0.3 <= (idw ? 1e-6 : s.perInputKrigingCancelTolerance)) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

void SurfaceGridDialog::on_Ok_clicked()
{
    const char* title = settings_.title;
    resultFiles.clear();
    if (inputFiles.empty()) {
        Warn(this, title, tr("Please add LAS File!"));
        return;
    }
    if (!CheckFields() || !CheckOutput()) return;

    const QStringList inputs = Inputs();
    const bool merged = w_.merge->isChecked();
    const double x = w_.cellX->text().toDouble(), y = w_.cellY->text().toDouble();
    if (GridCells(inputs, merged, x, y) > kMaxGridCells) {
        Warn(this, title,
             tr("XSize and YSize are too small for the extent of the LAS files:\n"
                "the raster would have more than 100 million cells.\nPlease reset!"));
        return;
    }
    if (!settings_.firstReturns) {
        cellSizeX = x;
        cellSizeY = y;
    }
    if (settings_.askClassified && !Ask(this, title, tr("Has the LAS data been classified?"))) return;

    std::unique_ptr<CProcessDlg> progress(new CProcessDlg(this));
    progress->setWindowTitle(QApplication::translate("SurfaceTools", title));
    progress->show();
    progress->SetPos(0.0);
    if (settings_.firstReturns) {
        cellSizeX = x;
        cellSizeY = y;
    }
    if (idwMode) power = w_.power->text().toDouble();

    const QString typed = w_.output->text();
    if (merged) {
        if (idwMode && settings_.mergedIdwMessage) progress->SetMessage("Processing...");
        progress->SetPartCount(1);
        outputPath = Narrow(typed);
        const Outcome o = MapStatus(Grid(inputs, typed, progress.get()), true, idwMode, 0, settings_);
        if (o.kind != Outcome::Success) {
            progress->close();
            if (o.kind == Outcome::Failed) Warn(this, title, o.message);
            return;
        }
        resultFiles << typed;
    } else {
        const int n = inputs.size();
        progress->SetPartCount(n);
        for (int k = 1; k <= n; ++k) {
            const QString& input = inputs[k - 1];
            const QString out = n == 1 ? typed : typed + BaseName(input) + settings_.suffix;
            outputPath = Narrow(out);
            const float r = Grid(QStringList{input}, out, progress.get());
            progress->SetPartOffset(progress->Position);
            const Outcome o = MapStatus(r, false, idwMode, k, settings_);
            if (o.kind != Outcome::Success) {
                progress->close();
                if (o.kind == Outcome::Failed) Warn(this, title, o.message);
                return;
            }
            resultFiles << out;
        }
    }
    progress->SetPos(1.0);
    progress->close();
    progress.reset();
    if (!Ask(this, title, tr("Do you want to add results into the project?"))) resultFiles.clear();
    accept();
}
