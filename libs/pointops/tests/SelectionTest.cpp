#include "PointOps.h"
#include "PointOpsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using OmbrioIO::PointCloud;
using pointops_test::Point;
using pointops_test::RecordingProgress;
using Polygon = std::vector<std::vector<double>>;

namespace {

// A square with a V-shaped notch from its top edge down to (4, 5): the ring turns back there.
const Polygon kNotched = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {4, 5}, {2, 10}, {0, 10}};
// A square with an extra vertex (0, 5) on its left side: the ring passes through it.
const Polygon kSideVertex = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}};
// An L-shape whose step is a horizontal edge from (20, 5) to (12, 5).
const Polygon kStep = {{0, 0}, {20, 0}, {20, 5}, {12, 5}, {12, 10}, {0, 10}};

struct CrossingCase {
    const char* name;
    const Polygon* polygon;
    double x, y;
    int crossings, touches; // added to counters that start at 0
    bool clipped;
};

class CrossingTable : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(CrossingTable, CountsAndClip)
{
    const CrossingCase& c = GetParam();
    C_PointOps ops;
    std::vector<PointCloud> pts = {Point(c.x, c.y)};
    Polygon polygon = *c.polygon;
    int crossings = 0, touches = 0;
    ops.GetNodeNum(pts, 0, crossings, touches, polygon);
    EXPECT_EQ(crossings, c.crossings);
    EXPECT_EQ(touches, c.touches);

    RecordingProgress progress;
    std::vector<PointCloud> out;
    EXPECT_TRUE(ops.PolygonCut(pts, polygon, out, &progress));
    EXPECT_EQ(out.size(), c.clipped ? 1u : 0u);
    EXPECT_EQ(progress.steps, 1);
}

INSTANTIATE_TEST_SUITE_P(
    PolygonCut, CrossingTable,
    ::testing::Values(
        // The ray through the notch's tip meets both its edges: an even count there.
        CrossingCase{"TurningVertexCountsTwice", &kNotched, 8, 5, 3, 0, true},
        CrossingCase{"InsideRightOfNotch", &kNotched, 8, 7, 3, 0, true},
        CrossingCase{"InsideNotchMissed", &kNotched, 5, 9, 2, 0, false},
        // Through a vertex where the boundary goes on: one crossing, not two.
        CrossingCase{"PassedVertexCountsOnce", &kSideVertex, 5, 5, 1, 0, true},
        // A horizontal edge never counts, wherever it lies.
        CrossingCase{"HorizontalEdgeToTheRight", &kStep, 5, 5, 1, 0, true},
        CrossingCase{"AboveTheStep", &kStep, 5, 6, 1, 0, true},
        // Points on the bounding box are never clipped in, vertices included.
        CrossingCase{"BoxCorner", &kSideVertex, 0, 0, 0, 0, false},
        CrossingCase{"BoxSideVertex", &kSideVertex, 0, 5, 0, 0, false},
        CrossingCase{"BoxTop", &kSideVertex, 5, 10, 0, 0, false},
        CrossingCase{"Outside", &kSideVertex, 15, 5, 2, 0, false}),
    [](const ::testing::TestParamInfo<CrossingCase>& info) { return info.param.name; });

TEST(PolygonCut, MatchesThePlainCountOnAStarWithPointsOnItsVertices)
{
    // A 50-vertex star on whole coordinates, and points on a half-unit lattice, so many
    // points sit exactly on vertices, edges and the heights of horizontal edges.
    Polygon star;
    for (int k = 0; k < 50; ++k) {
        const double r = k % 2 ? 20 : 45;
        const double a = 2 * M_PI * k / 50;
        star.push_back({std::round(50 + r * std::cos(a)), std::round(50 + r * std::sin(a))});
    }
    std::vector<PointCloud> pts;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j) pts.push_back(Point(i * 0.5, j * 0.5, i + j));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5, 105);
    for (int i = 0; i < 20000; ++i) pts.push_back(Point(u(rng), u(rng)));

    std::vector<PointCloud> expected;
    for (const PointCloud& p : pts)
        if (pointops_test::InsideByRayRules(star, p.x, p.y)) expected.push_back(p);
    ASSERT_GT(expected.size(), 1000u);

    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> out = {Point(-1, -1)}; // not cleared
    Polygon polygon = star;
    ASSERT_TRUE(ops.PolygonCut(pts, polygon, out, &progress));
    ASSERT_EQ(out.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out[i + 1].x, expected[i].x);
        EXPECT_EQ(out[i + 1].y, expected[i].y);
    }
    EXPECT_EQ(progress.steps, int(pts.size()));
}

