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

    const int cols = grid.colCount;
    const int rows = grid.rowCount;
    std::vector<char> drop(pts.size(), 0);
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointCloud& p = pts[i];
        // The count of the planar neighbours (the point included) less those too far in space;
        // two are enough, so the search stops there.
        int count = 0;
        const int cell = grid.GetPointAddress(&pts[i]);
        const int col = cell / rows;
        const int row = cell % rows;
        for (int c = std::max(col - 1, 0); c <= std::min(col + 1, cols - 1) && count < 2; ++c) {
            for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1) && count < 2; ++r) {
                for (int id : grid.cells[size_t(c) * size_t(rows) + size_t(r)]) {
                    const PointCloud& q = pts[size_t(id)];
                    const double dx = p.x - q.x;
                    const double dy = p.y - q.y;
                    if (!(std::sqrt(dx * dx + dy * dy) < kPlanarRadius)) continue;
                    const double dz = p.z - q.z;
                    if (std::sqrt(dx * dx + dy * dy + dz * dz) > kSpatialRadius) continue;
                    if (++count >= 2) break;
                }
            }
        }
        if (count < 2) {
            drop[i] = 1;
        } else if (!progress->StepIt()) {
            return 1;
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
