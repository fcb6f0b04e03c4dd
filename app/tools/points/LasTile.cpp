/*
 * Lets the user cut one LAS file into a grid of tiles. Picking or adding a file points the output
 * at that file's own folder. OK then checks the fields, measures the points, bounds the number of
 * tiles and asks about tiles already present, all before any cutting starts. The cutter writes
 * into a staging folder, and its tiles reach their final names through a single commit after it
 * has succeeded; a failure or a cancel discards the staged tiles instead.
 */
#include "LasTile.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include <cmath>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "PointOps.h"
#include "ToolFrame.h"

#include "ui_LasTile.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings TileSettings()
{
    ToolDialog::Settings s;
    s.title = "LasTile";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    return s;
}

// The cast matters where char is signed: a byte such as 0xC3 would compare as negative and slip
// under 0x80. Empty input passes.
bool SevenBitAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
} // namespace

LasTile::LasTile(QWidget* parent) : PointToolFrame(parent, TileSettings()), ui(new Ui::LasTile)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png", {ui->WidthLine, ui->HeightLine});
}

LasTile::~LasTile() { delete ui; }

void LasTile::InitComboBox()
{
    ToolDialog::InitComboBox();
    // Cleared after the base call, because a change of the current item while the box is being
    // filled runs the slot that writes a folder here.
    ui->textEdit->clear();
}

// An extent of 1200 by 800 with 500 by 500 tiles gives trunc(2.4) + 1 = 3 columns and trunc(1.6) +
// 1 = 2 rows, so 6 tiles. An extent that is an exact multiple still gets the extra column: 1000 /
// 500 gives 3, which leaves a cell for points lying on the far edge.
int64_t LasTile::TileCount(double minX, double maxX, double minY, double maxY, double width, double height)
{
    const double cols = std::trunc((maxX - minX) / width) + 1;
    const double rows = std::trunc((maxY - minY) / height) + 1;
    const double tiles = cols * rows;
    // The tests are negated so that NaN, which fails every comparison, is refused too. The bound
    // lies just under 2^63 (about 9.22e18), and with both factors at least 1 neither cast nor the
    // integer product can overflow.
    if (!(cols >= 1) || !(rows >= 1) || !(tiles < 9.0e18)) return -1;
    return static_cast<int64_t>(cols) * static_cast<int64_t>(rows);
}

void LasTile::OutputBeside(const QString& lasPath)
{
    ui->textEdit->setText(FolderPrefix(QFileInfo(lasPath).absolutePath()));
}

void LasTile::on_comboBox_currentIndexChanged(int index)
{
    // The index is -1 when no item is current; the output field then keeps its text.
    if (index >= 0 && !ui->comboBox->currentText().isEmpty()) OutputBeside(ui->comboBox->currentText());
}

void LasTile::on_AddCHM_clicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, tr("LAS File(*.las)"));
    if (path.isEmpty()) return;
    LastDirectory = QFileInfo(path).absolutePath();
    ui->comboBox->addItem(path);
    ui->comboBox->setCurrentIndex(ui->comboBox->count() - 1);
    OutputBeside(path);
}

QStringList LasTile::ExistingTiles(const QString& folder, const QString& base, int64_t tiles) const
{
    QStringList existing;
    // The base name is escaped so that dots or brackets in it match literally. Cell numbers carry
    // no leading zero and have at most seven digits, which toLongLong always holds.
    const QRegularExpression name(QStringLiteral("^%1_(0|[1-9][0-9]{0,6})\\.las$")
                                      .arg(QRegularExpression::escape(base)));
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = name.match(file);
        // Cells are numbered from 0, so with 6 tiles a file ending in _5.las is reported while
        // _6.las is left out, as this run would not write it.
        if (m.hasMatch() && m.captured(1).toLongLong() < tiles) existing << dir.filePath(file);
    }
    return existing;
}

void LasTile::on_Ok_clicked()
{
    ResultList.clear();
    if (ui->comboBox->currentText().isEmpty()) {
        Warn(tr("Please add LAS File!"));
        return;
    }
    if (!CheckPositive(ui->WidthLine, "Width", "500.0") || !CheckPositive(ui->HeightLine, "Height", "500.0")) return;
    const QString text = ui->textEdit->text();
    if (text.isEmpty()) {
        Warn(tr("Output Path is empty! Please set!"));
        return;
    }
    if (!OutputPathValid(text)) {
        RefuseOutput(tr("Output Path is invalid! Please reset!"));
        return;
    }
    const QString folder = ComposeFolder(text);
    // The composed folder is written back so that the field shows the path the run really uses.
    ui->textEdit->setText(folder);

    const QString in = ui->comboBox->currentText();
    input = Narrow(in);
    const QString prefix = folder + BaseName(in);
    outputPrefix = Narrow(prefix);
    tileWidth = number_field::Number(ui->WidthLine);
    tileHeight = number_field::Number(ui->HeightLine);

    // The tile names must survive every code page the files may be opened under.
    if (!SevenBitAscii(prefix.toUtf8())) {
        Warn(tr("Output Path is invalid! Please reset!"));
        return;
    }
    OmbrioIO::LASExtent h; // where the points are, whatever the header's box says
    if (!OmbrioIO::PointsExtent(input, h)) {
        Warn(tr("Open LAS file failed!"));
        return;
    }
    if (!RefuseExternalWaveforms({in})) return;
    NoteUncounted({in});
    const int64_t tiles = TileCount(h.minX, h.maxX, h.minY, h.maxY, tileWidth, tileHeight);
    // A negative count means the grid could not be counted in 64 bits, and it gets the same
    // message as a grid over the limit.
    if (tiles < 0 || tiles > kMaxTiles) {
        Warn(tr("Width and Height are too small for the extent of the LAS file:\n"
                "there would be more than a million tiles.\nPlease reset!"));
        return;
    }
    const QStringList existing = ExistingTiles(folder, BaseName(in), tiles);
    if (!existing.isEmpty() && !tool_frame::Ask(this, Title(), ReplaceQuestion(existing), QMessageBox::No)) return;

    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    // A false return ends the run before a staging folder exists, so there is nothing to discard.
    if (!progress->SetPos(0.0)) {
        progress->close();
        return;
    }
    progress->SetMessage("Processing...");

    // The tiles are written into a folder of their own inside the output folder and moved out
    // together when all are done.
    const QString staging = StageFolder(folder);
    if (staging.isEmpty()) {
        progress->close();
        Warn(tr("Write LAS file failed!"));
        return;
    }
    std::vector<std::string> tileFiles;
    C_PointOps ops;
    const bool ok = ops.LasTile(input, Narrow(staging + BaseName(in)), tileWidth, tileHeight, progress, tileFiles);
    if (!ok) {
        DiscardStaged();
        // The cutter returns false for a cancel as well as for a failure, so the dialog has to be
        // asked which of the two it was.
        const bool cancelled = progress->IsCancelled();
        // A cancel ends quietly; anything else is a failed write.
        if (!cancelled) Warn(tr("Write LAS file failed!"));
        progress->close();
        return;
    }
    progress->SetPos(1.0);
    progress->close();
    QStringList written;
    // The cutter reports staged paths, while the caller needs the places the tiles are moved to.
    for (const std::string& f : tileFiles) written << FinalOf(Widen(f));
    // When the commit fails, no tile is handed back as a result.
    if (!CommitStaged()) return;
    HandBack(written);
}