TEST(PolygonCut, RefusesFewerThanThreeVertices)
{
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> pts = {Point(1, 1)};
    std::vector<PointCloud> out;
    for (Polygon polygon : {Polygon{{0, 0}, {2, 2}}, Polygon{}, Polygon{{0, 0}, {2}, {2, 2}}}) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ops.PolygonCut(pts, polygon, out, &progress));
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(polygon.empty());
        EXPECT_EQ(said, "请输入一个多边形！\n");
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(progress.steps, 0);
}

TEST(PolygonCut, CancelKeepsThePointsFound)
{
    C_PointOps ops;
    RecordingProgress progress;
    progress.cancelAt = 3;
    std::vector<PointCloud> pts = {Point(1, 1), Point(20, 20), Point(2, 2), Point(3, 3)};
    Polygon square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<PointCloud> out;
    EXPECT_FALSE(ops.PolygonCut(pts, square, out, &progress));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].x, 2);
}

// Two overlapping shapes, the first with a hole, on whole coordinates, and points on a
// half-unit lattice: many sit at the heights of vertices, on edges and in the overlap. Each
// point inside the union is kept once, none in the hole.
TEST(PolygonCut, ShapesCutKeepsTheUnionOnceWithHolesAsHoles)
{
    using Shape = std::vector<Polygon>;
    Polygon star;
    for (int k = 0; k < 50; ++k) {
        const double r = k % 2 ? 20 : 45;
        const double a = 2 * M_PI * k / 50;
        star.push_back({std::round(50 + r * std::cos(a)), std::round(50 + r * std::sin(a))});
    }
    const Polygon hole = {{40, 40}, {60, 42}, {55, 60}, {45, 50}};
    const Polygon square = {{60, 10}, {110, 10}, {110, 60}, {60, 60}};
    const std::vector<Shape> shapes = {{star, hole}, {square}};
    std::vector<PointCloud> pts;
    for (int i = 0; i <= 230; ++i)
        for (int j = 0; j <= 200; ++j) pts.push_back(Point(i * 0.5, j * 0.5, i + j));

    std::vector<PointCloud> expected;
    size_t inHole = 0, inBoth = 0;
    for (const PointCloud& p : pts) {
        const bool a = pointops_test::InsideByRayRules(shapes[0], p.x, p.y);
        const bool b = pointops_test::InsideByRayRules(shapes[1], p.x, p.y);
        if (a || b) expected.push_back(p);
        inHole += pointops_test::InsideByRayRules(hole, p.x, p.y);
        inBoth += a && b;
    }
    ASSERT_GT(inHole, 100u);
    ASSERT_GT(inBoth, 100u);
    // Every lattice row at the height of one of the star's vertices holds inside points.
    size_t onVertexHeights = 0;
    for (const PointCloud& p : expected)
        for (const auto& v : star) onVertexHeights += p.y == v[1];
    ASSERT_GT(onVertexHeights, 1000u);

    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> out;
    ASSERT_TRUE(ops.ShapesCut(pts, shapes, out, &progress));
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out[i].x, expected[i].x);
        EXPECT_EQ(out[i].y, expected[i].y);
        EXPECT_EQ(out[i].z, expected[i].z);
    }
    EXPECT_EQ(progress.steps, int(2 * pts.size()));

    // A point deep inside on a vertex's height, and one in the hole.
    out.clear();
    std::vector<PointCloud> two = {Point(35, star[0][1]), Point(50, 47)};
    ASSERT_TRUE(ops.ShapesCut(two, shapes, out, &progress));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 35);

    std::vector<Shape> bad = {{Polygon{{0, 0}, {1, 1}}}};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ops.ShapesCut(pts, bad, out, &progress));
    ::testing::internal::GetCapturedStdout();
}

