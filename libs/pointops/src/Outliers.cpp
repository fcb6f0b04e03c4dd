// Removal of isolated points and of height outliers.
#include "PointOps.h"

#include "GridSeek.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using OmbrioIO::PointCloud;

namespace {

constexpr double kCellSize = 2.0;
constexpr double kPlanarRadius = 1.0;
constexpr double kSpatialRadius = 1.5;

// Keeps the points whose flag is false, in order, in one pass.
template <class T>
void Compact(std::vector<T>& v, const std::vector<char>& drop)
{
    size_t w = 0;
    for (size_t r = 0; r < v.size(); ++r)
        if (!drop[r]) {
            if (w != r) v[w] = std::move(v[r]);
            ++w;
        }
    v.resize(w);
}

// Orders by z; a z that is not a number sorts last, so the order stays strict and weak.
bool ZLess(const PointCloud& a, const PointCloud& b)
{
    if (std::isnan(a.z)) return false;
    return std::isnan(b.z) || a.z < b.z;
}

double MedianOfSorted(const std::vector<double>& v)
{
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int C_PointOps::ErroPoints(std::vector<PointCloud>& pts, CProcessBase* progress, double minX, double minY,
                           double maxX, double maxY)
{
    if (pts.empty()) return 9;

    // The box must enclose the points; widening it to them keeps every point in its own
    // cell, and a 3 x 3 block of 2 m cells holds every planar neighbour below 1 m whatever
    // the grid's origin.
    for (const PointCloud& p : pts) {
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    C_GridSeek grid;
    grid.cellSizeX = kCellSize;
    grid.cellSizeY = kCellSize;
    grid.minX = minX;
    grid.minY = minY;
    grid.maxX = maxX;
    grid.maxY = maxY;
    if (!grid.SetGridIndex(pts)) {
        std::cout << "Outlier removal: the grid over the block cannot be built" << std::endl;
        return 1;
    }

    // Each cell's ids sorted by z: a neighbour more than 1.5 away in z is more than 1.5 away
    // in space, so only a z window of each cell needs the distance tests. A z that is not a
    // number sorts last and is always tested (it never fails the spatial test).
    const int cols = grid.colCount;
    const int rows = grid.rowCount;
    const size_t cellCount = grid.cells.size();
    auto zOf = [&pts](int id) { return pts[size_t(id)].z; };
    std::vector<size_t> first(cellCount + 1, 0);
    std::vector<int> nanFrom(cellCount, 0);
    for (size_t k = 0; k < cellCount; ++k) {
        std::vector<int>& ids = grid.cells[k];
        std::sort(ids.begin(), ids.end(), [&](int a, int b) {
            if (std::isnan(zOf(a))) return false;
            return std::isnan(zOf(b)) || zOf(a) < zOf(b);
        });
        int m = int(ids.size());
        while (m > 0 && std::isnan(zOf(ids[size_t(m - 1)]))) --m;
        nanFrom[k] = m;
        first[k + 1] = first[k] + ids.size();
    }
    // The coordinates of every cell side by side in that order, so that the windows are
    // searched in contiguous memory.
    std::vector<double> xs(pts.size()), ys(pts.size()), zs(pts.size());
    for (size_t k = 0; k < cellCount; ++k)
        for (size_t j = 0; j < grid.cells[k].size(); ++j) {
            const PointCloud& q = pts[size_t(grid.cells[k][j])];
            xs[first[k] + j] = q.x;
            ys[first[k] + j] = q.y;
            zs[first[k] + j] = q.z;
        }

    // True when q lies below 1.0 from p in plan and within 1.5 in space. The square root is
    // correctly rounded, so for these two radii sqrt(s) < 1 exactly when s < 1, and
    // sqrt(s) > 1.5 exactly when s > 2.25: the squares decide as the distances would.
    static_assert(kPlanarRadius == 1.0 && kSpatialRadius == 1.5, "the squared limits below");
    auto near = [&](const PointCloud& p, size_t q) {
        const double dx = p.x - xs[q];
        const double dy = p.y - ys[q];
        const double planar = dx * dx + dy * dy;
        if (!(planar < 1.0)) return false;
        const double dz = p.z - zs[q];
        return !(dx * dx + dy * dy + dz * dz > 2.25);
    };
    // Wider than 1.5 by more than the rounding of the differences.
    auto margin = [](double z) { return kSpatialRadius + 1e-6 + std::fabs(z) * 1e-12; };

    // Neighbours of p among the ids of cell k, counted up to `enough`. `self` is p's position
    // in its own cell (the scan then starts there and goes both ways), or -1.
    auto countInCell = [&](size_t k, const PointCloud& p, int enough, long self) {
        const size_t begin = first[k], end = first[k + 1], nan = first[k] + size_t(nanFrom[k]);
        int found = 0;
        if (std::isnan(p.z)) {
            for (size_t q = begin; q < end && found < enough; ++q) found += near(p, q);
            return found;
        }
        const double lo = p.z - margin(p.z), hi = p.z + margin(p.z);
        const size_t at = self >= 0 ? begin + size_t(self) : end;
        if (at < nan) {
            found += near(p, at);
            for (size_t q = at + 1; q < nan && found < enough && !(zs[q] > hi); ++q) found += near(p, q);
            for (size_t q = at; q > begin && found < enough && !(zs[q - 1] < lo); --q) found += near(p, q - 1);
        } else {
            size_t q = size_t(std::lower_bound(zs.data() + begin, zs.data() + nan, lo) - zs.data());
            for (; q < nan && found < enough && !(zs[q] > hi); ++q) found += near(p, q);
        }
        for (size_t q = nan; q < end && found < enough; ++q)
            if (q != at) found += near(p, q);
        return found;
    };

    std::vector<char> drop(pts.size(), 0);
    for (int col = 0; col < cols; ++col) {
        for (int row = 0; row < rows; ++row) {
            const size_t own = size_t(col) * size_t(rows) + size_t(row);
            const std::vector<int>& ids = grid.cells[own];
            for (size_t a = 0; a < ids.size(); ++a) {
                const PointCloud& p = pts[size_t(ids[a])];
                // The point itself counts; one neighbour more keeps it. Its own cell first.
                int count = countInCell(own, p, 2, long(a));
                for (int c = std::max(col - 1, 0); c <= std::min(col + 1, cols - 1) && count < 2; ++c)
                    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1) && count < 2; ++r) {
                        const size_t k = size_t(c) * size_t(rows) + size_t(r);
                        if (k != own) count += countInCell(k, p, 2 - count, -1);
                    }
                if (count < 2) {
                    drop[size_t(ids[a])] = 1;
                } else if (!progress->StepIt()) {
                    return 1;
                }
            }
        }
    }
    Compact(pts, drop);
    return 9;
}

int C_PointOps::MAD(std::vector<PointCloud>& pts, CProcessBase* progress)
{
    if (pts.empty()) return 9;
    std::stable_sort(pts.begin(), pts.end(), ZLess);

    const size_t n = pts.size();
    std::vector<double> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = pts[i].z;
    const double median = MedianOfSorted(z);

    double fraction = 0.05;
    std::vector<double> deviation(n);
    for (size_t i = 0; i < n; ++i) {
        fraction += 0.31 / double(n);
        if (!progress->SetPos(fraction)) return 1;
        deviation[i] = std::fabs(pts[i].z - median);
    }
    std::vector<double> sorted(deviation);
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
    const double threshold = 3.5 * MedianOfSorted(sorted);

    // The removal walk: each step's share is taken over the points that remain.
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        const size_t remaining = n - (r - w);
        fraction += 0.31 / double(remaining);
        if (!progress->SetPos(fraction)) {
            // Keep the points not yet walked after those kept so far.
            for (size_t k = r; k < n; ++k, ++w) pts[w] = pts[k];
            pts.resize(w);
            return 1;
        }
        if (deviation[r] > threshold) continue;
        if (w != r) pts[w] = pts[r];
        ++w;
    }
    pts.resize(w);
    return 9;
}
