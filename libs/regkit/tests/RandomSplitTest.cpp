/*
 * Checks that a random split divides a table into held-out and remaining rows without losing,
 * repeating or mixing up rows, and tests the small random and statistics helpers. RunSplit builds
 * a table whose values encode their row number, seeds std::srand and calls a split function
 * through a pointer. ExpectPartition then recovers the row numbers from the targets.
 */
#include "RandomSplit.h"
#include "RegStats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The p vectors hold the k held-out rows and the r vectors the rest, with two X values for each
// target.
struct Split {
    std::vector<double> Xp, yp, Xr, yr;
};

using SplitFn = void (*)(double*, double*, int, int, int, double*&, double*&, double*&, double*&);

// Row i holds {i, -i} with target 100 + i.
Split RunSplit(int n, int k, unsigned seed, SplitFn fn = RandomSplitDataSet)
{
    std::vector<double> X, y;
    for (int i = 0; i < n; ++i) {
        X.insert(X.end(), {double(i), -double(i)});
        y.push_back(100 + i);
    }
    // Seeding directly before the call makes the split depend on the seed alone, not on earlier
    // tests.
    std::srand(seed);
    double *Xp = nullptr, *yp = nullptr, *Xr = nullptr, *yr = nullptr;
    fn(X.data(), y.data(), n, 2, k, Xp, yp, Xr, yr);
    // The same clamping that is expected of the split: k = 9 with 5 rows gives 5, and k = -2 gives
    // 0. It sets how many values may be read from the returned arrays.
    const int kk = std::max(0, std::min(k, n));
    Split s{{Xp, Xp + kk * 2}, {yp, yp + kk}, {Xr, Xr + (n - kk) * 2}, {yr, yr + (n - kk)}};
    delete[] Xp;
    delete[] yp;
    delete[] Xr;
    delete[] yr;
    return s;
}

// Each row lands in exactly one part, whole (both values and its target), in input order.
void ExpectPartition(const Split& s, int n, int k)
{
    ASSERT_EQ(s.yp.size(), static_cast<size_t>(k));
    ASSERT_EQ(s.yr.size(), static_cast<size_t>(n - k));
    std::vector<int> seen(n, 0);
    for (const auto* part : {&s.yp, &s.yr}) {
        const std::vector<double>& X = part == &s.yp ? s.Xp : s.Xr;
        for (size_t i = 0; i < part->size(); ++i) {
            // Target 103 means row 3. The bounds are asserted before the number is used as an
            // index.
            const int row = static_cast<int>((*part)[i]) - 100;
            ASSERT_GE(row, 0);
            ASSERT_LT(row, n);
            ++seen[row];
            EXPECT_EQ(X[2 * i], row);
            // Row 0 stores -0.0 here, which compares equal to 0.
            EXPECT_EQ(X[2 * i + 1], -row);
            if (i > 0) {
                EXPECT_LT((*part)[i - 1], (*part)[i]);
            }
        }
    }
    for (int r = 0; r < n; ++r) EXPECT_EQ(seen[r], 1) << "row " << r;
}

} // namespace

TEST(RandomSplitDataSet, EveryRowLandsInExactlyOnePart)
{
    struct Case {
        int n, k;
    };
    const Case cases[] = {{10, 1}, {10, 9}, {10, 0}, {2, 1}, {96, 9}, {96, 48}, {1000, 999}, {37, 20}};
    for (const Case& c : cases)
        for (unsigned seed : {1u, 7u, 99u}) {
            SCOPED_TRACE(testing::Message() << "n=" << c.n << " k=" << c.k << " seed=" << seed);
            ExpectPartition(RunSplit(c.n, c.k, seed), c.n, c.k);
        }
}

TEST(RandomSplitDataSet, SameSeedSameSplitUnderEveryName)
{
    const Split a = RunSplit(50, 12, 2024);
    for (SplitFn fn : {RandomSplitDataSet, RandomSplitDataSet1, RandomSplitDataSet2, RandomSplitDataSet3}) {
        const Split b = RunSplit(50, 12, 2024, fn);
        EXPECT_EQ(a.yp, b.yp);
        EXPECT_EQ(a.yr, b.yr);
    }
    bool differs = false;
    // Tries up to five other seeds and needs just one different split, so a chance match does not
    // fail the test. Targets are unique, so comparing yp compares the chosen rows.
    for (unsigned seed = 1; seed < 6 && !differs; ++seed) differs = RunSplit(50, 12, seed).yp != a.yp;
    EXPECT_TRUE(differs);
}

// Holding out more rows than one 15-bit draw can reach (n > 32768) still ends.
TEST(RandomSplitDataSet, LargeHoldOutEnds_MendedFault)
{
    ExpectPartition(RunSplit(40000, 36000, 3), 40000, 36000);
}

TEST(RandomSplitDataSet, HoldOutOutsideTheTableIsClamped)
{
    ExpectPartition(RunSplit(5, 9, 1), 5, 5);
    ExpectPartition(RunSplit(5, -2, 1), 5, 0);
}

TEST(RegRand15, YieldsFifteenBitValues)
{
    std::srand(77);
    int lo = 1 << 20, hi = -1;
    // About six draws for each of the 32768 possible values, so evenly spread draws should reach
    // both ends.
    for (int i = 0; i < 200000; ++i) {
        const int v = RegRand15();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
}

TEST(RegStats, IndexOfExtremesAndCoDeviation)
{
    const double v[] = {3, 9, 1, 9, 1};
    EXPECT_EQ(MaxValueIndex(v, 5), 1); // first of the ties
    EXPECT_EQ(MinValueIndex(v, 5), 2);
    EXPECT_EQ(MaxValueIndex(v, 1), 0);
    EXPECT_EQ(MinValueIndex(v, 0), 0);
    // The products are 4.5, 0.5, 0.5 and 4.5, which sum to 10.
    const double a[] = {1, 2, 3, 4}, b[] = {2, 4, 6, 8};
    EXPECT_DOUBLE_EQ(CoDeviationSum(a, b, 4), 10.0); // sum of (a - 2.5)(b - 5)
    EXPECT_EQ(CoDeviationSum(a, b, 0), 0.0);
}
