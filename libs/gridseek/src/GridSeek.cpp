/*
 * Builds and queries two independent spatial indexes over the caller's points: a 2D grid whose
 * cells list point indices, and a PCL octree over a float copy of the points. SetGridIndex files
 * points using the box and cell sizes already set on the object, and the grid lookups read those
 * cells. For the octree, Transform must fill the cloud before SetOctreeIndex builds the tree, and
 * searches shift queries by the origin saved at that build. Lookups without an output vector
 * overwrite the shared resultIds. A search that finds nothing still returns true; false means a
 * build or fill was refused or failed.
 */
#include "GridSeek.h"

#include "GridLimits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace {

using Cloud = pcl::PointCloud<pcl::PointXYZ>;
using Octree = pcl::octree::OctreePointCloudSearch<pcl::PointXYZ>;

// PCL keys are 32-bit and it sizes its root by 1 << depth: keep the depth well below that.
constexpr double kMaxVoxelsPerAxis = double(1 << 30);

// Column (row) SetGridIndex files a coordinate under: truncation toward zero, with points
// beyond the box (and NaN) kept in the nearest edge cell so that none is lost.
int FiledIndex(double v, double lo, double size, int count)
{
    const double p = (v - lo) / size;
    // Written as a negated test so that NaN also lands in cell 0.
    if (!(p >= 0)) return 0;
    // Compared as a double, because converting an out-of-range value to int is undefined. With lo
    // 0, size 2 and count 6, v = 10 gives 5 and v = 100 is held at 5.
    if (p >= count) return count - 1;
    return int(p);
}

// Column (row) of a query coordinate, or -1 when it lies in no cell of the grid.
int QueryIndex(double v, double lo, double size, int count)
{
    const double p = (v - lo) / size;
    // Anything less than one cell below lo truncates to index 0, as in FiledIndex: -0.5 with size
    // 2 gives -0.25, hence 0. Farther out the two differ, since a query is refused where a point
    // is clamped.
    if (!(p > -1.0) || !(p < count)) return -1;
    return int(p);
}

bool GridBuilt(const C_GridSeek& g)
{
    // Every grid lookup depends on this check. The product is taken in 64 bits so that it cannot
    // wrap before the comparison.
    return g.colCount > 0 && g.rowCount > 0 &&
           int64_t(g.colCount) * g.rowCount == int64_t(g.cells.size());
}

// The unnamed pointer is never read; its type alone picks the overload, which lets BuildGrid make
// centres for either record type.
OmbrioIO::PointCloud MakeCentre(double x, double y, const OmbrioIO::PointCloud*)
{
    OmbrioIO::PointCloud c;
    c.x = x;
    c.y = y;
    return c;
}

OmbrioIO::XYZ MakeCentre(double x, double y, const OmbrioIO::XYZ*)
{
    OmbrioIO::XYZ c;
    c.x = x;
    c.y = y;
    return c;
}

