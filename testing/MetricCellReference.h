// Reference for the metric cells of a box, computed the plain way through C_GridSeek: for
// every cell, top row first, the points of the index cell that holds the cell's centre.
#pragma once

#include "GridSeek.h"
#include "PointRecords.h"

#include <vector>

namespace ombrio_test {

struct ReferenceCells {
    int cols = 0;
    int rows = 0;
    std::vector<std::vector<int>> ids; // per cell k = row * cols + col, ascending point ids
};

inline ReferenceCells CellsThroughGridSeek(std::vector<OmbrioIO::PointCloud>& pts, double minX,
                                           double maxX, double minY, double maxY, double w,
                                           double h)
{
    ReferenceCells r;
    const double g = (maxX - minX) / w;
    const int n = int(g);
    r.cols = g - n < 0.00001 ? int(g + 0.5) : n + 1;
    const double q = (maxY - minY) / h;
    const int m = int(q);
    r.rows = q - m < 0.0001 ? int(q + 0.5) : m + 1;

    C_GridSeek seek;
    seek.cellSizeX = w;
    seek.cellSizeY = h;
    seek.minX = minX;
    seek.maxX = maxX;
    seek.minY = minY;
    seek.maxY = maxY;
    seek.SetGridIndex(pts);
    for (int i = 0; i < r.rows; ++i) {
        for (int j = 0; j < r.cols; ++j) {
            seek.GetGridPoints(minX + w * (j + 0.5), maxY - h * (i + 0.5));
            r.ids.push_back(seek.resultIds);
        }
    }
    return r;
}

} // namespace ombrio_test
