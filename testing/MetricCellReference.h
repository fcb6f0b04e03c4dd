// Reference for the metric cells of a box, computed the plain way through C_GridSeek: for
// every cell, top row first, the points of the index cell that holds the cell's centre.
#pragma once

#include "GridSeek.h"
#include "PointRecords.h"

#include <random>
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

struct MetricBox {
    const char* name;
    double minX, maxX, minY, maxY, w, h;
};

// Boxes that meet the division's edge cases, with square cells of `cell`.
inline std::vector<MetricBox> EdgeCaseBoxes(double cell)
{
    const double x = 684700, y = 5017000;
    return {{"whole cells", x, x + 3 * cell, y, y + 2 * cell, cell, cell},
            {"half cells over", x, x + 2.5 * cell, y, y + 2.5 * cell, cell, cell},
            {"rows sharing a square", x, x + 2.3 * cell, y, y + 2.3 * cell, cell, cell},
            {"smaller than one cell", x, x + 0.4 * cell, y, y + 0.3 * cell, cell, cell},
            {"tolerance across", x, x + 4 * cell + 1e-6 * cell, y, y + 2 * cell, cell, cell},
            {"rectangular cells", 0, 45, 0, 31, 15, 10}};
}

// `count` random points over the box with random heights (some below ground), returns,
// scan angles and intensities, then points on every inner cell edge, on maxX and maxY, on the
// corners and just beyond the box.
inline std::vector<OmbrioIO::PointCloud> PointsWithEdges(const MetricBox& b, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(b.minX, b.maxX), uy(b.minY, b.maxY), uz(-0.5, 30);
    std::uniform_int_distribution<int> ret(1, 3), angle(-30, 30), intensity(0, 2000);
    std::vector<OmbrioIO::PointCloud> pts;
    auto add = [&](double x, double y) {
        OmbrioIO::PointCloud p;
        p.x = x;
        p.y = y;
        p.z = uz(rng);
        p.returnNumber = uint16_t(ret(rng));
        p.scanAngleRank = int8_t(angle(rng));
        p.intensity = uint16_t(intensity(rng));
        pts.push_back(p);
    };
    for (int i = 0; i < count; ++i) add(ux(rng), uy(rng));
    for (double x = b.minX; x <= b.maxX + 1e-9; x += b.w)
        for (int i = 0; i < 20; ++i) add(x, uy(rng));
    for (double y = b.maxY; y >= b.minY - 1e-9; y -= b.h)
        for (int i = 0; i < 20; ++i) add(ux(rng), y);
    for (int i = 0; i < 20; ++i) add(b.maxX, uy(rng)), add(ux(rng), b.maxY);
    add(b.maxX, b.maxY), add(b.maxX, b.minY), add(b.minX, b.maxY);
    add(b.minX - 0.5, b.minY - 0.5), add(b.maxX + 0.5, (b.minY + b.maxY) / 2);
    return pts;
}

} // namespace ombrio_test
