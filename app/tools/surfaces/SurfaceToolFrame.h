// What the surface tool dialogs share: output naming and path checks, numeric field checks,
// message boxes titled after the tool, and the progress dialog of a run.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace surface_frame {

// The folder followed by "/", without doubling the slash of a root folder.
QString FolderPrefix(const QString& folder);
// Base name of a path: the file name up to its first dot.
QString BaseName(const QString& path);
// Folder of the input + "/" + its base name + suffix.
QString DefaultOutput(const QString& input, const QString& suffix);
// A single output file: folder + "/" + base name + extension (any typed extension replaced).
QString ComposeFile(const QString& text, const QString& extension);
// A folder output: the text's folder followed by "/".
QString ComposeFolder(const QString& text);

// The checks of an output text that is not empty: an absolute path (or an existing folder),
// an existing folder, and a base name free of \ / : * ? " < > |.
bool OutputPathValid(const QString& text);

// Whether two paths name the same file (also when neither exists yet).
bool SamePath(const QString& a, const QString& b);

// Paths cross to the libraries as narrow strings in the local encoding.
std::string Narrow(const QString& path);
std::vector<std::string> Narrow(const QStringList& paths);

void Warn(QWidget* parent, const char* title, const QString& text);
// A Yes/No question, Yes by default; true for Yes.
bool Ask(QWidget* parent, const char* title, const QString& text);

// Checks one numeric field: an empty text warns with `emptyText` and fails; a value for
// which `valid` is false (text that is no number reads 0) warns with `invalidText`, puts
// `defaultText` back and fails.
bool CheckField(QWidget* parent, const char* title, QLineEdit* field, const QString& emptyText,
                const QString& invalidText, const QString& defaultText, bool (*valid)(double));

// Cells of a grid of the given cell size over the files' union extent (or the largest single
// extent when `merged` is false); 0 when no file can be read.
double GridCells(const QStringList& files, bool merged, double cellWidth, double cellHeight);
// Grids above this many cells are refused.
constexpr double kMaxGridCells = 1e8;

} // namespace surface_frame
