// Test helper: forest on steep terrain made from a real forest file, and how close a ground
// filter's ground comes to the terrain it was laid on.
// - A steep plot: the file's points in a window, each at its height above a TIN of the file's
//   ground class, laid over a plane rising or falling to the east; its classes are the file's.
// - A tile of copies of such a plot, every other copy mirrored (across x in odd columns, across
//   y in odd rows) so that the terrain runs on across the seams; each point's GPS time is its
//   index in the tile, so that a tool's output can be put back in the tile's order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "PointRecords.h"
#include "ReferenceTin.h"
#include "Scores.h"

namespace groundfilter_test {

// The true terrain of a steep plot, or of a tile of its copies: the plane z0 + rise * (x - originX)
// on which the source's ground class lies, folded at the seams of a tile's mirrored columns. A TIN
// of the ground class strays from it where its hull spans a ridge or a valley at the data's edge.
struct SteepTerrain {
    double originX = 0, z0 = 0, rise = 0;
    double tileX0 = 0, width = 0; // width 0: a single plot
    double shift = 0;             // the copies' first point's x over originX
    double At(double x, double /*y*/) const
    {
        double along = x - originX;
        if (width > 0) {
            const double local = x - tileX0;
            const double column = std::max(0.0, std::floor(local / width));
            const double inside = local - column * width;
            along = (std::fmod(column, 2.0) != 0 ? width - inside : inside) + shift;
        }
        return z0 + rise * along;
    }
};

struct SteepPlot {
    std::vector<OmbrioIO::PointCloud> points; // the reference classes
    double width = 0, depth = 0;
    SteepTerrain terrain;
};

// The points of `source` with wx0 <= x < wx0 + width and wy0 <= y < wy0 + depth that lie over
// the TIN of its ground class, moved to start at (x0, y0), at their height above that TIN over
// the plane z0 + tan(slopeDeg) * (x - x0) (a negative slope falls to the east). Towards the east the canopy closes: of the ground
// points, a share falling from 1 at the west edge to `eastGroundShare` at the east edge is kept
// (an even spread, the same on every call).
inline SteepPlot MakeSteepPlot(const std::vector<OmbrioIO::PointCloud>& source, double wx0, double wy0, double width,
                               double depth, double slopeDeg, double x0, double y0, double z0,
                               double eastGroundShare = 1.0)
{
    std::vector<std::pair<double, double>> xy;
    std::vector<double> z;
    for (const OmbrioIO::PointCloud& p : source)
        if (p.classification == 2) {
            xy.emplace_back(p.x, p.y);
            z.push_back(p.z);
        }
    SteepPlot plot;
    plot.width = width;
    plot.depth = depth;
    plot.terrain.originX = x0;
    plot.terrain.z0 = z0;
    plot.terrain.rise = std::tan(slopeDeg * 3.14159265358979323846 / 180.0);
    if (xy.empty()) return plot;
    const ReferenceTin ground(xy, z, wx0, wy0);
    const double rise = plot.terrain.rise;
    long long grounds = 0;
    for (const OmbrioIO::PointCloud& p : source) {
        const double lx = p.x - wx0, ly = p.y - wy0;
        if (!(lx >= 0 && lx < width && ly >= 0 && ly < depth)) continue;
        if (p.classification == 2) {
            const double share = 1.0 - (1.0 - eastGroundShare) * lx / width;
            const double spread = std::fmod(0.6180339887498949 * static_cast<double>(++grounds), 1.0);
            if (spread >= share) continue;
        }
        const double h = p.z - ground.HeightAt(p.x, p.y);
        if (!std::isfinite(h)) continue;
        OmbrioIO::PointCloud q = p;
        q.x = x0 + lx;
        q.y = y0 + ly;
        q.z = z0 + rise * lx + h;
        plot.points.push_back(q);
    }
    return plot;
}

// The steep plot of the tests and the tuning program, from the points of las/bcts_1.las: 82 x 83 m
// of its forest (canopy to every edge, its ground class thinned to a fifth towards the east) on
// terrain rising 19 degrees to the east.
inline SteepPlot BctsSteepPlot(const std::vector<OmbrioIO::PointCloud>& bcts)
{
    if (bcts.empty()) return {};
    double minX = bcts[0].x, minY = bcts[0].y;
    for (const OmbrioIO::PointCloud& p : bcts) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    return MakeSteepPlot(bcts, minX + 50, minY + 80, 82, 83, 19.0, 500000, 5000000, 1200, 0.2);
}

// The valley plot of the tests and the tuning program, from the points of las/bcts_1.las: the same
// 82 x 83 m of its forest on terrain falling 30 degrees to the east, towards the edge where its
// canopy closes. Two copies of it side by side, the second mirrored (MirroredTile(plot, 2, 1, ...)),
// meet there in a V-shaped valley under closed canopy.
inline SteepPlot BctsValleyPlot(const std::vector<OmbrioIO::PointCloud>& bcts)
{
    if (bcts.empty()) return {};
    double minX = bcts[0].x, minY = bcts[0].y;
    for (const OmbrioIO::PointCloud& p : bcts) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    return MakeSteepPlot(bcts, minX + 50, minY + 80, 82, 83, -30.0, 500000, 5000000, 1200, 0.2);
}

// The GridSizes at which the steep-forest checks run.
constexpr double kCheckedGridSizes[] = {5, 6, 8, 10, 12, 20, 30};

// columns x rows copies of the plot from (x0, y0), every other one mirrored.
inline std::vector<OmbrioIO::PointCloud> MirroredTile(const SteepPlot& plot, int columns, int rows, double x0, double y0)
{
    double px0 = std::numeric_limits<double>::infinity(), py0 = px0;
    for (const OmbrioIO::PointCloud& p : plot.points) {
        px0 = std::min(px0, p.x);
        py0 = std::min(py0, p.y);
    }
    std::vector<OmbrioIO::PointCloud> tile;
    tile.reserve(plot.points.size() * static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            for (const OmbrioIO::PointCloud& p : plot.points) {
                const double lx = p.x - px0, ly = p.y - py0;
                OmbrioIO::PointCloud q = p;
                q.x = x0 + c * plot.width + (c % 2 ? plot.width - lx : lx);
                q.y = y0 + r * plot.depth + (r % 2 ? plot.depth - ly : ly);
                q.gpsTime = static_cast<double>(tile.size());
                tile.push_back(q);
            }
    return tile;
}

// The true terrain of MirroredTile(plot, ..., x0, ...).
inline SteepTerrain MirroredTileTerrain(const SteepPlot& plot, double x0)
{
    double px0 = std::numeric_limits<double>::infinity();
    for (const OmbrioIO::PointCloud& p : plot.points) px0 = std::min(px0, p.x);
    SteepTerrain t = plot.terrain;
    t.tileX0 = x0;
    t.width = plot.width;
    t.shift = plot.points.empty() ? 0 : px0 - plot.terrain.originX;
    return t;
}

// A tool's output in the tile's order (by GPS time); empty when a point is missing or repeated.
inline std::vector<OmbrioIO::PointCloud> InTileOrder(const std::vector<OmbrioIO::PointCloud>& output)
{
    std::vector<OmbrioIO::PointCloud> ordered(output.size());
    std::vector<char> seen(output.size(), 0);
    for (const OmbrioIO::PointCloud& p : output) {
        const double k = p.gpsTime;
        if (!(k >= 0 && k < static_cast<double>(output.size())) || seen[static_cast<size_t>(k)]) return {};
        seen[static_cast<size_t>(k)] = 1;
        ordered[static_cast<size_t>(k)] = p;
    }
    return ordered;
}

// How a filter's ground (class 2 of `filtered`, in the order of `reference`) compares with the
// true terrain, and its classes with the reference ground class.
struct GroundCheck {
    long long high = 0;   // points classed ground more than 2 m above the terrain
    double worst = 0;     // the largest height above it of a point classed ground
    double rmse = 0;      // of a TIN of the ground found against the terrain, at 1 m cell centres
    double worstCell = 0; // the largest difference of the two at a cell centre
    Scores scores;
};

inline GroundCheck CheckGround(const std::vector<OmbrioIO::PointCloud>& reference,
                               const std::vector<OmbrioIO::PointCloud>& filtered, const SteepTerrain& terrain)
{
    GroundCheck check;
    if (reference.empty() || filtered.size() != reference.size()) return check;
    check.scores = Score(reference, filtered);
    double x0 = reference[0].x, x1 = x0, y0 = reference[0].y, y1 = y0;
    std::vector<std::pair<double, double>> gotXy;
    std::vector<double> gotZ;
    for (size_t i = 0; i < reference.size(); ++i) {
        const OmbrioIO::PointCloud& p = reference[i];
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
        if (filtered[i].classification == 2) {
            gotXy.emplace_back(filtered[i].x, filtered[i].y);
            gotZ.push_back(filtered[i].z);
        }
    }
    const ReferenceTin got(gotXy, gotZ, x0, y0);
    for (size_t k = 0; k < gotXy.size(); ++k) {
        const double above = gotZ[k] - terrain.At(gotXy[k].first, gotXy[k].second);
        check.worst = std::max(check.worst, above);
        check.high += above > 2.0;
    }
    double sum = 0;
    long long cells = 0;
    for (double y = std::floor(y0) + 0.5; y < y1; y += 1.0)
        for (double x = std::floor(x0) + 0.5; x < x1; x += 1.0) {
            const double d = got.HeightAt(x, y) - terrain.At(x, y);
            if (!std::isfinite(d)) continue;
            sum += d * d;
            ++cells;
            check.worstCell = std::max(check.worstCell, std::fabs(d));
        }
    check.rmse = cells ? std::sqrt(sum / static_cast<double>(cells)) : 0;
    return check;
}

// One line of a check: "N points > 2 m above the ground (worst W m), DEM RMSE R m (worst cell C m), kappa K".
inline std::string Summary(const GroundCheck& c)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "%5lld points > 2 m above the ground (worst %5.2f m), DEM RMSE %.3f m (worst cell %5.2f m), kappa %.4f",
                  c.high, c.worst, c.rmse, c.worstCell, c.scores.Kappa());
    return line;
}

} // namespace groundfilter_test
