// Removal of isolated points and of height outliers.
#include "PointOps.h"

#include "GridLimits.h"
#include "HugePages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <type_traits>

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


// Column (row) of a coordinate in the grid: truncation toward zero, points beyond the box
// (and NaN) in the nearest edge cell.
int CellIndex(double v, double lo, int count)
{
    const double p = (v - lo) / kCellSize;
    if (!(p >= 0)) return 0;
    if (p >= count) return count - 1;
    return int(p);
}

// A point's coordinates and position, stored cell by cell.
struct Member {
    double z, x, y;
    int id;
};

// A buffer of trivially copyable records that is not zeroed; a large one is advised to use
// huge pages, so filling it costs a few page faults instead of one per 4 KB page.
template <class T>
class Scratch {
public:
    explicit Scratch(size_t n)
    {
        static_assert(std::is_trivially_copyable<T>::value, "raw storage");
        const size_t bytes = std::max<size_t>(n, 1) * sizeof(T);
        if (bytes >= HugePages::kSize * 4) {
            void* p = nullptr;
            if (posix_memalign(&p, HugePages::kSize, bytes) != 0) throw std::bad_alloc();
            HugePages::Advise(p, bytes);
            data_ = static_cast<T*>(p);
        } else {
            data_ = static_cast<T*>(std::malloc(bytes));
            if (!data_) throw std::bad_alloc();
        }
    }
    ~Scratch() { std::free(data_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](size_t k) { return data_[k]; }
    const T& operator[](size_t k) const { return data_[k]; }
    T* data() { return data_; }

private:
    T* data_ = nullptr;
};

// ErroPoints' search over a grid of cols x rows 2 m cells from (minX, minY). The points are
// copied cell by cell, each cell ordered by z: a neighbour more than 1.5 away in z is more
// than 1.5 away in space, so only a z window of each cell needs the distance tests, and the
// windows are searched in contiguous memory. A z that is not a number sorts last and is
// always tested (it never fails the spatial test).
int RemoveIsolated(std::vector<PointCloud>& pts, CProcessBase* progress, double minX, double minY, int cols,
                   int rows)
{
    const size_t n = pts.size();
    const size_t cellCount = size_t(cols) * size_t(rows);
    // Cells column by column, as the grid index numbers them.
    Scratch<uint32_t> cellOf(n);
    std::vector<uint32_t> first(cellCount + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = uint32_t(CellIndex(pts[i].x, minX, cols)) * uint32_t(rows) + uint32_t(CellIndex(pts[i].y, minY, rows));
        cellOf[i] = k;
        ++first[k + 1];
    }
    for (size_t k = 0; k < cellCount; ++k) first[k + 1] += first[k];
    // Filled at first[k] onwards, which leaves first[k] at the cell's end; shifted back after.
    Scratch<Member> members(n);
    for (size_t i = 0; i < n; ++i) {
        const PointCloud& p = pts[i];
        members[first[cellOf[i]]++] = Member{p.z, p.x, p.y, int(i)};
    }
    for (size_t k = cellCount; k > 0; --k) first[k] = first[k - 1];
    first[0] = 0;

    std::vector<uint32_t> nanFrom(cellCount);
    for (size_t k = 0; k < cellCount; ++k) {
        Member* b = members.data() + first[k];
        Member* e = members.data() + first[k + 1];
        std::sort(b, e, [](const Member& a, const Member& c) {
            if (std::isnan(a.z)) return false;
            return std::isnan(c.z) || a.z < c.z;
        });
        while (e > b && std::isnan(e[-1].z)) --e;
        nanFrom[k] = uint32_t(e - members.data());
    }

    // True when q lies below 1.0 from p in plan and within 1.5 in space. The square root is
    // correctly rounded, so for these two radii sqrt(s) < 1 exactly when s < 1, and
    // sqrt(s) > 1.5 exactly when s > 2.25: the squares decide as the distances would.
    static_assert(kPlanarRadius == 1.0 && kSpatialRadius == 1.5, "the squared limits below");
    auto near = [&](const Member& p, size_t q) {
        const Member& m = members[q];
        const double dx = p.x - m.x;
        const double dy = p.y - m.y;
        const double planar = dx * dx + dy * dy;
        if (!(planar < 1.0)) return false;
        const double dz = p.z - m.z;
        return !(dx * dx + dy * dy + dz * dz > 2.25);
    };
    // Wider than 1.5 by more than the rounding of the differences.
    auto margin = [](double z) { return kSpatialRadius + 1e-6 + std::fabs(z) * 1e-12; };

    // Neighbours of p among the points of cell k, counted up to `enough`. `at` is p's own
    // place when k is its cell (the scan then starts there and goes both ways), else none.
    constexpr size_t kNone = SIZE_MAX;
    auto countInCell = [&](size_t k, const Member& p, int enough, size_t at) {
        const size_t begin = first[k], end = first[k + 1], nan = nanFrom[k];
        int found = 0;
        if (std::isnan(p.z)) {
            for (size_t q = begin; q < end && found < enough; ++q) found += near(p, q);
            return found;
        }
        const double lo = p.z - margin(p.z), hi = p.z + margin(p.z);
        if (at < nan) {
            found += near(p, at);
            for (size_t q = at + 1; q < nan && found < enough && !(members[q].z > hi); ++q) found += near(p, q);
            for (size_t q = at; q > begin && found < enough && !(members[q - 1].z < lo); --q) found += near(p, q - 1);
        } else {
            size_t q = size_t(std::partition_point(members.data() + begin, members.data() + nan,
                                                   [lo](const Member& m) { return m.z < lo; }) -
                              members.data());
            for (; q < nan && found < enough && !(members[q].z > hi); ++q) found += near(p, q);
        }
        for (size_t q = nan; q < end && found < enough; ++q)
            if (q != at) found += near(p, q);
        return found;
    };

    std::vector<char> drop(n, 0);
    for (int col = 0; col < cols; ++col) {
        for (int row = 0; row < rows; ++row) {
            const size_t own = size_t(col) * size_t(rows) + size_t(row);
            for (size_t a = first[own]; a < first[own + 1]; ++a) {
                const Member p = members[a];
                // The point itself counts; one neighbour more keeps it. Its own cell first.
                int count = countInCell(own, p, 2, a);
                for (int c = std::max(col - 1, 0); c <= std::min(col + 1, cols - 1) && count < 2; ++c)
                    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1) && count < 2; ++r) {
                        const size_t k = size_t(c) * size_t(rows) + size_t(r);
                        if (k != own) count += countInCell(k, p, 2 - count, kNone);
                    }
                if (count < 2) {
                    drop[size_t(p.id)] = 1;
                } else if (!progress->StepIt()) {
                    return 1;
                }
            }
        }
    }
    Compact(pts, drop);
    return 9;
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
    const int64_t cols64 = GridLimits::GridCellsAlongInclusive(maxX - minX, kCellSize);
    const int64_t rows64 = GridLimits::GridCellsAlongInclusive(maxY - minY, kCellSize);
    if (!std::isfinite(minX) || !std::isfinite(minY) || maxX < minX || maxY < minY ||
        pts.size() > size_t(INT_MAX) || !GridLimits::GridWithinLimit(cols64, rows64)) {
        std::cout << "Outlier removal: the grid over the block cannot be built" << std::endl;
        return 1;
    }
    try {
        return RemoveIsolated(pts, progress, minX, minY, int(cols64), int(rows64));
    } catch (const std::bad_alloc&) {
        std::cout << "Outlier removal: the grid over the block cannot be built" << std::endl;
        return 1;
    }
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
