/*
 * Turns dialog texts and file lists into output paths, tests them before a run and words the
 * messages for what is refused. OutputStem is the one rule for what counts as a file name, and
 * ComposeFile, OutputPathValid and OutputAgreesWithMerge all rely on it. The LAS and raster checks
 * pass paths through Narrow before calling the library. LasGridCells and NoCellText both measure
 * through GridExtents, so they judge the same grids. The functions keep no data between calls
 * except one constant pattern.
 */
#include "ToolFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

#include "GridLimits.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "NumberField.h"
#include "RasterIO.h"

namespace tool_frame {

QString FolderPrefix(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

QString BaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString OutputStem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return name;
    // The end-of-name test must come first, because at() needs a valid index. "dem." gives "dem",
    // and ".tif" gives an empty stem, which counts as no name elsewhere.
    if (dot + 1 == name.size() || name.at(dot + 1).isLetter()) return name.left(dot);
    return name;
}

QString DefaultOutput(const QString& input, const QString& suffix)
{
    const QFileInfo info(input);
    // Cuts at the first dot, unlike OutputStem: "/d/a.b.las" with suffix "_x.tif" becomes
    // "/d/a_x.tif".
    return FolderPrefix(info.absolutePath()) + info.baseName() + suffix;
}

QString ComposeFile(const QString& text, const QString& extension)
{
    return FolderPrefix(QFileInfo(text).absolutePath()) + OutputStem(text) + extension;
}

// A trailing slash decides the result: "/data/out/" stays "/data/out/", while "/data/out" is read
// as a file name and gives "/data/".
QString ComposeFolder(const QString& text) { return FolderPrefix(QFileInfo(text).absolutePath()); }

bool OutputPathValid(const QString& text)
{
    const QFileInfo info(text);
    if (!info.isDir() && !QDir::isAbsolutePath(text)) return false;
    // absolutePath() drops the last component, so this tests the parent of a file, or the folder
    // itself when the text ends in "/".
    if (!QFileInfo(info.absolutePath()).isDir()) return false;
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    // Only the stem is tested, so the colon of a drive letter in the folder part does not count.
    // An empty stem passes, which lets folder outputs through.
    return !OutputStem(text).contains(forbidden);
}

LasState InspectLas(const QString& path)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(Narrow(path))) return LasState::Unreadable;
    // The point count is taken from the header; no point is read here.
    return las.header.pointRecordsCount == 0 ? LasState::Empty : LasState::Ready;
}

QString NoPointsText(const QString& path)
{
    return QCoreApplication::translate("ToolDialog", "The %1 file has no points!").arg(QDir::toNativeSeparators(path));
}

QString GridRefusal(const QString& raster)
{
    return Widen(OmbrioIO::NorthUpRefusal(Narrow(raster)));
}

SystemClash LasSystemClash(const QStringList& files)
{
    SystemClash clash;
    std::string first;
    for (int i = 0; i < files.size(); ++i) {
        OmbrioIO::CLASIO las;
        // Unreadable files and files without a system are skipped, but indexes still refer to
        // `files`. With none, A, A, B the result is first = 1 and other = 3.
        if (!las.LoadFile(Narrow(files[i]))) continue;
        const std::string wkt = OmbrioIO::LasWkt(las.header);
        if (wkt.empty()) continue;
        if (first.empty()) {
            first = wkt;
            // Stays set even when no clash follows, so callers must test `other`, not `first`, to
            // learn whether the systems differ.
            clash.first = i;
        } else if (OmbrioIO::CoordinateSystemsDiffer(first, wkt)) {
            clash.other = i;
            clash.firstSystem = QString::fromStdString(OmbrioIO::CoordinateSystemName(first));
            clash.otherSystem = QString::fromStdString(OmbrioIO::CoordinateSystemName(wkt));
            return clash;
        }
    }
    return clash;
}

bool SamePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    // canonicalFilePath() resolves symbolic links but returns an empty string for a missing file.
    // Without the exists() tests, two different missing files would compare equal.
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    // Compares by text alone once "." and ".." are folded: "/a/x/../b" matches "/a/b", but links
    // are not followed.
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

std::string Narrow(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::vector<std::string> Narrow(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(paths.size()));
    for (const QString& p : paths) out.push_back(Narrow(p));
    return out;
}

