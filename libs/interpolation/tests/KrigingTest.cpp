/*
 * Checks the kriging estimate of kigingIn against an independent solver, and checks LUDecompose
 * and area directly. Random layouts come from generators with fixed seeds, so each run draws the
 * same sequence. KrigingReference decides which rule a layout must obey: an estimate inside the
 * samples' z range must be matched, one outside it must be replaced by the mean z.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Kriging.h"
#include "KrigingReference.h"

namespace {

using Samples = std::vector<TPoint3D<double>>;

Samples RandomSamples(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> xy(0, 10), z(100, 120);
    Samples s(n);
    // Braced initialisers are evaluated left to right, so x, y and z are drawn in that order;
    // reordering the draws changes the layouts behind each trial number.
    for (auto& p : s) p = {500000 + xy(rng), 5200000 + xy(rng), z(rng)};
    return s;
}

double Mean(const Samples& s)
{
    double sum = 0;
    for (const auto& p : s) sum += p.z;
    return sum / s.size();
}

TEST(Kriging, TooFewSamplesGiveZero)
{
    Samples none;
    Samples one{{1, 2, 7}};
    Samples three{{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
    EXPECT_EQ(kigingIn(none, 0, 0, 0), 0);
    EXPECT_EQ(kigingIn(one, 1, 2, 1), 0);
    // Three samples are present but n is 1, so the result must be 0 as for a single sample.
    EXPECT_EQ(kigingIn(three, 0.2, 0.2, 1), 0) << "only the first n samples count";
}

TEST(Kriging, MatchesAnIndependentSolveAndInterpolatesExactly)
{
    std::mt19937 rng(7);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes run from 3 to 42: trial 0 gives 3 samples, trial 39 gives 42, and trial 40 starts
        // again at 3.
        Samples s = RandomSamples(rng, 3 + trial % 40);
        const double x = s[0].x + 0.37, y = s[0].y - 0.21;
        const double reference = KrigingReference(s, x, y);
        double lo = s[0].z, hi = s[0].z;
        for (const auto& p : s) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
        const double got = kigingIn(s, x, y, static_cast<int>(s.size()));
        if (reference >= lo && reference <= hi) {
            EXPECT_NEAR(got, reference, 1e-7) << "trial " << trial;
            ++compared;
        } else {
            EXPECT_DOUBLE_EQ(got, Mean(s)) << "trial " << trial;
        }
        // At a sample's own position the estimate is that sample's z.
        EXPECT_NEAR(kigingIn(s, s[2].x, s[2].y, static_cast<int>(s.size())), s[2].z, 1e-7);
    }
    // Without this count the loop could pass with nearly all trials taking the mean branch,
    // leaving the solver itself barely tested.
    EXPECT_GT(compared, 100);
}

TEST(Kriging, EstimateOutsideTheSampleRangeFallsBackToTheMean)
{
    // Find a layout whose exact estimate lies above the largest sample, then check the rule.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 5000; ++trial) {
        Samples s = RandomSamples(rng, 4);
        // Queries reach 5 units beyond the 10-unit square of samples on each side, where
        // extrapolation can exceed the largest z.
        std::uniform_real_distribution<double> q(-5, 15);
        const double x = 500000 + q(rng), y = 5200000 + q(rng);
        double hi = s[0].z;
        for (const auto& p : s) hi = std::max(hi, p.z);
        // The margin keeps rounding differences between the two solvers from deciding whether the
        // estimate counts as out of range.
        if (KrigingReference(s, x, y) > hi + 1e-6) {
            EXPECT_DOUBLE_EQ(kigingIn(s, x, y, 4), Mean(s));
            return;
        }
    }
    FAIL() << "no layout with an estimate above the samples was found";
}

TEST(Kriging, DegenerateLayoutsGiveAFiniteValueWithinTheSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Samples samples;
        double x, y;
    } cases[] = {
        {"three collinear", {{0, 0, 1}, {1, 1, 2}, {2, 2, 6}}, 0.5, 1.5},
        {"duplicated positions", {{0, 0, 1}, {0, 0, 3}, {1, 0, 5}, {1, 0, 5}}, 0.5, 0.5},
        {"all at one place", {{3, 3, 1}, {3, 3, 2}, {3, 3, 4}}, 3, 4},
        {"a coordinate that is not a number", {{0, 0, 1}, {nan, 0, 2}, {1, 1, 6}}, 0.5, 0.5},
    };
    for (Case& c : cases) {
        // The lowest z is 1 in each case, so a result of 0, as given for too few samples, would
        // fail the lower bound.
        double v = 0;
        ASSERT_NO_THROW(v = kigingIn(c.samples, c.x, c.y, static_cast<int>(c.samples.size()))) << c.name;
        double lo = c.samples[0].z, hi = c.samples[0].z;
        for (const auto& p : c.samples) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_GE(v, lo) << c.name;
        EXPECT_LE(v, hi) << c.name;
    }
}

TEST(Kriging, AllZeroRowIsANumericException)
{
    // The matrix is used as constructed, so this case depends on its elements starting at zero.
    TMatrix<double> a(2, 2);
    std::vector<size_t> pivots;
    EXPECT_THROW(LUDecompose(a, pivots), NumericException);
}

TEST(Kriging, AreaGivesSmallestAndLargest)
{
    // Neither expected result is 0, so an output left unwritten fails.
    double lo = 0, hi = 0;
    area({3, 1, 2}, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
}

} // namespace
