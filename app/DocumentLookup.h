// Local documents (the user guide, the acknowledgements) shipped beside the program.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

// The absolute path of `name` beside the program when it is there, else in the current folder.
inline QString LocateDocument(const QString& name)
{
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(besideProgram)) return besideProgram;
    return QDir::current().absoluteFilePath(name);
}
