// Rewriting a LAS file in place, square by square: the points a step keeps go to a temporary
// file beside the input, which is checked and then renamed over the input. Until that rename
// the input is never touched, so a failure or a cancel leaves it byte for byte as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PointRecords.h"

class CProcessBase;

namespace las_rewrite {

constexpr double kSquareSize = 250.0;

// What a rewrite found ahead of a square's read (defined where the rewrite is).
struct SquarePoints;

// One square of the tiling. Its core holds the points with x0 <= x < x1 and y0 < y <= y1;
// the outer squares also hold the points beyond the header's extent on their side.
struct Square {
    int64_t column = 0, row = 0; // row 0 is the top
    int64_t number = 0;          // 0-based, rows from the top, then columns from the left
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool firstColumn = false, lastColumn = false, firstRow = false, lastRow = false;
    SquarePoints* ahead = nullptr; // set by a rewrite that read its input ahead
};

// Squares of `size` over a header extent: floor(w / size) + 1 columns, rows likewise.
class Tiling {
public:
    Tiling(double minX, double maxX, double minY, double maxY, double size = kSquareSize);

    int64_t Columns() const { return columns_; }
    int64_t Rows() const { return rows_; }
    // Columns × rows; -1 when the count is no finite number.
    int64_t Count() const;
    Square At(int64_t number) const;
    // Whether the point lies in the square's core.
    bool InCore(const Square& s, double x, double y) const;

private:
    double minX_, maxY_, size_;
    int64_t columns_ = 1, rows_ = 1;
};

// Points beyond the header extent belong to the outer squares: their reads reach this far out.
constexpr double kOuterReach = 1000.0;

// The box of the square grown by `margin` on every side (and by kOuterReach beyond the outer
// edges).
void SquareBox(const Square& square, double margin, double& xmin, double& xmax, double& ymin, double& ymax);

// Square `number` of the tiling, carrying the read ahead of the rewrite that `current` (a square
// of the same tiling, handed to a step) comes from: a step may read later squares early.
Square LaterSquare(const Tiling& tiling, const Square& current, int64_t number);

// The points of `files` in the square's box grown by `margin`, appended to `out` in file order.
bool ReadSquare(std::vector<std::string>& files, const Square& square, double margin,
                std::vector<OmbrioIO::PointCloud>& out);

// Why a rewrite of the file at `path` would lose records: those past the header's count, those
// a read skips as invalid (scan angle beyond 90 degrees, return numbers or flags out of range)
// or that the file lacks. Empty
// when every record the header counts reads as a point, or when the file cannot be opened.
std::string Unreproducible(const std::string& path);

// The temporary file for `input`: <folder>/<name> when no such file exists and it is not the
// input itself, else the first free <folder>/<stem>_<n>.las.
std::string TemporaryPath(const std::string& input, const std::string& name);

// The index file kept beside a LAS file: the path cut at the file name's last '.', + ".ldx".
std::string IndexPath(const std::string& path);

enum class StepResult { Keep, Cancelled, Failed };

// Called for each square in order; leaves in `keep` the points to write (those of the core).
using SquareStep = std::function<StepResult(const Square&, std::vector<OmbrioIO::PointCloud>& keep)>;

struct Options {
    std::string tempName;      // "FILTER.las", "ETPtemple.las"
    bool keepCount = false;    // refuse to replace the input when a point went missing
    bool wholeFile = false;    // one square covering every point
    // The margin the step reads its square with (ReadSquare on the input alone); negative when
    // it does not. With it the squares' reads come from one pass over the input when its
    // points fit the area-read memory budget, instead of square by square through the index.
    double readMargin = -1;
};

struct Outcome {
    enum Kind {
        Rewritten,   // the input now holds the points written
        Empty,       // no point to write: the input is unchanged
        LoadFailed,  // the input could not be opened
        Cancelled,   // the step reported a cancel
        StepFailed,  // the step reported a failure (it tells the user)
        WriteFailed, // a write, the check of the written file or the rename failed
        CountChanged // fewer or more points written than the input holds (keepCount)
    } kind = Rewritten;
    uint64_t written = 0;
    std::string temporary; // the temporary path used
};

// Rewrites `path` by `step` over the tiling of its header extent. The written file's header
// counts what was written (count, returns 1 to 5, extent); every other field, the VLRs
// included, is the input's. `header` receives the input's header as loaded.
Outcome RewriteLasInPlace(const std::string& path, const Options& options, const SquareStep& step,
                          OmbrioIO::PointHeader* header = nullptr);

} // namespace las_rewrite