template <class Record>
bool BuildGrid(C_GridSeek& g, const std::vector<Record>& points, std::vector<Record>& centres)
{
    // Old state goes first, so a refused build leaves no grid behind. Both centre lists are
    // cleared because the previous build may have used the other record type.
    g.cells.clear();
    g.cellCentres.clear();
    g.cellCentresXYZ.clear();
    g.colCount = 0;
    g.rowCount = 0;

    const bool finite = std::isfinite(g.minX) && std::isfinite(g.maxX) &&
                        std::isfinite(g.minY) && std::isfinite(g.maxY);
    // The !(size > 0) form rejects NaN as well as zero and negative sizes. A box of zero width
    // passes and gives a single column.
    if (!finite || !(g.cellSizeX > 0) || !(g.cellSizeY > 0) || !std::isfinite(g.cellSizeX) ||
        !std::isfinite(g.cellSizeY) || g.maxX < g.minX || g.maxY < g.minY)
        return false;
    // Point indices are stored as int.
    if (points.size() > size_t(INT_MAX)) return false;

    const int64_t cols = GridLimits::GridCellsAlongInclusive(g.maxX - g.minX, g.cellSizeX);
    const int64_t rows = GridLimits::GridCellsAlongInclusive(g.maxY - g.minY, g.cellSizeY);
    // Each cell costs a list and a centre record.
    if (!GridLimits::GridWithinLimit(cols, rows)) return false;
    // Narrowing is done only after the limit check has bounded both counts.
    const int colCount = int(cols);
    const int rowCount = int(rows);
    const size_t cellCount = size_t(colCount) * size_t(rowCount);

    try {
        // The first pass notes each point's cell and counts the cells, so each list below can
        // reserve its exact length once.
        std::vector<int> cellOf(points.size());
        std::vector<int> counts(cellCount, 0);
        for (size_t i = 0; i < points.size(); ++i) {
            const int col = FiledIndex(points[i].x, g.minX, g.cellSizeX, colCount);
            const int row = FiledIndex(points[i].y, g.minY, g.cellSizeY, rowCount);
            // Cells are numbered column by column: with 3 rows, column 2, row 1 is cell 7. Every
            // lookup must use this same formula.
            cellOf[i] = col * rowCount + row;
            ++counts[cellOf[i]];
        }

        g.cells.resize(cellCount);
        centres.reserve(cellCount);
        for (size_t k = 0; k < cellCount; ++k) {
            g.cells[k].reserve(counts[k]);
            const int col = int(k / rowCount);
            const int row = int(k % rowCount);
            // The last centre may lie beyond the box: for 0 to 10 with cells of 2, column 5 is
            // centred at 5 * 2 + 1 = 11.
            centres.push_back(MakeCentre(col * g.cellSizeX + g.cellSizeX * 0.5 + g.minX,
                                         row * g.cellSizeY + g.cellSizeY * 0.5 + g.minY,
                                         static_cast<const Record*>(nullptr)));
        }
        // Filing in input order keeps the ids within each cell ascending.
        for (size_t i = 0; i < points.size(); ++i) g.cells[cellOf[i]].push_back(int(i));
    } catch (const std::bad_alloc&) {
        g.cells.clear();
        g.cells.shrink_to_fit();
        centres.clear();
        centres.shrink_to_fit();
        return false;
    }
    // Set last, so GridBuilt stays false until the cells and centres are complete.
    g.colCount = colCount;
    g.rowCount = rowCount;
    return true;
}

template <class Record>
bool EightNeighbour(C_GridSeek& g, bool filter, const std::vector<Record>& points, double x,
                    double y, double radius)
{
    g.resultIds.clear();
    if (!GridBuilt(g)) return true;
    const double p = (x - g.minX) / g.cellSizeX;
    const double q = (y - g.minY) / g.cellSizeY;
    // Far outside the grid (or NaN): no cell can be near.
    if (!(std::fabs(p) < 1e9) || !(std::fabs(q) < 1e9)) return true;
    // For p >= 0 this is plain truncation. Negative cells move one nearer to the grid: -1.3
    // becomes -1, then -0.5, then 0, and -2.3 becomes -1.
    const int64_t u = int64_t(std::trunc(std::trunc(p) + 0.5));
    const int64_t v = int64_t(std::trunc(std::trunc(q) + 0.5));

    // Own cell first, then the rest of its column, then the left and right columns. Results keep
    // this order and are not sorted by distance.
    static const int offsets[9][2] = {{0, 0},  {0, -1}, {0, 1},  {-1, -1}, {-1, 0},
                                      {-1, 1}, {1, -1}, {1, 0},  {1, 1}};
    for (const auto& o : offsets) {
        const int64_t c = u + o[0];
        const int64_t r = v + o[1];
        // A query just off the grid still reaches the edge cells: with 3 columns, u = 3 skips
        // columns 3 and 4 but visits column 2.
        if (c < 0 || c >= g.colCount || r < 0 || r >= g.rowCount) continue;
        const std::vector<int>& ids = g.cells[size_t(c * g.rowCount + r)];
        if (!filter) {
            g.resultIds.insert(g.resultIds.end(), ids.begin(), ids.end());
            continue;
        }
        for (int id : ids) {
            // The ids belong to the vector that was indexed, and the one passed now may be
            // shorter.
            if (size_t(id) >= points.size()) continue;
            const double dx = x - points[id].x;
            const double dy = y - points[id].y;
            // Distance is horizontal and the limit strict. The radius only trims the 3 by 3 block;
            // a large one does not widen the search.
            if (std::sqrt(dx * dx + dy * dy) < radius) g.resultIds.push_back(id);
        }
    }
    return true;
}

