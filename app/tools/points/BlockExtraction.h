// The block extraction run shared by the extract tools and the polygon clip: every input LAS
// file is read in blocks of 100,000 points, a selection step picks points from each block, and
// the picked points are streamed into a new LAS file (created by the first block that yields
// points, appended to by later ones) whose header counts and bounds cover every point written
// so far. Free of any window: the caller opens the progress dialog and shows the messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PointRecords.h"

class CProcessBase;

namespace block_extraction {

constexpr int kBlockSize = 100000;

enum class OutputMode {
    PerFile, // one output per input that yields points, named with the suffix
    Single   // one output for the whole run
};

// Called once per block. A step either fills `ids` with positions in `block`, ascending, or
// appends the points it picks to `picked` (or both: the positions' points are appended after
// the step returns). False means the user cancelled.
using SelectionStep = std::function<bool(std::vector<OmbrioIO::PointCloud>& block, std::vector<int>& ids,
                                         std::vector<OmbrioIO::PointCloud>& picked, CProcessBase* progress)>;

struct Settings {
    std::string title;                 // for the caller's progress dialog and messages
    OutputMode mode = OutputMode::PerFile;
    std::string suffix;                // per-file mode: base name + suffix + ".las"
    SelectionStep select;

    // Progress steps each point of an input takes in the selection (the polygon clip takes
    // one per polygon); every input adds one more step of its own at its end.
    int64_t stepsPerPoint = 1;
    bool stopWhenStartRefused = false; // a false answer to the first SetPos(0.0) ends the run
    bool setMessage = true;            // "Processing..." on the progress label for each input
    bool releaseBuffers = true;        // give the block buffers' memory back after each block
    bool finishWhenEmpty = true;       // SetPos(1.0) also when nothing was picked

    // Reactions. An empty selectionFailure makes a false selection a silent cancel.
    std::string openFailure = "Open LAS file failed!";
    std::string readFailure = "Read LAS file failed!";
    std::string selectionFailure;
    std::string writeFailure = "Write LAS file failed!";
    std::string emptyMessage = "No point is found!";
};

struct Result {
    enum Kind {
        Written,      // points were written; `files` lists the outputs
        NothingFound, // no input yielded a point; `message` is the settings' emptyMessage
        Cancelled,    // the user cancelled: no message
        Failed        // `message` says why
    } kind = NothingFound;
    std::string message;
    // The outputs finished, in order, each once. They are written under temporary names and
    // moved into place when finished (per input, or at the end of a single output); after a
    // stop they hold those finished before it, and the unfinished one leaves what was there.
    std::vector<std::string> files;
    uint64_t pointsWritten = 0;
};

// Base name of a path as outputs are named after it: the file name up to its first '.'.
std::string BaseName(const std::string& path);

// The output of input `index`: in single mode, or per-file mode with one input, `output`
// itself; otherwise the folder `output` (ending in "/") + base name + suffix + ".las".
std::string OutputFor(const Settings& settings, const std::vector<std::string>& inputs, size_t index,
                      const std::string& output);

// Runs the extraction. `progress` must not be null; it gets SetPos(0.0) at the start, one part
// per input (SetPartCount, then SetStepNum(points × stepsPerPoint + 1) per input and
// SetPartOffset after it) and SetPos(1.0) at the end of a finished run.
Result RunBlockExtraction(const Settings& settings, const std::vector<std::string>& inputs, const std::string& output,
                          CProcessBase* progress);

} // namespace block_extraction
