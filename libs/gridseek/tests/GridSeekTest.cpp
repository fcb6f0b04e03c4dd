#include "GridSeek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;

// A copy would delete the octree twice.
static_assert(!std::is_copy_constructible_v<C_GridSeek> && !std::is_copy_assignable_v<C_GridSeek>,
              "C_GridSeek owns its octree");

namespace {

PointCloud P(double x, double y, double z = 0)
{
    PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

void SetBox(C_GridSeek& g, double minX, double minY, double maxX, double maxY, double sx,
            double sy)
{
    g.minX = minX;
    g.minY = minY;
    g.maxX = maxX;
    g.maxY = maxY;
    g.cellSizeX = sx;
    g.cellSizeY = sy;
}

std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Points on a millimetre lattice around (500000, 5000000), as a LAS file with scale 0.001
// would give them.
std::vector<PointCloud> UtmCloud(int n, double spanXY, double spanZ, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> xy(0, int(spanXY * 1000)), z(0, int(spanZ * 1000));
    std::vector<PointCloud> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(P(500000.0 + xy(rng) / 1000.0, 5000000.0 + xy(rng) / 1000.0,
                        350.0 + z(rng) / 1000.0));
    return pts;
}

double Dist3(const PointCloud& a, const PointCloud& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

} // namespace

// ---------------------------------------------------------------- grid

TEST(C_GridSeekGrid, CellCountsNumberingAndCentres)
{
    // Box 0..10 with 2-unit cells has 6 columns and rows: x = 10 falls in column 5, centre 11.
    C_GridSeek g;
    SetBox(g, 0, 0, 10, 10, 2, 2);
    std::vector<PointCloud> pts = {P(10, 10), P(-0.5, 3), P(1.9, 0)};
    ASSERT_TRUE(g.SetGridIndex(pts));
    EXPECT_EQ(g.colCount, 6);
    EXPECT_EQ(g.rowCount, 6);
    ASSERT_EQ(g.cells.size(), 36u);
    ASSERT_EQ(g.cellCentres.size(), 36u);
    EXPECT_TRUE(g.cellCentresXYZ.empty());
    EXPECT_EQ(g.cells[5 * 6 + 5], std::vector<int>{0});
    EXPECT_EQ(g.cellCentres[35].x, 11);
    EXPECT_EQ(g.cellCentres[35].y, 11);
    // Half a cell left of minX truncates toward zero: column 0, not -1.
    EXPECT_EQ(g.cells[0 * 6 + 1], std::vector<int>{1});
    EXPECT_EQ(g.GetPointAddress(&pts[1]), 1);
    EXPECT_EQ(g.GetPointAddress(nullptr), -1);

    // Three rows: the point in column 2, row 1 is in cell 7, centred at (min + 2.5, 1.5 cells).
    C_GridSeek h;
    SetBox(h, 100, 200, 105, 205, 2, 2);
    std::vector<XYZ> xyz = {{104.5, 202.5, 9}, {100.1, 200.1, 0}, {104.9, 203.9, 1}};
    ASSERT_TRUE(h.SetGridIndex(xyz));
    EXPECT_EQ(h.rowCount, 3);
    EXPECT_EQ(h.colCount, 3);
    EXPECT_EQ(h.cells[7], (std::vector<int>{0, 2}));
    ASSERT_EQ(h.cellCentresXYZ.size(), 9u);
    EXPECT_TRUE(h.cellCentres.empty());
    EXPECT_EQ(h.cellCentresXYZ[7].x, 105);
    EXPECT_EQ(h.cellCentresXYZ[7].y, 203);
    EXPECT_EQ(h.cellCentresXYZ[7].z, 0);

    // Each lookup replaces the last: the second cell's ids only.
    ASSERT_TRUE(h.GetGridPoints(104.0, 203.0));
    ASSERT_TRUE(h.GetGridPoints(100.5, 200.5));
    EXPECT_EQ(h.resultIds, std::vector<int>{1});
}

TEST(C_GridSeekGrid, EightNeighbourOrderAndStrictRadius)
{
    // One point per cell of a 3 x 3 grid, id = column * 3 + row (the cell number).
    C_GridSeek g;
    SetBox(g, 0, 0, 2.5, 2.5, 1, 1);
    std::vector<PointCloud> pts;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) pts.push_back(P(c + 0.5, r + 0.5));
    ASSERT_TRUE(g.SetGridIndex(pts));
    ASSERT_EQ(g.colCount, 3);

    struct Case {
        double x, y;
        std::vector<int> ids;
    };
    const Case cases[] = {
        // centre: (u,v), (u,v-1), (u,v+1), then column u-1 and column u+1, rows v-1..v+1
        {1.5, 1.5, {4, 3, 5, 0, 1, 2, 6, 7, 8}},
        {0.2, 0.2, {0, 1, 3, 4}},  // corner (0, 0)
        {2.9, 0.1, {6, 7, 3, 4}},  // corner (2, 0)
        {1.1, 2.7, {5, 4, 1, 2, 7, 8}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(g.GetEightNeighbour(false, pts, c.x, c.y, 0));
        EXPECT_EQ(g.resultIds, c.ids) << c.x << "," << c.y;
    }

    // The filter is strict: a point at exactly the radius (0.375, 0.5 -> 0.625) is left out;
    // z plays no part.
    std::vector<XYZ> xyz = {{1.0, 1.0, 0}, {1.375, 1.5, 100}, {1.37, 1.5, 0}};
    C_GridSeek f;
    SetBox(f, 0, 0, 3, 3, 1, 1);
    ASSERT_TRUE(f.SetGridIndex(xyz));
    ASSERT_TRUE(f.GetEightNeighbour(true, xyz, 1.0, 1.0, 0.625));
    EXPECT_EQ(Sorted(f.resultIds), (std::vector<int>{0, 2}));
    ASSERT_TRUE(f.GetEightNeighbour(true, xyz, 1.0, 1.0, 0.6250001));
    EXPECT_EQ(Sorted(f.resultIds), (std::vector<int>{0, 1, 2}));
}

TEST(C_GridSeekGrid, EmptyPointSetGivesEmptyCells)
{
    C_GridSeek g;
    SetBox(g, 0, 0, 10, 4, 5, 2);
    std::vector<PointCloud> none;
    ASSERT_TRUE(g.SetGridIndex(none));
    EXPECT_EQ(g.cells.size(), size_t(3 * 3));
    EXPECT_EQ(g.cellCentres.size(), size_t(3 * 3));
    for (const auto& cell : g.cells) EXPECT_TRUE(cell.empty());
    g.resultIds = {42};
    ASSERT_TRUE(g.GetGridPoints(5, 2));
    EXPECT_TRUE(g.resultIds.empty());
    g.resultIds = {42};
    ASSERT_TRUE(g.GetEightNeighbour(true, none, 5, 2, 100));
    EXPECT_TRUE(g.resultIds.empty());
}

// Cell sizes that are not positive, boxes that are not finite or inverted, and grids beyond
// 100 million cells are refused before anything is allocated; lookups then find nothing.
TEST(C_GridSeekGrid, HugeAllocationFault_ImpossibleGridsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double minX, minY, maxX, maxY, sx, sy;
    };
    const Case cases[] = {
        {"zero cell width", 0, 0, 10, 10, 0, 1},
        {"negative cell height", 0, 0, 10, 10, 1, -1},
        {"NaN cell size", 0, 0, 10, 10, nan, 1},
        {"infinite box", 0, 0, inf, 10, 1, 1},
        {"NaN box", nan, 0, 10, 10, 1, 1},
        {"inverted box", 10, 0, 0, 10, 1, 1},
        {"a 0.01 cell over 1 km (10^10 cells)", 0, 0, 1000, 1000, 0.01, 0.01},
        {"just over 100 million cells", 0, 0, 10000, 9999.5, 1, 1},
    };
    std::vector<PointCloud> pts = {P(1, 1), P(5, 5)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        C_GridSeek g;
        SetBox(g, c.minX, c.minY, c.maxX, c.maxY, c.sx, c.sy);
        EXPECT_FALSE(g.SetGridIndex(pts));
        EXPECT_TRUE(g.cells.empty());
        EXPECT_TRUE(g.cellCentres.empty());
        EXPECT_TRUE(g.GetGridPoints(1, 1));
        EXPECT_TRUE(g.resultIds.empty());
        EXPECT_TRUE(g.GetEightNeighbour(false, pts, 1, 1, 1));
        EXPECT_TRUE(g.resultIds.empty());
        EXPECT_EQ(g.GetPointAddress(&pts[0]), -1);
    }
    // A zero-width box is a single column, not a failure.
    C_GridSeek line;
    SetBox(line, 3, 0, 3, 10, 1, 1);
    ASSERT_TRUE(line.SetGridIndex(pts));
    EXPECT_EQ(line.colCount, 1);
}

// Points beyond the box are kept in the nearest edge cell rather than written outside the
// grid; queries outside the grid find nothing and touch no memory.
TEST(C_GridSeekGrid, PointsAndQueriesOutsideTheBoxStayInsideTheGrid)
{
    C_GridSeek g;
    SetBox(g, 0, 0, 4, 4, 2, 2); // 3 x 3
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<PointCloud> pts = {P(-50, 1), P(100, 100), P(1, -3), P(nan, 1), P(3, 3)};
    ASSERT_TRUE(g.SetGridIndex(pts));
    size_t filed = 0;
    for (const auto& cell : g.cells) filed += cell.size();
    EXPECT_EQ(filed, pts.size());
    EXPECT_EQ(g.cells[0 * 3 + 0], (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(g.cells[2 * 3 + 2], std::vector<int>{1});

    for (double q : {-10.0, 20.0, 1e300, -1e300, nan}) {
        ASSERT_TRUE(g.GetGridPoints(q, 1));
        EXPECT_TRUE(g.resultIds.empty()) << q;
        ASSERT_TRUE(g.GetEightNeighbour(true, pts, q, q, 1e9));
        EXPECT_TRUE(g.resultIds.empty()) << q;
    }
    // Just beyond the right edge, the neighbours inside the grid are still visited.
    ASSERT_TRUE(g.GetEightNeighbour(false, pts, 6.5, 5.0, 0));
    EXPECT_EQ(g.resultIds, std::vector<int>{1});
    // A vector shorter than the one indexed is never read past its end.
    std::vector<PointCloud> shorter(pts.begin(), pts.begin() + 2);
    ASSERT_TRUE(g.GetEightNeighbour(true, shorter, 1, 1, 1e9));
    EXPECT_EQ(Sorted(g.resultIds), std::vector<int>{0});
}

// Cell and neighbour lookups at UTM coordinates agree with a brute-force scan.
TEST(C_GridSeekGrid, LookupsNearUtmMatchBruteForce)
{
    std::vector<PointCloud> pts = UtmCloud(4000, 200, 30, 7);
    C_GridSeek g;
    SetBox(g, 500000, 5000000, 500200, 5000200, 5, 5);
    ASSERT_TRUE(g.SetGridIndex(pts));
    EXPECT_EQ(g.colCount, 41);

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 200);
    for (int q = 0; q < 300; ++q) {
        const double x = 500000 + u(rng), y = 5000000 + u(rng);
        const int col = int((x - g.minX) / 5), row = int((y - g.minY) / 5);
        std::vector<int> inCell, inRadius;
        for (int i = 0; i < int(pts.size()); ++i) {
            if (int((pts[i].x - g.minX) / 5) == col && int((pts[i].y - g.minY) / 5) == row)
                inCell.push_back(i);
            if (std::hypot(pts[i].x - x, pts[i].y - y) < 4.5) inRadius.push_back(i);
        }
        ASSERT_TRUE(g.GetGridPoints(x, y));
        EXPECT_EQ(g.resultIds, inCell); // ascending within a cell
        ASSERT_TRUE(g.GetEightNeighbour(true, pts, x, y, 4.5));
        EXPECT_EQ(Sorted(g.resultIds), inRadius);
    }
}

// ---------------------------------------------------------------- octree

TEST(C_GridSeekOctree, CoincidentPointAndStrictBoxAtMapCoordinates)
{
    // Quarter-metre steps near (500000, 5000000): a float copy without a local origin could not
    // tell them apart (0.5 is the float spacing of a northing of five million). id = 5 i + j.
    std::vector<PointCloud> pts;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) pts.push_back(P(500000 + 0.25 * i, 5000000 + 0.25 * j, 10 * j));
    C_GridSeek g;
    ASSERT_TRUE(g.Transform(pts));
    ASSERT_TRUE(g.SetOctreeIndex(50.0));
    for (int id : {0, 7, 24}) {
        ASSERT_TRUE(g.OctreeNKSearch(pts[size_t(id)], 1));
        EXPECT_EQ(g.resultIds, std::vector<int>{id});
    }

    // Half sizes (1, 1, 1e8) around (x, y, 0): x and y each within less than one unit, any z;
    // the points exactly one unit away (i = 0 or j = 0) are not found, though PCL's own box
    // search keeps them.
    double unit[3] = {1, 1, 1e8};
    ASSERT_TRUE(g.OctreeCubicSearch(P(500001, 5000001, 0), unit));
    std::vector<int> expected;
    for (int i = 1; i < 5; ++i)
        for (int j = 1; j < 5; ++j) expected.push_back(5 * i + j);
    EXPECT_EQ(Sorted(g.resultIds), expected);

    double half[3] = {0.5, 0.5, 1e8};
    const std::vector<int> centre9 = {6, 7, 8, 11, 12, 13, 16, 17, 18};
    ASSERT_TRUE(g.OctreeCubicSearch(P(500000.5, 5000000.5, 0), half));
    EXPECT_EQ(Sorted(g.resultIds), centre9);
    std::vector<int> byIndex;
    g.resultIds = {99};
    ASSERT_TRUE(g.OctreeCubicSearch(12, half, byIndex));
    EXPECT_EQ(Sorted(byIndex), centre9);
    EXPECT_EQ(g.resultIds, std::vector<int>{99});

    std::vector<int> ids;
    std::vector<float> d2;
    ASSERT_TRUE(g.OctreeSearch(0, 0.3, ids, d2));
    EXPECT_EQ(Sorted(ids), (std::vector<int>{0, 5}));
    ASSERT_TRUE(g.OctreeSearch(1, 0.3, ids, d2));
    EXPECT_EQ(Sorted(ids), (std::vector<int>{1, 6}));
    ASSERT_EQ(d2.size(), ids.size());

    // The cloud holds the points relative to the index's origin.
    const auto o = g.CloudOrigin();
    EXPECT_EQ(o[0] + g.cloud->points[7].x, 500000.25);
    EXPECT_EQ(o[1] + g.cloud->points[7].y, 5000000.5);
}

// k-nearest and box searches over points with millimetre coordinates near (500000, 5000000)
// agree with a brute-force search in double precision.
TEST(C_GridSeekOctree, FloatPrecisionFault_SearchesNearUtmMatchBruteForce)
{
    const std::vector<PointCloud> pts = UtmCloud(6000, 300, 40, 3);
    // 50 gives leaves too full to scan quickly, which the index refines; 30 it keeps.
    for (double resolution : {30.0, 50.0}) {
        SCOPED_TRACE(resolution);
        C_GridSeek g;
        std::vector<PointCloud> input = pts;
        ASSERT_TRUE(g.Transform(input));
        ASSERT_TRUE(g.SetOctreeIndex(resolution));

        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pick(0, int(pts.size()) - 1);
        std::uniform_int_distribution<int> mm(-3000, 3000);
        // Half sizes half a millimetre off the lattice, so no point lies on a face.
        double half[3] = {4.0005, 2.5005, 6.0005};
        for (int q = 0; q < 400; ++q) {
            // Queries on the lattice too: at and between cloud points.
            const PointCloud& base = pts[size_t(pick(rng))];
            const PointCloud query = q % 2 ? base
                                           : P(base.x + mm(rng) / 1000.0, base.y + mm(rng) / 1000.0,
                                               base.z + mm(rng) / 1000.0);

            std::vector<std::pair<double, int>> byDist;
            std::vector<int> inBox;
            for (int i = 0; i < int(pts.size()); ++i) {
                byDist.push_back({Dist3(pts[size_t(i)], query), i});
                if (std::fabs(pts[size_t(i)].x - query.x) < half[0] &&
                    std::fabs(pts[size_t(i)].y - query.y) < half[1] &&
                    std::fabs(pts[size_t(i)].z - query.z) < half[2])
                    inBox.push_back(i);
            }
            std::sort(byDist.begin(), byDist.end());

            const int k = 6;
            ASSERT_TRUE(g.OctreeNKSearch(query, k));
            ASSERT_EQ(g.resultIds.size(), size_t(k));
            for (int j = 0; j < k; ++j) {
                // Same distances, nearest first, to the micrometre; the same ids unless two
                // candidates are equally far (then either may come first).
                const double got = Dist3(pts[size_t(g.resultIds[size_t(j)])], query);
                EXPECT_NEAR(got, byDist[size_t(j)].first, 1e-5);
                const double gap = 1e-4;
                const double here = byDist[size_t(j)].first;
                const bool tie = (j > 0 && here - byDist[size_t(j - 1)].first < gap) ||
                                 byDist[size_t(j + 1)].first - here < gap;
                if (!tie) {
                    EXPECT_EQ(g.resultIds[size_t(j)], byDist[size_t(j)].second);
                }
            }

            ASSERT_TRUE(g.OctreeCubicSearch(query, half));
            EXPECT_EQ(Sorted(g.resultIds), inBox);
        }
    }
}

TEST(C_GridSeekOctree, LifecycleEmptyAndStaleStates)
{
    C_GridSeek g;
    PointCloud q = P(1, 2, 3);
    double half[3] = {1, 1, 1};
    std::vector<int> ids = {5};
    std::vector<float> d2 = {1};

    // Before any octree: searches find nothing.
    g.resultIds = {7};
    ASSERT_TRUE(g.OctreeNKSearch(q, 3));
    EXPECT_TRUE(g.resultIds.empty());
    ASSERT_TRUE(g.OctreeCubicSearch(q, half));
    EXPECT_TRUE(g.resultIds.empty());
    ASSERT_TRUE(g.OctreeSearch(0, 1, ids, d2));
    EXPECT_TRUE(ids.empty() && d2.empty());

    // An empty vector gives an empty cloud and an empty, searchable octree.
    std::vector<XYZ> none;
    ASSERT_TRUE(g.Transform(none));
    EXPECT_TRUE(g.cloud->empty());
    ASSERT_TRUE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(q, 1));
    EXPECT_TRUE(g.resultIds.empty());

