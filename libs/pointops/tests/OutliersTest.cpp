/*
 * Checks the two outlier filters of C_PointOps, which edit a point vector in place and return 9
 * when finished or 1 when cancelled. ErroPoints drops points without a close neighbour and is
 * compared with hand-made pairs and with BruteForce, a direct quadratic form of the same rule. MAD
 * drops points whose height lies far from the median and leaves the vector sorted by height. The
 * two differ on cancel: ErroPoints then leaves the points as they were, whereas MAD keeps the
 * removals already made.
 */
#include "PointOps.h"
#include "PointOpsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using OmbrioIO::PointCloud;
using pointops_test::Point;
using pointops_test::RecordingProgress;

namespace {

// Offsets of the second point from the first, and whether the pair survives. Being each other's
// only possible neighbour, both stay or both go.
struct PairCase {
    const char* name;
    double dx, dz;
    bool kept;
};

class IsolatedPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(IsolatedPairs, KeepsOrRemovesBoth)
{
    const PairCase& c = GetParam();
    C_PointOps ops;
    RecordingProgress progress;
    // The pair straddles a cell boundary of the 2 m grid (x = 2).
    std::vector<PointCloud> pts = {Point(1.5, 3, 10), Point(1.5 + c.dx, 3, 10 + c.dz)};
    EXPECT_EQ(ops.ErroPoints(pts, &progress, 0, 0, 10, 10), 9);
    EXPECT_EQ(pts.size(), c.kept ? 2u : 0u);
    // Only kept points are stepped.
    EXPECT_EQ(progress.steps, c.kept ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(ErroPoints, IsolatedPairs,
                         ::testing::Values(PairCase{"Near", 0.8, 1.0, true},
                                           PairCase{"TooFarInSpace", 0.8, 1.4, false},
                                           PairCase{"ExactlyOneApartInPlan", 1.0, 0, false},
                                           PairCase{"JustUnderOneInPlan", 0.999, 0, true},
                                           PairCase{"SpatialLimitReached", 0, 1.5, true}),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

// The rule written plainly: a point stays when another lies below 1.0 in plan and within
// 1.5 in space.
std::vector<PointCloud> BruteForce(const std::vector<PointCloud>& pts)
{
    std::vector<PointCloud> kept;
    for (size_t i = 0; i < pts.size(); ++i) {
        int count = 0;
        for (size_t j = 0; j < pts.size(); ++j) {
            const double dx = pts[i].x - pts[j].x, dy = pts[i].y - pts[j].y, dz = pts[i].z - pts[j].z;
            // The negated comparison is deliberate in effect: a NaN height makes the distance NaN,
            // NaN > 1.5 is false, and the neighbour counts. Written as <= 1.5, it would not.
            if (std::sqrt(dx * dx + dy * dy) < 1.0 && !(std::sqrt(dx * dx + dy * dy + dz * dz) > 1.5)) ++count;
        }
        // The inner loop also meets the point itself, so two matches mean one real neighbour. An
        // exact duplicate counts as a neighbour.
        if (count >= 2) kept.push_back(pts[i]);
    }
    return kept;
}

TEST(ErroPoints, MatchesTheRuleInOrderAndEvenWithATooSmallBox)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> xy(0, 40), z(0, 10);
    std::vector<PointCloud> pts;
    for (int i = 0; i < 3000; ++i) pts.push_back(Point(500000 + xy(rng), 5000000 + xy(rng), z(rng)));
    // Duplicates, heights that are not numbers (they never fail the spatial test), and pairs
    // exactly 1.5 apart in z beyond the box.
    for (int i = 0; i < 50; ++i) pts.push_back(pts[size_t(i) * 7]);
    for (int i = 0; i < 40; ++i) pts.push_back(Point(500000 + xy(rng), 5000000 + xy(rng), i % 2 ? NAN : z(rng)));
    // Pairs stand 3 apart in x and at least 5 from the random points, so a pair depends on itself
    // alone. Odd i gives a gap of exactly 1.5, which is kept; even i goes just beyond it.
    for (int i = 0; i < 10; ++i) {
        pts.push_back(Point(500045 + i * 3, 5000000 + i, 7));
        pts.push_back(Point(500045 + i * 3, 5000000 + i, i % 2 ? 8.5 : 8.5000001));
    }
    const std::vector<PointCloud> expected = BruteForce(pts);
    // Guards the sample: more than 500 points must stay and more than 500 must go, or the
    // comparison would prove little.
    ASSERT_GT(expected.size(), 500u);
    ASSERT_LT(expected.size(), pts.size() - 500);

    // With 10 the box shrinks to the middle 20 by 20, leaving points outside on every side, and
    // the result must not change.
    for (double shrink : {0.0, 10.0}) {
        std::vector<PointCloud> work = pts;
        C_PointOps ops;
        RecordingProgress progress;
        EXPECT_EQ(ops.ErroPoints(work, &progress, 500000 + shrink, 5000000 + shrink, 500040 - shrink,
                                 5000040 - shrink),
                  9);
        ASSERT_EQ(work.size(), expected.size());
        for (size_t i = 0; i < work.size(); ++i) {
            EXPECT_EQ(work[i].x, expected[i].x);
            EXPECT_EQ(work[i].y, expected[i].y);
            // NaN never equals NaN, so the heights are compared by whether they are numbers; x and
            // y identify the point.
            EXPECT_EQ(std::isnan(work[i].z), std::isnan(expected[i].z));
        }
        EXPECT_EQ(progress.steps, int(expected.size()));
    }
}

TEST(ErroPoints, EmptyBlockAndCancelRemoveNothing)
{
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> none;
    EXPECT_EQ(ops.ErroPoints(none, &progress, 0, 0, 10, 10), 9);
    EXPECT_TRUE(none.empty());

    // The first point is isolated and judged before the cancel comes.
    std::vector<PointCloud> pts = {Point(0, 0, 0), Point(5, 5, 0), Point(5.1, 5, 0), Point(5.2, 5, 0)};
    const std::vector<PointCloud> before = pts;
    // Calls made while cancelAt is 0 are not counted, so the earlier empty run does not use up
    // any. The isolated first point takes no step, and the second answered call cancels.
    progress.cancelAt = 2;
    EXPECT_EQ(ops.ErroPoints(pts, &progress, 0, 0, 10, 10), 1);
    ASSERT_EQ(pts.size(), before.size());
    EXPECT_EQ(pts[0].x, 0);
}

// Gives the points x = 0, 1, 2 and so on in the order listed, with the heights as z.
std::vector<PointCloud> WithHeights(std::initializer_list<double> z)
{
    std::vector<PointCloud> pts;
    double x = 0;
    for (double v : z) pts.push_back(Point(x++, 0, v));
    return pts;
}

TEST(MAD, RemovesFarHeightsAndLeavesTheRestSorted)
{
    C_PointOps ops;
    RecordingProgress progress;
    // Median 5.5; deviations 0.5 0.5 1.5 1.5 2.5 2.5 4.5 94.5: MAD 2, threshold 7.
    std::vector<PointCloud> pts = WithHeights({100, 6, 3, 5, 7, 4, 8, 1});
    EXPECT_EQ(ops.MAD(pts, &progress), 9);
    std::vector<double> z;
    for (const PointCloud& p : pts) z.push_back(p.z);
    // The 1 stays because its deviation of 4.5 is under 7, while 100 with 94.5 goes.
    EXPECT_EQ(z, (std::vector<double>{1, 3, 4, 5, 6, 7, 8}));
    EXPECT_GT(progress.setPosCalls, 0);
    EXPECT_NEAR(progress.Position, 0.05 + 0.31 + 0.31, 1e-9);
}

TEST(MAD, EqualHeightsEmptyAndCancel)
{
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> flat = WithHeights({2, 2, 2, 2, 2});
    EXPECT_EQ(ops.MAD(flat, &progress), 9);
    // With equal heights both the MAD and the deviations are 0, so a deviation equal to the
    // threshold must not be removed.
    EXPECT_EQ(flat.size(), 5u);

    std::vector<PointCloud> none;
    EXPECT_EQ(ops.MAD(none, &progress), 9);

    // Cancelled in the removal walk after the outlier at the top went: the rest stays sorted.
    std::vector<PointCloud> pts = WithHeights({-50, 5, 5, 6, 4, 5});
    RecordingProgress cancelling;
    cancelling.cancelAt = 6 + 2; // the first walk, then two points of the second
    // The eighth answered call is the first to return false. By then -50, which is 55 from the
    // median of 5, has been removed, and that removal stands although the status is 1.
    EXPECT_EQ(ops.MAD(pts, &cancelling), 1);
    std::vector<double> z;
    for (const PointCloud& p : pts) z.push_back(p.z);
    EXPECT_EQ(z, (std::vector<double>{4, 5, 5, 5, 6}));
}

} // namespace