QString Widen(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void Warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

bool Ask(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButton defaultButton)
{
    // Closing the box without choosing Yes counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
           QMessageBox::Yes;
}

QString ReplaceQuestion(const QStringList& existing)
{
    QStringList names;
    for (const QString& f : existing) names << QDir::toNativeSeparators(f);
    if (names.size() == 1)
        return QCoreApplication::translate("ToolDialog", "%1 already exists. Replace it?").arg(names.first());
    return QCoreApplication::translate("ToolDialog", "These files already exist:\n%1\nReplace them?")
        .arg(names.join('\n'));
}

bool CheckField(QWidget* parent, const QString& title, QLineEdit* field, const QString& emptyText,
                const QString& invalidText, const QString& defaultText, bool (*valid)(double))
{
    if (field->text().isEmpty()) {
        Warn(parent, title, emptyText);
        return false;
    }
    // `valid` alone decides here, so it must also reject whatever Number returns for text that is
    // no number.
    if (!valid(number_field::Number(field))) {
        Warn(parent, title, invalidText);
        field->clear();
        field->setText(defaultText);
        return false;
    }
    return true;
}

namespace {

// The extent of each grid a run makes: every file's own, or (`merged`) the union as one grid
// named after all the files. False when a file cannot be read.
struct GridExtent {
    // All inputs for a merged grid, otherwise the single path that the library stored with the
    // extent.
    QStringList files;
    double width = 0, height = 0;
};
bool GridExtents(const QStringList& files, bool merged, std::vector<GridExtent>& grids)
{
    std::vector<OmbrioIO::LASExtent> extents;
    std::vector<std::string> list = Narrow(files);
    if (!OmbrioIO::CreateLASExtent(list, extents)) return false;
    if (merged) {
        // A union missing one file would be too small, so merging needs an extent for each input.
        // Separate grids go on with the extents that were returned.
        if (extents.size() != list.size()) return false;
        // Starts from the first extent rather than from zero, which would pull the union towards
        // the origin. X ranges 0..10 and 5..30 give a width of 30.
        double minX = extents[0].minX, maxX = extents[0].maxX, minY = extents[0].minY, maxY = extents[0].maxY;
        for (const OmbrioIO::LASExtent& e : extents) {
            minX = std::min(minX, e.minX);
            maxX = std::max(maxX, e.maxX);
            minY = std::min(minY, e.minY);
            maxY = std::max(maxY, e.maxY);
        }
        grids.push_back({files, maxX - minX, maxY - minY});
        return true;
    }
    for (const OmbrioIO::LASExtent& e : extents) grids.push_back({{Widen(e.path)}, e.maxX - e.minX, e.maxY - e.minY});
    return true;
}

} // namespace

int64_t LasGridCells(const QStringList& files, bool merged, double cellWidth, double cellHeight)
{
    std::vector<GridExtent> grids;
    if (!GridExtents(files, merged, grids)) return 0;
    int64_t largest = 0;
    for (const GridExtent& g : grids) {
        const int64_t c = GridLimits::GridCells(g.width, g.height, cellWidth, cellHeight);
        // One grid that cannot be counted decides the answer, whatever the sizes of the others.
        if (c < 0) return -1;
        // Keeps the maximum, so counts of 400, 0 and 900 give 900. A grid without cells is hidden
        // by a larger one; NoCellText finds it.
        largest = std::max(largest, c);
    }
    return largest;
}

QString NoCellText(const QStringList& files, bool merged, double cellWidth, double cellHeight)
{
    std::vector<GridExtent> grids;
    if (!GridExtents(files, merged, grids)) return {};
    for (const GridExtent& g : grids) {
        // Only an exact zero is reported; a negative count is passed over here and shows up as -1
        // from LasGridCells.
        if (GridLimits::GridCells(g.width, g.height, cellWidth, cellHeight) != 0) continue;
        QStringList names;
        for (const QString& f : g.files) names << QDir::toNativeSeparators(f);
        return QCoreApplication::translate("ToolDialog",
                                           "The points of %1 span %2 x %3 m: their extent holds no cell, so no "
                                           "raster can be made. A raster needs points apart in X and in Y.")
            .arg(names.join(", "))
            .arg(g.width)
            .arg(g.height);
    }
    return {};
}

QString GridLimitText()
{
    return QCoreApplication::translate("ToolDialog", "XSize and YSize are too small for the extent of the LAS files:\n"
                                                     "the raster would have more than 100 million cells.\nPlease reset!");
}

bool OutputAgreesWithMerge(int inputs, const QString& text, bool merged)
{
    const bool noName = OutputStem(text).isEmpty();
    // Lists the refused combinations. Three unmerged inputs refuse "/out/dem.tif" and accept
    // "/out/"; merging them reverses both. One input needs a name whatever `merged` says, and zero
    // inputs are never refused.
    return !((inputs >= 2 && !noName && !merged) || (inputs >= 2 && noName && merged) || (inputs == 1 && noName));
}

} // namespace tool_frame
