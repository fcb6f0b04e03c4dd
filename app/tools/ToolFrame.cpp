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
#include "NumberField.h"

namespace tool_frame {

QString FolderPrefix(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

QString BaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString OutputStem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return name;
    if (dot + 1 == name.size() || name.at(dot + 1).isLetter()) return name.left(dot);
    return name;
}

QString DefaultOutput(const QString& input, const QString& suffix)
{
    const QFileInfo info(input);
    return FolderPrefix(info.absolutePath()) + info.baseName() + suffix;
}

QString ComposeFile(const QString& text, const QString& extension)
{
    return FolderPrefix(QFileInfo(text).absolutePath()) + OutputStem(text) + extension;
}

QString ComposeFolder(const QString& text) { return FolderPrefix(QFileInfo(text).absolutePath()); }

bool OutputPathValid(const QString& text)
{
    const QFileInfo info(text);
    if (!info.isDir() && !QDir::isAbsolutePath(text)) return false;
    if (!QFileInfo(info.absolutePath()).isDir()) return false;
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return !OutputStem(text).contains(forbidden);
}

LasState InspectLas(const QString& path)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(Narrow(path))) return LasState::Unreadable;
    return las.header.pointRecordsCount == 0 ? LasState::Empty : LasState::Ready;
}

QString NoPointsText(const QString& path)
{
    return QCoreApplication::translate("ToolDialog", "The %1 file has no points!").arg(QDir::toNativeSeparators(path));
}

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

QString Widen(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void Warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

bool Ask(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButton defaultButton)
{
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
    if (!valid(number_field::Number(field))) {
        Warn(parent, title, invalidText);
        field->clear();
        field->setText(defaultText);
        return false;
    }
    return true;
}

int64_t LasGridCells(const QStringList& files, bool merged, double cellWidth, double cellHeight)
{
    auto cells = [&](double minX, double maxX, double minY, double maxY) {
        return GridLimits::GridCells(maxX - minX, maxY - minY, cellWidth, cellHeight);
    };
    std::vector<OmbrioIO::LASExtent> extents;
    std::vector<std::string> list = Narrow(files);
    if (!OmbrioIO::CreateLASExtent(list, extents)) return 0;
    if (merged) {
        if (extents.size() != list.size()) return 0;
        double minX = extents[0].minX, maxX = extents[0].maxX, minY = extents[0].minY, maxY = extents[0].maxY;
        for (const OmbrioIO::LASExtent& e : extents) {
            minX = std::min(minX, e.minX);
            maxX = std::max(maxX, e.maxX);
            minY = std::min(minY, e.minY);
            maxY = std::max(maxY, e.maxY);
        }
        return cells(minX, maxX, minY, maxY);
    }
    int64_t largest = 0;
    for (const OmbrioIO::LASExtent& e : extents) {
        const int64_t c = cells(e.minX, e.maxX, e.minY, e.maxY);
        if (c < 0) return -1;
        largest = std::max(largest, c);
    }
    return largest;
}

QString GridLimitText()
{
    return QCoreApplication::translate("ToolDialog", "XSize and YSize are too small for the extent of the LAS files:\n"
                                                     "the raster would have more than 100 million cells.\nPlease reset!");
}

bool OutputAgreesWithMerge(int inputs, const QString& text, bool merged)
{
    const bool noName = OutputStem(text).isEmpty();
    return !((inputs >= 2 && !noName && !merged) || (inputs >= 2 && noName && merged) || (inputs == 1 && noName));
}

} // namespace tool_frame
