#include "PointOps.h"

#include "BoundaryRasterSupport.h"
#include "Orient2d.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <vector>

using OmbrioIO::XYZ;
using pops_test::CountingProgress;

namespace {

const char* const kFailed = "Discrete point spacing is too large, failed to build boundary!";

std::vector<XYZ> Grid(int cols, int rows, int copies = 1)
{
    std::vector<XYZ> pts;
    for (int k = 0; k < copies; ++k)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) pts.push_back(XYZ{double(c), double(r), double(k)});
    return pts;
}

// n points in convex position on a circle, the left-most first.
std::vector<XYZ> Circle(int n, double radius)
{
    std::vector<XYZ> pts;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < n; ++k) {
        const double a = pi + 2 * pi * k / n;
        pts.push_back(XYZ{k == 0 ? -radius : radius * std::cos(a), radius * std::sin(a), 0});
    }
    return pts;
}

struct Trace {
    int status = -1;
    std::vector<XYZ> ring;
    CountingProgress progress;
};

void TraceOf(Trace& t, std::vector<XYZ> pts, float maxEdge)
{
    C_PointOps ops;
    t.status = ops.GetPointsPolygon(pts, t.ring, maxEdge, &t.progress);
}

bool SamePlace(const XYZ& a, const XYZ& b) { return a.x == b.x && a.y == b.y; }

} // namespace

// The exact sign on nearly collinear triples, where the plain determinant often errs,
// checked against rational arithmetic.
TEST(Orient2d, SignIsExactOnNearlyCollinearPoints)
{
    using boost::multiprecision::cpp_rational;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::uniform_int_distribution<int> ulps(-4, 4);
    int plainWrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const double ax = u(rng), ay = u(rng), bx = u(rng), by = u(rng);
        const double t = std::uniform_real_distribution<double>(-2, 3)(rng);
        double cx = ax + t * (bx - ax), cy = ay + t * (by - ay);
        for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) cx = std::nextafter(cx, k > 0 ? 1e300 : -1e300);
        const cpp_rational det = (cpp_rational(ax) - cpp_rational(cx)) * (cpp_rational(by) - cpp_rational(cy)) -
                                 (cpp_rational(ay) - cpp_rational(cy)) * (cpp_rational(bx) - cpp_rational(cx));
        const int exact = det > 0 ? 1 : det < 0 ? -1 : 0;
        ASSERT_EQ(pointops::Orient2dSign(ax, ay, bx, by, cx, cy), exact) << i;
        const double plain = (ax - cx) * (by - cy) - (ay - cy) * (bx - cx);
        plainWrong += ((plain > 0) - (plain < 0)) != exact;
    }
    EXPECT_GT(plainWrong, 0) << "the cases should include some the plain evaluation gets wrong";
    EXPECT_EQ(pointops::Orient2dSign(0, 0, 1, 1, 2, 2), 0);
    EXPECT_EQ(pointops::Orient2dSign(0, 0, 1, 0, 0, 1), 1);
    EXPECT_EQ(pointops::Orient2dSign(0, 0, 0, 1, 1, 0), -1);
}

// A grid traced in several input orders: clockwise along the outer rows and columns from
// the lowest of the left-most points, first step straight up; every point inside or on.
TEST(Boundary, GridRingRunsClockwiseAlongTheOutsideFromTheLowestLeftmostPoint)
{
    const int cols = 7, rows = 5;
    for (unsigned seed : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<XYZ> pts = Grid(cols, rows);
        if (seed) std::shuffle(pts.begin(), pts.end(), std::mt19937(seed));
        Trace t;
        TraceOf(t, pts, 3.0f);
        ASSERT_EQ(t.status, 1);
        ASSERT_GE(t.ring.size(), 4u);
        EXPECT_EQ(t.ring[0].x, 0);
        EXPECT_EQ(t.ring[0].y, 0);
        EXPECT_EQ(t.ring[1].x, 0);
        EXPECT_GT(t.ring[1].y, 0);
        EXPECT_FALSE(SamePlace(t.ring.front(), t.ring.back())) << "the ring is returned open";
        EXPECT_EQ(pops_test::SignedArea2(t.ring), -2.0 * (cols - 1) * (rows - 1));
        for (const XYZ& v : t.ring) EXPECT_TRUE(v.x == 0 || v.y == 0 || v.x == cols - 1 || v.y == rows - 1);
        for (const XYZ& p : pts) EXPECT_TRUE(pops_test::InsideOrOn(t.ring, p.x, p.y));
        EXPECT_EQ(t.progress.StepTotal, double(pts.size() + 4));
        EXPECT_EQ(t.progress.steps, (long long)pts.size() + 4);
        EXPECT_EQ(t.progress.Message, "Processing...");
    }
}

