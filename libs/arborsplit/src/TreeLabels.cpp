#include "TreeLabels.h"

#include "CProcessBase.h"
#include "GridSeek.h"
#include "ParallelParts.h"

#include <pcl/filters/passthrough.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/surface/convex_hull.h>

#include <algorithm>
#include <cmath>

namespace arborsplit {

namespace {

// The cells GetEightNeighbour visits around (u, v), in its order.
constexpr int kNeighbourCells[9][2] = {{0, 0},  {0, -1}, {0, 1},  {-1, -1}, {-1, 0},
                                       {-1, 1}, {1, -1}, {1, 0},  {1, 1}};

int CellIndex(double v, double lo, double size, int count)
{
    const double p = (v - lo) / size;
    if (!(p > 0)) return 0;
    if (p >= count) return count - 1;
    return int(p);
}

constexpr double kPi = 3.14159265358979;

} // namespace

bool LabelPoints(std::vector<OmbrioIO::XYZ>& points, double threshold, const Box& box,
                 CProcessBase* progress, std::vector<LabelledPoint>& labelled)
{
    labelled.clear();
    if (!(threshold >= 1)) return false;
    if (progress) progress->SetMessage("Segmenting...");

    std::stable_sort(points.begin(), points.end(),
                     [](const OmbrioIO::XYZ& a, const OmbrioIO::XYZ& b) { return a.z > b.z; });

    C_GridSeek grid;
    grid.cellSizeX = threshold;
    grid.cellSizeY = threshold;
    grid.minX = box.minX;
    grid.maxX = box.maxX;
    grid.minY = box.minY;
    grid.maxY = box.maxY;
    if (!grid.SetGridIndex(points)) return false;

    const size_t n = points.size();
    // The cells' points copied out in cell order, each cell's ids ascending as the grid lists
    // them, so a query reads its cells from contiguous memory.
    struct Member {
        double x, y, z;
        int id;
    };
    std::vector<size_t> start(grid.cells.size() + 1, 0);
    std::vector<Member> members;
    members.reserve(n);
    for (size_t k = 0; k < grid.cells.size(); ++k) {
        start[k] = members.size();
        for (int id : grid.cells[k]) members.push_back({points[id].x, points[id].y, points[id].z, id});
    }
    start[grid.cells.size()] = members.size();
    std::vector<std::vector<int>>().swap(grid.cells); // the copies serve from here on

    // Squared distances decide wherever they are clearly apart; within this relative band
    // of the threshold or of each other, the rounded distances themselves decide.
    constexpr double kBand = 1e-9;
    const double squaredThreshold = threshold * threshold;
    // The nearest strictly higher neighbour of point i within the threshold, or -1. It depends
    // only on the points, so chunks of points are searched on several threads and labelled in
    // order here afterwards.
    auto higherNeighbour = [&](size_t i) -> long {
        const OmbrioIO::XYZ& p = points[i];
        // The 3 x 3 cells and the strict distance filter of GetEightNeighbour, in its order.
        // The points are sorted by z descending and each cell lists its ids ascending, so
        // within a cell the scan stops at the first id that is not above the point in the
        // sort: no later one can be strictly higher.
        const int u = CellIndex(p.x, grid.minX, grid.cellSizeX, grid.colCount);
        const int v = CellIndex(p.y, grid.minY, grid.cellSizeY, grid.rowCount);
        long best = -1;
        double bestSquared = squaredThreshold * (1 + kBand);
        for (const auto& o : kNeighbourCells) {
            const int c = u + o[0];
            const int r = v + o[1];
            if (c < 0 || c >= grid.colCount || r < 0 || r >= grid.rowCount) continue;
            const size_t cell = size_t(c) * size_t(grid.rowCount) + size_t(r);
            for (size_t m = start[cell]; m < start[cell + 1]; ++m) {
                const Member& q = members[m];
                if (size_t(q.id) >= i) break;
                const double dx = p.x - q.x;
                const double dy = p.y - q.y;
                const double squared = dx * dx + dy * dy;
                // Strictly higher, and not clearly farther than the threshold or the choice.
                if (!((q.z > p.z) & (squared < bestSquared * (1 + kBand)))) continue;
                if (squared > squaredThreshold * (1 - kBand) && !(std::sqrt(squared) < threshold)) continue;
                if (best >= 0 && squared > bestSquared * (1 - kBand) && !(std::sqrt(squared) < std::sqrt(bestSquared)))
                    continue;
                best = q.id;
                bestSquared = squared;
            }
        }
        return best;
    };
    constexpr size_t kChunk = size_t(1) << 16; // points searched between two rounds of labels
    constexpr size_t kSlice = 4096;            // points one thread takes at a time
    std::vector<long> higher(std::min(n, kChunk));
    labelled.resize(n);
    int nextLabel = 0;
    for (size_t first = 0; first < n; first += kChunk) {
        const size_t count = std::min(kChunk, n - first);
        parallel_parts::Run((count + kSlice - 1) / kSlice, [&](size_t slice) {
            const size_t end = std::min(count, (slice + 1) * kSlice);
            for (size_t k = slice * kSlice; k < end; ++k) {
                const OmbrioIO::XYZ& p = points[first + k];
                higher[k] = std::isfinite(p.x) && std::isfinite(p.y) ? higherNeighbour(first + k) : -2;
            }
        });
        for (size_t k = 0; k < count; ++k) {
            const size_t i = first + k;
            const OmbrioIO::XYZ& p = points[i];
            // The point itself is always within the threshold, so a finite one finds something.
            int label = -1;
            if (higher[k] != -2) label = higher[k] >= 0 ? labelled[size_t(higher[k])].label : nextLabel++;
            labelled[i] = LabelledPoint{p.x, p.y, p.z, label};
            if (progress && !progress->StepIt()) {
                progress->SetMessage("Las Segment Cancel! Exiting...");
                labelled.clear();
                return false;
            }
        }
    }
    std::vector<OmbrioIO::XYZ>().swap(points);
    return true;
}

CrownMeasure MeasureCrown(const std::vector<LabelledPoint>& points, size_t begin, size_t end,
                          double minArea)
{
    CrownMeasure m;
    if (end <= begin) return m;
    const LabelledPoint& top = points[begin];

    pcl::PointCloud<pcl::PointXYZ>::Ptr tree(new pcl::PointCloud<pcl::PointXYZ>);
    tree->points.reserve(end - begin);
    for (size_t i = begin; i < end; ++i)
        tree->points.emplace_back(float(points[i].x - top.x), float(points[i].y - top.y), float(points[i].z));
    tree->width = std::uint32_t(tree->points.size());
    tree->height = 1;

    // Crown area: 2-D hull of the points laid flat; fewer than three points have none.
    if (tree->size() >= 3) {
        pcl::PointCloud<pcl::PointXYZ>::Ptr flat(new pcl::PointCloud<pcl::PointXYZ>(*tree));
        for (pcl::PointXYZ& p : flat->points) p.z = 0;
        pcl::PointCloud<pcl::PointXYZ> hull;
        pcl::ConvexHull<pcl::PointXYZ> chull;
        chull.setDimension(2);
        chull.setInputCloud(flat);
        chull.reconstruct(hull);
        double sum = 0;
        for (size_t i = 0; i < hull.size(); ++i) {
            const pcl::PointXYZ& a = hull[i];
            const pcl::PointXYZ& b = hull[(i + 1) % hull.size()];
            sum += double(a.x) * b.y - double(b.x) * a.y;
        }
        m.area = float(std::fabs(sum) * 0.5);
    }
    m.diameter = 2 * std::sqrt(m.area / kPi);
    if (!(m.area >= minArea)) return m;

    // Crown volume: 3-D hull of the points from 2 m up to the top.
    pcl::PointCloud<pcl::PointXYZ>::Ptr crown(new pcl::PointCloud<pcl::PointXYZ>);
    pcl::PassThrough<pcl::PointXYZ> pass;
    pass.setInputCloud(tree);
    pass.setFilterFieldName("z");
    pass.setFilterLimits(2.0f, float(top.z));
    pass.filter(*crown);
    if (crown->size() < 4) return m;
    pcl::PointCloud<pcl::PointXYZ> hull;
    pcl::ConvexHull<pcl::PointXYZ> chull;
    chull.setDimension(3);
    chull.setComputeAreaVolume(true);
    chull.setInputCloud(crown);
    chull.reconstruct(hull);
    if (!hull.empty()) m.volume = chull.getTotalVolume();
    return m;
}

} // namespace arborsplit