// Ten points: z = i, intensity = 10 i, returns (i % 3 + 1) of 2, class 2 for even i.
std::vector<PointCloud> TenPoints()
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < 10; ++i) {
        PointCloud p = Point(i, i, i, i % 3 + 1, 2, i % 2 ? 5 : 2);
        p.intensity = static_cast<uint16_t>(10 * i);
        pts.push_back(p);
    }
    return pts;
}

struct SelectCase {
    const char* name;
    std::function<bool(C_PointOps&, std::vector<PointCloud>&, std::vector<int>&, CProcessBase*)> run;
    std::vector<int> ids;
    int steps;
};

class SelectionTable : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectionTable, AppendsChosenPositions)
{
    const SelectCase& c = GetParam();
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> pts = TenPoints();
    std::vector<int> ids = {-7}; // appended to, never cleared
    EXPECT_TRUE(c.run(ops, pts, ids, &progress));
    std::vector<int> expected = {-7};
    expected.insert(expected.end(), c.ids.begin(), c.ids.end());
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(progress.steps, c.steps);
}

using Pts = std::vector<PointCloud>;
using Ids = std::vector<int>;

INSTANTIATE_TEST_SUITE_P(
    Extractions, SelectionTable,
    ::testing::Values(
        SelectCase{"ReturnEqual", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetReturnPoint(2, p, i, 0, g); },
                   {1, 4, 7}, 10},
        // Mode 1 takes the last return and ignores the value.
        SelectCase{"ReturnLast", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetReturnPoint(99, p, i, 1, g); },
                   {1, 4, 7}, 10},
        SelectCase{"ReturnAbove", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetReturnPoint(1, p, i, 2, g); },
                   {1, 2, 4, 5, 7, 8}, 10},
        SelectCase{"ReturnModeThree", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetReturnPoint(1, p, i, 3, g); },
                   {}, 0},
        SelectCase{"ClassListedTwice",
                   [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) {
                       std::vector<unsigned char> classes = {2, 2};
                       return o.GetClassPoint(classes, p, i, g);
                   },
                   {0, 0, 2, 2, 4, 4, 6, 6, 8, 8}, 10},
        SelectCase{"HeightInclusive", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetheightPoint(true, 3, 3, p, i, g); },
                   {3}, 10},
        SelectCase{"HeightExclusive", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetheightPoint(false, 3, 3, p, i, g); },
                   {}, 10},
        SelectCase{"HeightRange", [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetheightPoint(false, 3, 6, p, i, g); },
                   {4, 5}, 10},
        SelectCase{"IntensityInclusive",
                   [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetIntensityPoint(true, 30, 50, p, i, g); },
                   {3, 4, 5}, 10},
        SelectCase{"IntensityExclusive",
                   [](C_PointOps& o, Pts& p, Ids& i, CProcessBase* g) { return o.GetIntensityPoint(false, 30, 50, p, i, g); },
                   {4}, 10}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return info.param.name; });

TEST(Extractions, CancelKeepsTheIdsFoundAndEmptyInputIsDone)
{
    C_PointOps ops;
    RecordingProgress progress;
    progress.cancelAt = 6;
    std::vector<PointCloud> pts = TenPoints();
    std::vector<int> ids;
    std::vector<unsigned char> ground = {2};
    EXPECT_FALSE(ops.GetClassPoint(ground, pts, ids, &progress));
    EXPECT_EQ(ids, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(progress.steps, 6);

    RecordingProgress fresh;
    std::vector<PointCloud> none;
    ids.clear();
    EXPECT_TRUE(ops.GetheightPoint(true, 0, 1, none, ids, &fresh));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(fresh.steps, 0);
}

TEST(C_PointOps, CopiesItsMembers)
{
    C_PointOps a;
    a.idLists = {{1, 2}, {3}};
    a.lasFiles.resize(2);
    a.lasFiles[1].path = "x.las";
    C_PointOps b(a);
    C_PointOps c;
    c = a;
    EXPECT_EQ(b.idLists, a.idLists);
    EXPECT_EQ(c.lasFiles.size(), 2u);
    EXPECT_EQ(c.lasFiles[1].path, "x.las");
}

} // namespace