    // A second SetOctreeIndex reflects the cloud at that time; k beyond the cloud gives all.
    std::vector<XYZ> three = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    ASSERT_TRUE(g.Transform(three));
    ASSERT_TRUE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(P(19, 0, 0), 10));
    EXPECT_EQ(g.resultIds, (std::vector<int>{2, 1, 0}));
    for (int k : {0, -4}) {
        ASSERT_TRUE(g.OctreeNKSearch(P(19, 0, 0), k));
        EXPECT_TRUE(g.resultIds.empty());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(g.OctreeNKSearch(P(nan, 0, 0), 1));
    EXPECT_TRUE(g.resultIds.empty());
    for (int bad : {-1, 3, 1000}) {
        ASSERT_TRUE(g.OctreeCubicSearch(bad, half, ids));
        EXPECT_TRUE(ids.empty());
        ASSERT_TRUE(g.OctreeSearch(bad, 5, ids, d2));
        EXPECT_TRUE(ids.empty());
    }

    // Transform without a rebuild: the old octree still answers for the old points, never
    // with an id past the new, shorter cloud.
    std::vector<XYZ> one = {{500, 500, 0}};
    ASSERT_TRUE(g.Transform(one));
    ASSERT_EQ(g.cloud->size(), 1u);
    ASSERT_TRUE(g.OctreeNKSearch(P(19, 0, 0), 1));
    EXPECT_EQ(g.resultIds, std::vector<int>{2});
    ASSERT_TRUE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(P(19, 0, 0), 2));
    EXPECT_EQ(g.resultIds, std::vector<int>{0});

    // Resolutions that are not positive, or too fine for the extent, build nothing.
    ASSERT_TRUE(g.Transform(three));
    for (double r : {0.0, -1.0, nan, 1e-9}) {
        EXPECT_FALSE(g.SetOctreeIndex(r)) << r;
        EXPECT_EQ(g.octree, nullptr);
    }

    // A point without finite coordinates is copied (ids stay aligned) but never found.
    std::vector<XYZ> withNan = {{0, 0, 0}, {nan, 0, 0}, {10, 0, 0}};
    ASSERT_TRUE(g.Transform(withNan));
    ASSERT_TRUE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(P(9, 0, 0), 3));
    EXPECT_EQ(g.resultIds, (std::vector<int>{2, 0}));
    ASSERT_TRUE(g.OctreeSearch(1, 100, ids, d2));
    EXPECT_TRUE(ids.empty());

    // After PCLPointsClear nothing is followed; Transform starts afresh.
    ASSERT_TRUE(g.PCLPointsClear());
    EXPECT_EQ(g.cloud, nullptr);
    EXPECT_EQ(g.octree, nullptr);
    EXPECT_FALSE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(q, 1));
    EXPECT_TRUE(g.resultIds.empty());
    ASSERT_TRUE(g.Transform(three));
    ASSERT_TRUE(g.SetOctreeIndex(20.0));
    ASSERT_TRUE(g.OctreeNKSearch(P(9, 0, 0), 1));
    EXPECT_EQ(g.resultIds, std::vector<int>{1});
}