// The first point as origin would do; the rounded centre of the extent keeps the floats
// smallest and, being a whole number, leaves binary fractions exact.
template <class Record>
std::array<double, 3> LocalOrigin(const std::vector<Record>& points)
{
    // Inverted bounds mark an axis without any finite value, which then keeps origin 0.
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Record& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(v[a])) continue;
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    std::array<double, 3> origin{{0, 0, 0}};
    // Halving before adding keeps the sum of two huge values from overflowing. An axis from 500000
    // to 500001 gives floor(500000.5 + 0.5) = 500001.
    for (int a = 0; a < 3; ++a)
        if (lo[a] <= hi[a]) origin[a] = std::floor(lo[a] * 0.5 + hi[a] * 0.5 + 0.5);
    return origin;
}

template <class Record>
bool FillCloud(C_GridSeek& g, const std::vector<Record>& points, std::array<double, 3>& origin)
{
    if (points.size() > size_t(INT_MAX)) return false;
    try {
        // An octree built on the previous cloud keeps that cloud alive until it is rebuilt.
        if (!g.cloud || g.octree) g.cloud = std::make_shared<Cloud>();
        origin = LocalOrigin(points);
        Cloud& c = *g.cloud;
        // Points that are not finite are copied too, so a cloud index is also the caller's index.
        c.points.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // Subtract in double, then narrow: near 5000000 floats are 0.5 apart, so narrowing
            // first would merge close points.
            c.points[i].x = float(points[i].x - origin[0]);
            c.points[i].y = float(points[i].y - origin[1]);
            c.points[i].z = float(points[i].z - origin[2]);
        }
        c.width = std::uint32_t(points.size());
        c.height = 1;
    } catch (const std::bad_alloc&) {
        g.cloud = std::make_shared<Cloud>();
        origin = {{0, 0, 0}};
        return false;
    }
    return true;
}