// A ring that needs more than 1000 steps fails even though it could close; 1000 steps close.
TEST(Boundary, WalkOfMoreThanAThousandStepsFails)
{
    struct Case {
        int points;
        int status;
    };
    for (const Case c : {Case{1000, 1}, Case{1001, 0}}) {
        SCOPED_TRACE(c.points);
        Trace t;
        t.ring.push_back(XYZ{7, 7, 7});
        TraceOf(t, Circle(c.points, 1000), 10.0f);
        EXPECT_EQ(t.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(t.ring.size(), size_t(c.points) + 1);
        } else {
            EXPECT_EQ(t.ring.size(), 1u) << "nothing appended";
            EXPECT_EQ(t.progress.Message, kFailed);
        }
    }
}

// A point farther than maxEdge from all others joins the ring through a step that had fewer
// than three points in reach; with three in reach, the walk first closes without it, which is
// no outline, and the doubled edge reaches it.
TEST(Boundary, FarPointIsReachedByTheGrownRadiusOrTheDoubledEdge)
{
    const XYZ a{0, 0, 0}, b{0, 1, 0}, far{3, 0.5, 0}, d{0.5, 0.5, 0};
    for (const std::vector<XYZ>& pts : {std::vector<XYZ>{a, b, far}, std::vector<XYZ>{a, b, far, d}}) {
        SCOPED_TRACE(pts.size());
        Trace t;
        TraceOf(t, pts, 2.0f);
        ASSERT_EQ(t.status, 1);
        EXPECT_TRUE(std::any_of(t.ring.begin(), t.ring.end(), [&](const XYZ& v) { return SamePlace(v, far); }));
        for (const XYZ& p : pts) EXPECT_TRUE(pops_test::InsideOrOn(t.ring, p.x, p.y));
    }
}

// Cancelling during the copy leaves input and boundary as they were; later, the input is gone.
TEST(Boundary, CancelReturnsFourAndLeavesTheBoundaryUntouched)
{
    const std::vector<XYZ> grid = Grid(5, 5);
    struct Case {
        long long cancelAt;
        bool inputKept;
    };
    for (const Case c : {Case{1, true}, Case{10, true}, Case{26, false}, Case{27, false}, Case{29, false}}) {
        SCOPED_TRACE(c.cancelAt);
        std::vector<XYZ> pts = grid, boundary{XYZ{1, 2, 3}};
        CountingProgress progress;
        progress.cancelAt = c.cancelAt;
        C_PointOps ops;
        EXPECT_EQ(ops.GetPointsPolygon(pts, boundary, 3.0f, &progress), 4);
        EXPECT_EQ(pts.size(), c.inputKept ? grid.size() : 0u);
        ASSERT_EQ(boundary.size(), 1u);
        EXPECT_EQ(boundary[0].x, 1);
    }
}

// Two candidates at the same turning angle: the one the range query reports first is taken,
// which depends on the tree that the input order builds.
TEST(Boundary, EqualTurningAnglesKeepTheFirstReported)
{
    const XYZ s{0, 0, 0}, f{0, 1, 0}, k1{1, 1, 0}, k2{2, 1, 0}, k3{2, 0, 0};
    struct Case {
        std::vector<XYZ> pts;
        std::vector<XYZ> ring;
    };
    const Case cases[] = {
        {{s, f, k1, k2, k3}, {s, f, k2, k3}},
        {{s, f, k2, k1, k3}, {s, f, k1, k2, k3}},
    };
    for (const Case& c : cases) {
        Trace t;
        TraceOf(t, c.pts, 3.0f);
        ASSERT_EQ(t.status, 1);
        ASSERT_EQ(t.ring.size(), c.ring.size());
        for (size_t i = 0; i < c.ring.size(); ++i) EXPECT_TRUE(SamePlace(t.ring[i], c.ring[i])) << i;
    }
}

// Duplicated positions never give a zero-length edge, a NaN or a place visited twice.
TEST(Boundary, DuplicatedPositionsGiveNoZeroLengthEdge)
{
    for (int copies : {2, 3}) {
        SCOPED_TRACE(copies);
        std::vector<XYZ> pts = Grid(6, 4, copies);
        std::shuffle(pts.begin(), pts.end(), std::mt19937(copies));
        Trace t;
        TraceOf(t, pts, 3.0f);
        ASSERT_EQ(t.status, 1);
        std::set<std::pair<double, double>> places;
        for (const XYZ& v : t.ring) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
            EXPECT_TRUE(places.insert({v.x, v.y}).second) << v.x << " " << v.y;
        }
        EXPECT_EQ(pops_test::SignedArea2(t.ring), -2.0 * 5 * 3);
    }
}

// Fewer than three points, or three at one place, fail at once with the message.
TEST(Boundary, FewerThanThreePointsFailWithoutLooping)
{
    const std::vector<std::vector<XYZ>> inputs = {
        {}, {XYZ{1, 1, 1}}, {XYZ{1, 1, 1}, XYZ{5, 5, 5}}, {XYZ{2, 2, 0}, XYZ{2, 2, 1}, XYZ{2, 2, 2}}};
    for (const std::vector<XYZ>& in : inputs) {
        SCOPED_TRACE(in.size());
        Trace t;
        TraceOf(t, in, 3.0f);
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(t.ring.empty());
        EXPECT_EQ(t.progress.Message, kFailed);
    }
    Trace bad;
    TraceOf(bad, Grid(4, 4), std::nanf(""));
    EXPECT_EQ(bad.status, 0);
}

