#pragma once
// The one limit on raster and grid sizes, and the 64-bit arithmetic that checks it.
#include <cmath>
#include <cstdint>
#include <limits>

namespace GridLimits {

// Largest grid any tool or library creates: 100 million cells.
constexpr int64_t kMaxGridCells = 100000000LL;

// Cells of a cols x rows grid in 64 bits; -1 for a negative size or an overflow.
inline int64_t GridCellCount(int64_t cols, int64_t rows)
{
    if (cols < 0 || rows < 0) return -1;
    if (cols != 0 && rows > std::numeric_limits<int64_t>::max() / cols) return -1;
    return cols * rows;
}

// True when a cols x rows grid is non-empty and within the limit.
inline bool GridWithinLimit(int64_t cols, int64_t rows)
{
    const int64_t cells = GridCellCount(cols, rows);
    return cells > 0 && cells <= kMaxGridCells;
}

// Cells needed to cover `extent` with cells of `cell`, rounded up, in 64 bits;
// -1 when either is not finite, the cell is not positive or the count cannot fit.
inline int64_t GridCellsAlong(double extent, double cell)
{
    if (!std::isfinite(extent) || !std::isfinite(cell) || cell <= 0 || extent < 0) return -1;
    const double n = std::ceil(extent / cell);
    if (!(n < 9.0e18)) return -1;
    return static_cast<int64_t>(n);
}

// The same for grids that take one cell more than whole cells fit (trunc(extent / cell) + 1,
// so a point on the far edge has a cell of its own).
inline int64_t GridCellsAlongInclusive(double extent, double cell)
{
    if (!std::isfinite(extent) || !std::isfinite(cell) || cell <= 0 || extent < 0) return -1;
    const double n = std::trunc(extent / cell) + 1;
    if (!(n < 9.0e18)) return -1;
    return static_cast<int64_t>(n);
}

// Cells of the grid over a width x height extent with cells of cellWidth x cellHeight,
// rounded up along each axis; -1 when it cannot be counted.
inline int64_t GridCells(double width, double height, double cellWidth, double cellHeight)
{
    const int64_t cols = GridCellsAlong(width, cellWidth);
    const int64_t rows = GridCellsAlong(height, cellHeight);
    if (cols < 0 || rows < 0) return -1;
    return GridCellCount(cols, rows);
}

} // namespace GridLimits