bool FinitePoint(const pcl::PointXYZ& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// PCL scans every point of each leaf it visits, so leaves of the callers' coarse resolutions
// (20 to 50 map units, thousands of points at lidar densities) make each search slow. The leaf
// edge is halved while leaves would hold more than about 128 points on average; what the
// searches find does not depend on it.
double LeafSize(double resolution, const double extent[3], size_t points)
{
    // For 6000 points over 300 x 300 x 40, a leaf of 50 means 36 voxels and about 167 points each,
    // so it is halved; 25 gives about 26 and stops. Coincident points never thin out, so the loop
    // is capped at ten halvings.
    double leaf = resolution;
    for (int halvings = 0; halvings < 10; ++halvings) {
        double voxels = 1;
        // A flat axis counts as one layer rather than zero.
        for (int a = 0; a < 3; ++a) voxels *= std::max(1.0, extent[a] / leaf);
        if (double(points) / voxels <= 128) break;
        const double finer = leaf * 0.5;
        if (std::max({extent[0], extent[1], extent[2]}) / finer > kMaxVoxelsPerAxis / 4) break;
        leaf = finer;
    }
    return leaf;
}

float ClampToFloat(double v)
{
    const double m = std::numeric_limits<float>::max();
    return float(std::max(-m, std::min(m, v)));
}

// Points strictly inside centre +- half, centre relative to the octree's origin. PCL's box
// search keeps the faces and works on float bounds, so it is asked for a slightly larger box
// and its answer is filtered in double precision.
void StrictBoxSearch(const Octree& tree, const double centre[3], const double half[3],
                     std::vector<int>& ids)
{
    ids.clear();
    // A half size that is zero, negative or NaN has nothing strictly inside. An infinite one
    // passes and is clamped below.
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(centre[a]) || !(half[a] > 0)) return;
    // Ids refer to the tree's own cloud, which may no longer be the member cloud after another
    // Transform.
    const Cloud& c = *tree.getInputCloud();
    if (c.empty() || tree.getLeafCount() == 0) return;

    Eigen::Vector3f lo, hi;
    for (int a = 0; a < 3; ++a) {
        // One float step outward makes up for rounding that could otherwise pull a face inward and
        // lose a point.
        lo[a] = std::nextafter(ClampToFloat(centre[a] - half[a]), -INFINITY);
        hi[a] = std::nextafter(ClampToFloat(centre[a] + half[a]), INFINITY);
    }
    pcl::Indices found;
    tree.boxSearch(lo, hi, found);
    ids.reserve(found.size());
    for (int id : found) {
        const pcl::PointXYZ& p = c.points[size_t(id)];
        if (std::fabs(double(p.x) - centre[0]) < half[0] &&
            std::fabs(double(p.y) - centre[1]) < half[1] &&
            std::fabs(double(p.z) - centre[2]) < half[2])
            ids.push_back(id);
    }
}

} // namespace

bool C_GridSeek::SetGridIndex(std::vector<OmbrioIO::PointCloud>& points)
{
    return BuildGrid(*this, points, cellCentres);
}

bool C_GridSeek::SetGridIndex(std::vector<OmbrioIO::XYZ>& points)
{
    return BuildGrid(*this, points, cellCentresXYZ);
}

bool C_GridSeek::GetGridPoints(double x, double y)
{
    resultIds.clear();
    if (!GridBuilt(*this)) return true;
    const int col = QueryIndex(x, minX, cellSizeX, colCount);
    const int row = QueryIndex(y, minY, cellSizeY, rowCount);
    if (col < 0 || row < 0) return true;
    resultIds = cells[size_t(col) * rowCount + row];
    return true;
}

bool C_GridSeek::GetEightNeighbour(bool filter, std::vector<OmbrioIO::PointCloud>& points,
                                   double x, double y, double radius)
{
    return EightNeighbour(*this, filter, points, x, y, radius);
}

bool C_GridSeek::GetEightNeighbour(bool filter, std::vector<OmbrioIO::XYZ>& points, double x,
                                   double y, double radius)
{
    return EightNeighbour(*this, filter, points, x, y, radius);
}

int C_GridSeek::GetPointAddress(OmbrioIO::PointCloud* point)
{
    if (!point || !GridBuilt(*this)) return -1;
    // Uses the filing rule, not the query rule, so a point outside the box gets the edge cell that
    // SetGridIndex put it in.
    return FiledIndex(point->x, minX, cellSizeX, colCount) * rowCount +
           FiledIndex(point->y, minY, cellSizeY, rowCount);
}

bool C_GridSeek::Transform(std::vector<OmbrioIO::PointCloud>& points)
{
    return FillCloud(*this, points, cloudOrigin);
}

bool C_GridSeek::Transform(std::vector<OmbrioIO::XYZ>& points)
{
    return FillCloud(*this, points, cloudOrigin);
}

