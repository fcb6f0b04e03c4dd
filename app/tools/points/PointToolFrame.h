// The point-cloud family's frame: its member names, the window set-up its forms share, the
// positive-field checks, the size guard and the hand-back. Everything else comes from
// ToolDialog; each tool adds its fields, its OK slot and its run.
#pragma once

#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ToolDialog.h"

class QLineEdit;

class PointToolFrame : public ToolDialog {
    Q_OBJECT

public:
    QStringList ProjectLasList;           // the project's LAS files, from the launcher
    QStringList ResultList;               // files written by the last accepted run
    std::vector<std::string> inputList;   // one per row of the input list

    // Tiles or raster cells above these are refused before a run.
    static constexpr int64_t kMaxTiles = 1000000;
    static constexpr int64_t kMaxRasterCells = 100000000;

protected:
    PointToolFrame(QWidget* parent, const Settings& settings);

    // Called once the form is built: binds the shared widgets by role, sets the icon, the
    // English (United States) locale and the fixed size, and shares one validator with
    // bottom 0 among the numeric fields.
    void Attach(const char* icon, std::initializer_list<QLineEdit*> numericFields = {});

    // "<name> is empty! Please set!" for an empty field; "<name> is invalid!\nIt must be
    // greater than 0.\nRestore to default value." for a value not above 0, with the default
    // text put back. False after the warning.
    bool CheckPositive(QLineEdit* field, const QString& name, const QString& defaultText);
    // Refuses a grid of more than `limit` cells (or one whose count is no number) with the
    // field's "is invalid" message, putting its default back.
    bool CheckGridSize(int64_t cells, int64_t limit, QLineEdit* field, const QString& name,
                       const QString& defaultText);

    // The files of a finished run that exist enter the result list, in order; then the
    // question to add them, and accept(). With none, "no points to write" and nothing offered.
    void HandBack(const QStringList& written);

public:
    // Why the points of `input` cannot be written whole under the header of `first`, whose
    // format, scale and offset a run writing both into one file keeps: information that format
    // cannot hold, waveform data of its own, a finer scale, coordinates off its grid. `done` completes "<input> cannot be
    // ..."; empty when they can, or when either file cannot be read (the run reports that).
    static QString CarryRefusal(const QString& first, const QString& input, const QString& done);

protected:
    // Warns of the first input after the first that CarryRefusal refuses; false then.
    bool RefuseLossyInputs(const QString& done);
    // Warns of the first of `inputs` whose records point into waveform data in a file beside it,
    // which an output under another name cannot find; false then. Tools that write new LAS
    // files call it before any work.
    bool RefuseExternalWaveforms(const QStringList& inputs);
};
