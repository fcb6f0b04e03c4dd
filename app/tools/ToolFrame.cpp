#include "ToolFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace tool_frame {

QString FolderPrefix(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

QString BaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString DefaultOutput(const QString& input, const QString& suffix)
{
    const QFileInfo info(input);
    return FolderPrefix(info.absolutePath()) + info.baseName() + suffix;
}

QString ComposeFile(const QString& text, const QString& extension)
{
    const QFileInfo info(text);
    return FolderPrefix(info.absolutePath()) + info.baseName() + extension;
}

QString ComposeFolder(const QString& text) { return FolderPrefix(QFileInfo(text).absolutePath()); }

bool OutputPathValid(const QString& text)
{
    const QFileInfo info(text);
    if (!info.isDir() && !QDir::isAbsolutePath(text)) return false;
    if (!QFileInfo(info.absolutePath()).isDir()) return false;
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return !info.baseName().contains(forbidden);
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
    if (!valid(field->text().toDouble())) {
        Warn(parent, title, invalidText);
        field->clear();
        field->setText(defaultText);
        return false;
    }
    return true;
}

} // namespace tool_frame
