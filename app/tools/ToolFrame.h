// What the tool dialogs of every family share outside the dialog itself: output naming and
// path checks, numeric field checks, and message boxes titled after the tool.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace tool_frame {

// The folder followed by "/", without doubling the slash of a root folder.
QString FolderPrefix(const QString& folder);
// Base name of a path: the file name up to its first dot.
QString BaseName(const QString& path);
// The name an output text gives its file: the file name without its extension (a last suffix
// that starts with a letter), so "dem_0.5.tif" gives "dem_0.5" and "dem_0.5" stays whole.
QString OutputStem(const QString& path);
// Folder of the input + "/" + its base name + suffix.
QString DefaultOutput(const QString& input, const QString& suffix);
// A single output file: folder + "/" + output stem + extension (any typed extension replaced).
QString ComposeFile(const QString& text, const QString& extension);
// A folder output: the text's folder followed by "/".
QString ComposeFolder(const QString& text);

// The checks of an output text that is not empty: an absolute path (or an existing folder),
// an existing folder, and an output stem free of \ / : * ? " < > |.
bool OutputPathValid(const QString& text);

// What a LAS file's header says before a run: unreadable, readable without points, or ready.
enum class LasState { Unreadable, Empty, Ready };
LasState InspectLas(const QString& path);
// The warning for a LAS file without points.
QString NoPointsText(const QString& path);

// The refusal of a raster whose grid is not north-up, naming it; empty for a north-up grid or a
// file that is no raster (its readers say so).
QString GridRefusal(const QString& raster);

// The first LAS file whose declared coordinate system differs (as a GIS compares them) from that
// of the first file that declares one, the two files' positions with both systems' names;
// other is -1 when they agree or declare none.
struct SystemClash {
    int first = -1, other = -1;
    QString firstSystem, otherSystem;
};
SystemClash LasSystemClash(const QStringList& files);

// Whether two paths name the same file (also when neither exists yet).
bool SamePath(const QString& a, const QString& b);

// Paths cross to the libraries as narrow strings in the local encoding.
std::string Narrow(const QString& path);
std::vector<std::string> Narrow(const QStringList& paths);
QString Widen(const std::string& path);

// A warning with one OK button; `title` is the dialog's (translated) title.
void Warn(QWidget* parent, const QString& title, const QString& text);
// A Yes/No question; true for Yes.
bool Ask(QWidget* parent, const QString& title, const QString& text,
         QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

// The question before existing files are replaced: one file, or every file of a folder output.
QString ReplaceQuestion(const QStringList& existing);

// Checks one numeric field: an empty text warns with `emptyText` and fails; a text that is
// no number, or a value for which `valid` is false, warns with `invalidText`, puts
// `defaultText` back and fails.
bool CheckField(QWidget* parent, const QString& title, QLineEdit* field, const QString& emptyText,
                const QString& invalidText, const QString& defaultText, bool (*valid)(double));

// Cells of the grid of the given cell size over the LAS files' union extent (`merged`) or over
// the largest single extent, rounded up; 0 when a file the union needs cannot be read (the
// run then reports it), -1 when the count is not a number.
int64_t LasGridCells(const QStringList& files, bool merged, double cellWidth, double cellHeight);
// Why the first of those grids holds no cell (its points lie on one line or at one place),
// naming its files; empty when every grid has a cell or a file cannot be read.
QString NoCellText(const QStringList& files, bool merged, double cellWidth, double cellHeight);
// The warning for a raster above the grid limit.
QString GridLimitText();

// Whether the output text is of the kind the inputs and the merge box call for: one file (one
// input, or several merged) or a folder ending in "/" (several inputs, not merged).
bool OutputAgreesWithMerge(int inputs, const QString& text, bool merged);

} // namespace tool_frame