bool C_GridSeek::SetOctreeIndex(double resolution)
{
    // The raw pointer is owned here. Dropping the old tree before any check means that a failed
    // call leaves no octree.
    delete octree;
    octree = nullptr;
    if (!cloud || !(resolution > 0) || !std::isfinite(resolution)) return false;

    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const pcl::PointXYZ& p : cloud->points) {
        if (!FinitePoint(p)) continue;
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    size_t finite = 0;
    for (const pcl::PointXYZ& p : cloud->points) finite += FinitePoint(p);
    double extent[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        if (lo[a] <= hi[a]) extent[a] = double(hi[a]) - lo[a];
    // Checks the caller's own resolution before LeafSize refines it: an extent of 20 at 1e-9 needs
    // 2e10 voxels and is refused.
    for (double e : extent)
        if (e / resolution > kMaxVoxelsPerAxis) return false;

    try {
        auto tree = std::make_unique<Octree>(LeafSize(resolution, extent, finite));
        tree->setInputCloud(cloud);
        tree->addPointsFromInputCloud();
        // Ownership passes to the member only after the steps that can throw.
        octree = tree.release();
        // Saved apart from cloudOrigin, which a later Transform changes while this tree still
        // answers for the old points.
        octreeOrigin = cloudOrigin;
    } catch (...) {
        return false;
    }
    return true;
}

bool C_GridSeek::OctreeNKSearch(OmbrioIO::PointCloud point, int k)
{
    resultIds.clear();
    if (!octree || k < 1 || octree->getLeafCount() == 0) return true;
    const pcl::PointXYZ query(float(point.x - octreeOrigin[0]), float(point.y - octreeOrigin[1]),
                              float(point.z - octreeOrigin[2]));
    if (!FinitePoint(query)) return true;
    try {
        // k is capped at the cloud size, so asking for 10 of 3 points returns at most those 3.
        const int n = int(octree->getInputCloud()->size());
        std::vector<float> squaredDistances;
        octree->nearestKSearch(query, std::min(k, n), resultIds, squaredDistances);
    } catch (...) {
        resultIds.clear();
    }
    return true;
}

bool C_GridSeek::OctreeCubicSearch(OmbrioIO::PointCloud point, double half[3])
{
    resultIds.clear();
    if (!octree || !half) return true;
    // Rounded to float exactly as FillCloud rounds, so a query equal to a cloud point coincides
    // with its stored copy.
    const double centre[3] = {double(float(point.x - octreeOrigin[0])),
                              double(float(point.y - octreeOrigin[1])),
                              double(float(point.z - octreeOrigin[2]))};
    try {
        StrictBoxSearch(*octree, centre, half, resultIds);
    } catch (...) {
        resultIds.clear();
    }
    return true;
}

bool C_GridSeek::OctreeCubicSearch(int index, double half[3], std::vector<int>& ids)
{
    ids.clear();
    if (!octree || !half) return true;
    const Cloud& c = *octree->getInputCloud();
    if (index < 0 || size_t(index) >= c.size()) return true;
    const pcl::PointXYZ& p = c.points[size_t(index)];
    // Already relative to the tree's origin, so no shift is applied. The point itself is among its
    // own results.
    const double centre[3] = {p.x, p.y, p.z};
    try {
        StrictBoxSearch(*octree, centre, half, ids);
    } catch (...) {
        ids.clear();
    }
    return true;
}

bool C_GridSeek::OctreeSearch(int index, double radius, std::vector<int>& ids,
                              std::vector<float>& squaredDistances)
{
    ids.clear();
    squaredDistances.clear();
    if (!octree || !(radius >= 0) || octree->getLeafCount() == 0) return true;
    const Cloud& c = *octree->getInputCloud();
    if (index < 0 || size_t(index) >= c.size() || !FinitePoint(c.points[size_t(index)]))
        return true;
    try {
        // The two outputs run in parallel: entry i of one belongs to entry i of the other.
        octree->radiusSearch(c.points[size_t(index)], radius, ids, squaredDistances);
    } catch (...) {
        ids.clear();
        squaredDistances.clear();
    }
    return true;
}

bool C_GridSeek::PCLPointsClear()
{
    delete octree;
    octree = nullptr;
    if (cloud) {
        // Emptied before the reset, so any other holder of this shared cloud sees it empty too.
        cloud->points.clear();
        cloud->width = 0;
        cloud->height = 0;
    }
    cloud.reset();
    return true;
}
