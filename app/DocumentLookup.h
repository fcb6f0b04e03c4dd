// Local documents (the user guide, the acknowledgements) shipped beside the program.
#pragma once

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QUrl>

// The absolute path of `name` beside the program when it is there, else in the current folder.
inline QString LocateDocument(const QString& name)
{
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(besideProgram)) return besideProgram;
    return QDir::current().absoluteFilePath(name);
}

// Hands `url` to the system's viewer; when the file is missing or no viewer takes it, a message
// box titled `title` names what could not be opened.
inline bool OpenDocument(QWidget* parent, const QString& title, const QUrl& url)
{
    const bool missing = url.isLocalFile() && !QFileInfo::exists(url.toLocalFile());
    if (!missing && QDesktopServices::openUrl(url)) return true;
    const QString what = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    QMessageBox::warning(parent, title, QCoreApplication::translate("OpenDocument", "Could not open %1.").arg(what),
                         QMessageBox::Ok);
    return false;
}
