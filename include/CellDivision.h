#pragma once
// The division of a box into metric cells that the canopy metrics and the plot statistics
// share, so that their per-cell values always describe the same points.
//
// Cells are counted from the top-left: row 0 along maxY, column 0 along minX, cell
// k = row * cols + col. A cell holds the points of the index square that holds its centre,
// squares being laid from minX and minY as C_GridSeek lays them: square column
// trunc((x - minX) / cellW) of trunc((maxX - minX) / cellW) + 1, points beyond the box kept
// in the nearest edge square. In a box of whole cells each cell thus holds its own
// half-open area, and a point on maxX or maxY belongs to no cell.
#include "GridLimits.h"

#include <cmath>
#include <cstdint>
#include <vector>

class CellDivision {
public:
    int cols = 0;
    int rows = 0;

    // Lays the cells. False (and no cells) for a cell size that is not positive, a box that
    // is not finite or inverted, or more than GridLimits::kMaxGridCells cells.
    bool Set(double minX, double maxX, double minY, double maxY, double cellW, double cellH)
    {
        cols = rows = 0;
        colOfSquare.clear();
        rowOfSquare.clear();
        sharedRow.clear();
        if (!(cellW > 0) || !(cellH > 0) || !std::isfinite(cellW) || !std::isfinite(cellH))
            return false;
        if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) ||
            !std::isfinite(maxY) || maxX < minX || maxY < minY)
            return false;
        const int64_t c = CountAlong((maxX - minX) / cellW, 0.00001);
        const int64_t r = CountAlong((maxY - minY) / cellH, 0.0001);
        if (c < 0 || r < 0 || GridLimits::GridCellCount(c, r) > GridLimits::kMaxGridCells)
            return false;
        const double sc = std::trunc((maxX - minX) / cellW) + 1;
        const double sr = std::trunc((maxY - minY) / cellH) + 1;
        if (!(sc <= double(GridLimits::kMaxGridCells)) || !(sr <= double(GridLimits::kMaxGridCells)))
            return false;

        x0 = minX;
        y0 = minY;
        w = cellW;
        h = cellH;
        cols = int(c);
        rows = int(r);
        squareCols = int(sc);
        squareRows = int(sr);

        // Squares that hold a centre. Along X every column has its own square; along Y the
        // last two rows can share square 0 when the box is not a whole number of cells
        // high, and then the later row repeats the earlier one.
        colOfSquare.assign(size_t(squareCols), -1);
        for (int j = 0; j < cols; ++j) colOfSquare[size_t(Square(minX + cellW * (j + 0.5), x0, w, squareCols))] = j;
        rowOfSquare.assign(size_t(squareRows), -1);
        sharedRow.resize(size_t(rows));
        for (int i = 0; i < rows; ++i) {
            const int s = Square(maxY - cellH * (i + 0.5), y0, h, squareRows);
            if (rowOfSquare[size_t(s)] < 0) rowOfSquare[size_t(s)] = i;
            sharedRow[size_t(i)] = rowOfSquare[size_t(s)];
        }
        return true;
    }

    int64_t CellCount() const { return int64_t(cols) * rows; }

    // The cell whose points include (x, y), or -1. Where two rows share a square this is
    // the first of them (see SharedRow).
    int CellOf(double x, double y) const
    {
        if (cols == 0 || rows == 0) return -1;
        const int j = colOfSquare[size_t(Square(x, x0, w, squareCols))];
        const int i = rowOfSquare[size_t(Square(y, y0, h, squareRows))];
        if (j < 0 || i < 0) return -1;
        return i * cols + j;
    }

    // The row whose points row i holds: i itself, or an earlier row with the same square.
    int SharedRow(int i) const { return sharedRow[size_t(i)]; }

private:
    double x0 = 0, y0 = 0, w = 1, h = 1;
    int squareCols = 0, squareRows = 0;
    std::vector<int> colOfSquare;
    std::vector<int> rowOfSquare;
    std::vector<int> sharedRow;

    // Cells along one side: a whole number when the quotient exceeds one by less than the
    // tolerance, otherwise the quotient rounded up. -1 when it cannot be counted.
    static int64_t CountAlong(double g, double tolerance)
    {
        if (!(g >= 0) || !(g < 9.0e18)) return -1;
        const double n = std::trunc(g);
        return g - n < tolerance ? int64_t(std::trunc(g + 0.5)) : int64_t(n) + 1;
    }

    // Square of a coordinate: truncated toward zero, kept in the nearest edge square.
    static int Square(double v, double lo, double size, int count)
    {
        const double p = (v - lo) / size;
        if (!(p >= 0)) return 0;
        if (p >= count) return count - 1;
        return int(p);
    }
};
