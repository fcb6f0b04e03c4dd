// Helpers of the canopy raster tests: LAS fixtures, the raster read back, and an independent
// per-cell computation of cover, gap fraction and LAI over the run's grid.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CanopyRasterRun.h"
#include "LasFileWriter.h"
#include "RasterIO.h"

namespace canopy_ref {

struct Raster {
    bool ok = false;
    int width = 0, height = 0;
    double transform[6] = {};
    std::vector<float> values;
    float at(int col, int row) const { return values[size_t(row) * size_t(width) + size_t(col)]; }
};

inline Raster Read(const std::string& path)
{
    Raster r;
    OmbrioIO::CRasterIO io;
    if (!io.LoadFile(path) || !io.ReadBandAsFloats(1, r.values)) return r;
    r.width = io.width;
    r.height = io.height;
    for (int i = 0; i < 6; ++i) r.transform[i] = io.geoTransform[i];
    r.ok = true;
    return r;
}

// The grid of a header extent: trunc(trunc(extent) / cell + 1) along each axis.
inline int CellsAlong(double extent, double cell) { return int(std::trunc(std::trunc(extent) / cell + 1)); }

// Every cell of the run's grid from the points directly. A cell holds the points of its
// half-open area [left, right) x [bottom, top); fewer than 10: no data.
inline std::vector<float> Expected(const std::vector<OmbrioIO::PointCloud>& pts, double minX, double maxY, int W,
                                   int H, double xs, double ys, float hb, float k, CanopyGrid grid)
{
    struct C {
        int all = 0, first = 0, firstAbove = 0, below = 0;
        double angles = 0;
    };
    std::vector<C> cells(size_t(W) * size_t(H));
    for (const auto& p : pts) {
        const int col = int(std::floor((p.x - minX) / xs));
        const int row = int(std::ceil((maxY - p.y) / ys)) - 1;
        if (col < 0 || col >= W || row < 0 || row >= H) continue;
        C& c = cells[size_t(row) * size_t(W) + size_t(col)];
        ++c.all;
        if (p.z < hb) ++c.below;
        if (p.returnNumber == 1) {
            ++c.first;
            if (p.z > hb) ++c.firstAbove;
            c.angles += std::abs(int(p.scanAngleRank)) * 3.14159 / 180;
        }
    }
    std::vector<float> out;
    for (const C& c : cells) {
        if (c.all < 10) {
            out.push_back(kCanopyNoData);
            continue;
        }
        const double gap = double(c.below) / c.all;
        const double cover = c.firstAbove == 0 ? 0 : double(c.firstAbove) / c.first;
        const double lai = cover < 0.001 || gap == 0 ? 0 : -std::cos(c.angles / c.all) * std::log(gap) / k;
        out.push_back(float(grid == CanopyGrid::Cover ? cover : grid == CanopyGrid::GapFraction ? gap : lai));
    }
    return out;
}

// Points of a width x height extent from (x0, y0): per cell of xs x ys a random number of
// points (0 to 2 * mean), each at least 0.02 from the cell's edges, random heights, returns
// and scan angles; the extent's corners are points of their own.
inline std::vector<OmbrioIO::PointCloud> RandomPlot(double x0, double y0, double width, double height, double xs,
                                                    double ys, int mean, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<OmbrioIO::PointCloud> pts;
    pts.push_back(ombrio_test::LasPoint(x0, y0, 0.5));
    pts.push_back(ombrio_test::LasPoint(x0 + width, y0 + height, 0.5));
    const double maxY = y0 + height;
    const int W = CellsAlong(width, xs), H = CellsAlong(height, ys);
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
            const int n = int(u(rng) * 2 * mean);
            for (int i = 0; i < n; ++i) {
                const double x = x0 + col * xs + 0.02 + u(rng) * (xs - 0.04);
                const double y = maxY - (row + 1) * ys + 0.02 + u(rng) * (ys - 0.04);
                if (x >= x0 + width || y <= y0) continue;
                const uint16_t ret = u(rng) < 0.6 ? 1 : 2;
                auto p = ombrio_test::LasPoint(std::round(x * 100) / 100, std::round(y * 100) / 100,
                                               std::round(u(rng) * 2500) / 100, 1, ret, 2);
                p.scanAngleRank = int8_t(int(u(rng) * 41) - 20);
                pts.push_back(p);
            }
        }
    return pts;
}

} // namespace canopy_ref