// A walk that dead-ends in a pocket is retried with a longer edge and closes; its ring never
// crosses itself and holds every point.
TEST(Boundary, RandomCloudsCloseWithoutCrossingAndHoldEveryPoint)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 100);
        std::vector<XYZ> pts;
        for (int i = 0; i < 3000; ++i) {
            const double x = u(rng), y = u(rng);
            // A notch and a hole make the outline concave.
            if ((x > 40 && x < 60 && y > 50) || std::hypot(x - 30, y - 30) < 8) continue;
            pts.push_back(XYZ{x + 684000, y + 5017000, 0});
        }
        Trace t;
        TraceOf(t, pts, 3.0f);
        ASSERT_EQ(t.status, 1);
        EXPECT_LT(pops_test::SignedArea2(t.ring), 0);
        EXPECT_EQ(pops_test::ProperCrossings(t.ring), 0);
        for (const XYZ& p : pts) ASSERT_TRUE(pops_test::InsideOrOn(t.ring, p.x, p.y)) << p.x << " " << p.y;
        for (const XYZ& v : t.ring)
            EXPECT_TRUE(std::any_of(pts.begin(), pts.end(), [&](const XYZ& p) { return SamePlace(p, v); }));
    }
}

// Sparse clouds (0.15 points per square metre) against an edge of 3 m: walks that close early
// around a few points are retried with a longer edge, so a traced ring holds every point.
TEST(Boundary, SparseCloudsGiveNoRingThatLeavesPointsOut)
{
    int traced = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 40);
        std::vector<XYZ> pts;
        for (int i = 0; i < 240; ++i) pts.push_back(XYZ{u(rng) + 684000, u(rng) + 5017000, 0});
        Trace t;
        TraceOf(t, pts, 3.0f);
        ASSERT_NE(t.status, 4);
        if (t.status != 1) continue;
        ++traced;
        EXPECT_EQ(pops_test::ProperCrossings(t.ring), 0);
        for (const XYZ& p : pts) ASSERT_TRUE(pops_test::InsideOrOn(t.ring, p.x, p.y)) << p.x << " " << p.y;
    }
    EXPECT_GT(traced, 15);
}

// Traces share no state: two at once give what each gives alone.
TEST(Boundary, ConcurrentTracesGiveTheSameRings)
{
    Trace alone1, alone2;
    TraceOf(alone1, Grid(30, 20), 3.0f);
    TraceOf(alone2, Circle(300, 100), 5.0f);
    Trace t1, t2;
    std::thread a([&] { TraceOf(t1, Grid(30, 20), 3.0f); });
    std::thread b([&] { TraceOf(t2, Circle(300, 100), 5.0f); });
    a.join();
    b.join();
    ASSERT_EQ(t1.ring.size(), alone1.ring.size());
    ASSERT_EQ(t2.ring.size(), alone2.ring.size());
    for (size_t i = 0; i < t1.ring.size(); ++i) EXPECT_TRUE(SamePlace(t1.ring[i], alone1.ring[i]));
    for (size_t i = 0; i < t2.ring.size(); ++i) EXPECT_TRUE(SamePlace(t2.ring[i], alone2.ring[i]));
}

// The LAS form walks every 30th point and returns the walk's result.
TEST(Boundary, LasFormTracesEveryThirtiethPointAndReportsTheWalk)
{
    struct Case {
        std::vector<XYZ> sampled;
        bool traced;
        size_t ringSize;
    };
    const Case cases[] = {
        {{XYZ{0, 0, 1}, XYZ{0, 2, 2}, XYZ{2, 2, 3}, XYZ{2, 0, 4}}, true, 4},
        {{XYZ{0, 0, 1}, XYZ{0, 2, 2}}, false, 0},
    };
    for (const Case& c : cases) {
        OmbrioIO::CLASIO las;
        for (const XYZ& s : c.sampled) {
            las.points.push_back(pops_test::Point(s.x, s.y, s.z));
            // Points between the sampled ones lie far away and must not be seen.
            for (int k = 1; k < 30; ++k) las.points.push_back(pops_test::Point(500 + k, 500, 0));
        }
        std::vector<OmbrioIO::PointCloud> boundary;
        C_PointOps ops;
        EXPECT_EQ(ops.GetPointsPolygon(las, boundary, 3.0f), c.traced);
        ASSERT_EQ(boundary.size(), c.ringSize);
        if (c.traced) {
            EXPECT_EQ(boundary[0].x, 0);
            EXPECT_EQ(boundary[1].z, 2);
        }
    }
}
