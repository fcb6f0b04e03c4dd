/*
 * Stateless helpers for tool dialogs. The path helpers turn an input or typed text into an
 * absolute output file or folder and check it, the message helpers show translated boxes and hand
 * back the answer, and GridCells estimates the size of a raster before it is made. Narrow converts
 * Qt paths for the LAS reader, which takes standard strings.
 */
#include "SurfaceToolFrame.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

#include <cmath>

#include "LASIO.h"

namespace surface_frame {

QString FolderPrefix(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

QString BaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString DefaultOutput(const QString& input, const QString& suffix)
{
    const QFileInfo info(input);
    return FolderPrefix(info.absolutePath()) + info.baseName() + suffix;
}

// baseName stops at the first dot, so /d/tile.v2.las with the extension .tif becomes /d/tile.tif.
QString ComposeFile(const QString& text, const QString& extension)
{
    const QFileInfo info(text);
    return FolderPrefix(info.absolutePath()) + info.baseName() + extension;
}

QString ComposeFolder(const QString& text) { return FolderPrefix(QFileInfo(text).absolutePath()); }

// An existing folder passes the first test even as a relative path; other text must be absolute.
// The containing folder must already exist, since nothing is created here.
bool OutputPathValid(const QString& text)
{
    const QFileInfo info(text);
    if (!info.isDir() && !QDir::isAbsolutePath(text)) return false;
    if (!QFileInfo(info.absolutePath()).isDir()) return false;
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return !info.baseName().contains(forbidden);
}

// canonicalFilePath resolves links but is empty for a missing file, so it is used only when both
// exist; two missing files would otherwise compare equal.
bool SamePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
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

void Warn(QWidget* parent, const char* title, const QString& text)
{
    QMessageBox::warning(parent, QApplication::translate("SurfaceTools", title), text);
}

bool Ask(QWidget* parent, const char* title, const QString& text)
{
    return QMessageBox::question(parent, QApplication::translate("SurfaceTools", title), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool CheckField(QWidget* parent, const char* title, QLineEdit* field, const QString& emptyText,
                const QString& invalidText, const QString& defaultText, bool (*valid)(double))
{
    if (field->text().isEmpty()) {
        Warn(parent, title, emptyText);
        return false;
    }
    if (!valid(field->text().toDouble())) {
        Warn(parent, title, invalidText);
        field->clear();
        field->setText(defaultText);
        return false;
    }
    return true;
}

// An extent of 100.5 by 40 with cells of 1 counts 101 × 40 = 4040. Unmerged inputs each get their
// own raster, so the largest one counts and not the sum.
double GridCells(const QStringList& files, bool merged, double cellWidth, double cellHeight)
{
    auto cells = [&](double minX, double maxX, double minY, double maxY) {
        return std::ceil((maxX - minX) / cellWidth) * std::ceil((maxY - minY) / cellHeight);
    };
    double largest = 0;
    if (merged) {
        std::vector<std::string> list = Narrow(files);
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        if (OmbrioIO::MultiFileExtent(list, minX, maxX, minY, maxY)) largest = cells(minX, maxX, minY, maxY);
    } else {
        for (const QString& f : files) {
            OmbrioIO::CLASIO las;
            if (las.LoadFile(Narrow(f)))
                largest = std::max(largest, cells(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY));
        }
    }
    // A cell size of 0 makes the division infinite; callers then get a finite number above the
    // limit.
    return std::isfinite(largest) ? largest : kMaxGridCells * 10;
}

} // namespace surface_frame
