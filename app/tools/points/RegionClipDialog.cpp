/*
 * Lets the user build a list of clip regions and runs the clip over the input files. Typed rows
 * and rows read from a text file go both into the list widget and, as plain numbers, into
 * RegionList, and the two must stay in step, since deleting and clipping find a row's numbers by
 * its position. A derived dialog supplies the check of typed values and turns a row into a region.
 * RunClip writes to a staged file that takes the output's name only after a successful run.
 */
#include "RegionClipDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTextStream>
#include <QWindow>

#include <cmath>
#include <limits>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "ToolFrame.h"

RegionClipDialog::RegionClipDialog(QWidget* parent, const Settings& settings) : PointToolFrame(parent, settings) {}

void RegionClipDialog::AttachEditor(std::initializer_list<QLineEdit*> fields, QListWidget* regions)
{
    fields_.assign(fields.begin(), fields.end());
    regions_ = regions;
    // Coordinates may be negative: this validator has no bounds.
    number_field::Attach(fields, new number_field::Validator(-std::numeric_limits<double>::infinity(), this));

    // The add button names the default output after the input added last.
    if (QAbstractButton* add = Frame().addButton) {
        // Drops what is already connected from this button to the dialog; otherwise one click
        // would also run that slot beside the lambda below.
        disconnect(add, nullptr, this, nullptr);
        connect(add, &QAbstractButton::clicked, this, [this] {
            // The flag is set only while files are being added here, so an UpdateDefaultOutput
            // from elsewhere names the output after the first input.
            namingFromLast_ = true;
            AddInputFiles();
            namingFromLast_ = false;
        });
    }
}

void RegionClipDialog::UpdateDefaultOutput()
{
    QLineEdit* output = Frame().output;
    const QStringList inputs = Inputs();
    if (inputs.isEmpty()) {
        output->clear();
        return;
    }
    // With inputs a.las and b.las the name comes from b.las during a click on the add button, and
    // from a.las otherwise.
    output->setText(tool_frame::DefaultOutput(namingFromLast_ ? inputs.last() : inputs.first(), FrameSettings().suffix));
}

void RegionClipDialog::on_AddXYRBtn_clicked()
{
    for (QLineEdit* f : fields_)
        if (f->text().isEmpty()) return;
    // Values and texts are gathered first, so a refused field leaves the list, RegionList and the
    // typed texts as they were.
    std::vector<double> values;
    QStringList texts;
    for (QLineEdit* f : fields_) {
        const double value = number_field::Number(f);
        if (std::isnan(value)) {
            Warn(number_field::Refusal(f->text()));
            f->setFocus();
            return;
        }
        values.push_back(value);
        // The list joins the numbers with commas: a decimal comma shows as a point there.
        texts << f->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    }
    if (!AcceptTyped(values)) return;
    regions_->addItem(texts.join(','));
    // Row r owns the entries from r * per on, per being the number of fields: with three fields,
    // row 2 holds entries 6 to 8.
    RegionList.insert(RegionList.end(), values.begin(), values.end());
    for (QLineEdit* f : fields_) f->clear();
}

void RegionClipDialog::on_AddFileBtn_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, tr("TXT File(*.txt)"));
    if (path.isEmpty()) return;
    if (ReadRegionFile(path)) LastDirectory = QFileInfo(path).absolutePath();
}

bool RegionClipDialog::ReadRegionFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return true;
    QTextStream in(&file);
    const int per = static_cast<int>(fields_.size());
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Empty parts count, so "1,,3" has three fields. A blank line has one part and ends the
        // reading with the warning, unless rows have a single field.
        const QStringList parts = line.split(',', Qt::KeepEmptyParts);
        if (parts.size() != per) {
            Warn(tr("File format error!"));
            return false;
        }
        regions_->addItem(line);
        for (const QString& p : parts) RegionList.push_back(p.toDouble());
    }
    return true;
}

void RegionClipDialog::on_DeleteXYRBtn_clicked()
{
    const QList<QListWidgetItem*> selected = regions_->selectedItems();
    const size_t per = fields_.size();
    for (QListWidgetItem* item : selected) {
        // The row is looked up afresh because each removal moves the later ones up. With three
        // fields and rows 0 and 2 selected, the former row 2 is found at row 1 once row 0 is gone,
        // and its numbers start at entry 3.
        const int row = regions_->row(item);
        if (row < 0) continue;
        // takeItem hands the item over to the caller, who must delete it.
        delete regions_->takeItem(row);
        const size_t at = static_cast<size_t>(row) * per;
        if (at + per <= RegionList.size()) RegionList.erase(RegionList.begin() + at, RegionList.begin() + at + per);
    }
}

bool RegionClipDialog::LoadInputs()
{
    for (const QString& in : Inputs()) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(tool_frame::Narrow(in))) {
            Warn(tr("Open LAS file failed!"));
            return false;
        }
    }
    // The output takes the first input's header: the others must fit it whole.
    return RefuseExternalWaveforms(Inputs()) && RefuseLossyInputs(tr("clipped with the first file"));
}

CProcessDlg* RegionClipDialog::OpenProgress()
{
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    if (!progress->SetPos(0.0)) {
        progress->close();
        return nullptr;
    }
    progress->SetMessage("Processing...");
    // Drawn, bar and Cancel, before the first read, which may take seconds on a large file
    // (its index is built then).
    QElapsedTimer waited;
    waited.start();
    // Events are pumped until the window is on screen, for half a second at most, so a window that
    // is never exposed cannot hold up the run.
    while (progress->windowHandle() && !progress->windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    progress->repaint();
    QCoreApplication::processEvents();
    return progress;
}

void RegionClipDialog::RunClip(CProcessDlg* progress, const QString& noPointText)
{
    const size_t per = fields_.size();
    std::vector<ClipRegion> regions;
    // Only complete rows become regions; the bound keeps RegionOf from reading past the end of
    // RegionList.
    for (size_t at = 0; at + per <= RegionList.size(); at += per) regions.push_back(RegionOf(&RegionList[at]));

    const QString output = Frame().output->text();
    // The clip writes to the staged path, so an existing output stays untouched while the run may
    // still fail or be cancelled.
    RegionClip clip(tool_frame::Narrow(Inputs()), tool_frame::Narrow(StageOutput(output)));
    const RegionClip::Status status = clip.Run(regions, *progress);
    if (status == RegionClip::Written) progress->SetPos(1.0);
    else DiscardStaged();
    // A failure is shown over the progress dialog, which closes afterwards.
    switch (status) {
    case RegionClip::NoPoints: Warn(noPointText); break;
    case RegionClip::OpenFailed: Warn(tr("Open LAS file failed!")); break;
    case RegionClip::ReadFailed: Warn(tr("Read LAS file failed!")); break;
    case RegionClip::WriteFailed: Warn(tr("Write LAS file failed!")); break;
    case RegionClip::Written:
    case RegionClip::Cancelled: break;
    }
    progress->close();
    // The output is handed back only once the staged file has its final name.
    if (status == RegionClip::Written && CommitStaged()) HandBack({output});
}
