/*
 * Checks the metric catalogue and the matrix that CalculatePara builds from a point cloud. Random
 * points go both to CalculatePara and straight to Canopy_Metrics and CCloudMetics, and the results
 * must agree exactly, as both sides work on the same values. The matrix holds one row per grid
 * cell and one column per selected flag, in flag order. CalculatePara empties the vector it is
 * given, so a test that needs its points again hands over a copy.
 */
#include "RegressionEngine.h"

#include "CanopyMetrics.h"
#include "CloudMetics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

using Points = std::vector<OmbrioIO::PointCloud>;

OmbrioIO::PointCloud Point(double x, double y, double z, int intensity, int ret, int angle)
{
    OmbrioIO::PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = uint16_t(intensity);
    p.returnNumber = uint16_t(ret);
    p.scanAngleRank = int8_t(angle);
    return p;
}

// `perCell` random points in every cell of a cols x rows box of square cells, heights and
// intensities shifted by the cell index so that rows out of order show.
Points BlockPoints(double x0, double y0, double cell, int cols, int rows, int perCell, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Points pts;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int k = i * cols + j;
            for (int p = 0; p < perCell; ++p) {
                const double x = x0 + (j + u(gen)) * cell;
                // Row 0 is the top one: with 10 rows of 20 units, i = 0 puts y between y0 + 180
                // and y0 + 200. The index k thus counts from the top left, the order expected of
                // the matrix rows.
                const double y = y0 + (rows - 1 - i + u(gen)) * cell;
                // u draws from [0, 1), so cell 0 gets heights from 0 to 25 and cell 99 from 49.5
                // to 74.5. C++ leaves open the order in which these arguments draw from gen, so
                // expected values must come from the same points, not from stored numbers.
                pts.push_back(Point(x, y, k * 0.5 + 25 * u(gen), 10 * k + int(200 * u(gen)),
                                    1 + int(3 * u(gen)), int(30 * u(gen)) - 15));
            }
        }
    return pts;
}

// The points come by value because CalculatePara empties its vector. The unique_ptr owns the
// returned array and is null when the cell count is refused; the column count cannot be the cause
// here, as it is taken from the flags themselves.
std::unique_ptr<double[]> Matrix(const int* flags, Points pts, double minX, double maxX, double minY,
                                 double maxY, double w, double h, int cells)
{
    return std::unique_ptr<double[]>(
        CalculatePara(flags, pts, minX, maxX, minY, maxY, w, h, cells, CountSelected(flags)));
}

} // namespace

TEST(RegressionMetrics, CatalogueDefaultsGroupsAndCounts)
{
    int flags[kMetricCount];
    SetDefaultFlags(flags);
    EXPECT_EQ(CountSelected(flags), 18);
    for (int i = 0; i < kMetricCount; ++i) EXPECT_EQ(flags[i], (i < 15 || i >= 40) ? 1 : 0) << i;

    int only42[kMetricCount] = {};
    only42[42] = 1;
    EXPECT_EQ(CountSelected(only42), 1);
    int none[kMetricCount] = {};
    EXPECT_EQ(CountSelected(none), 0);

    // The groups tile the catalogue in order, and the names follow the levels.
    int next = 0;
    for (const MetricGroup& g : kMetricGroups) {
        EXPECT_EQ(g.first, next) << g.title;
        EXPECT_EQ(g.hasPicker, g.count > 1) << g.title;
        next += g.count;
    }
    // The loop alone would pass if the last group were missing; the sum shows that the groups
    // reach the end.
    EXPECT_EQ(next, kMetricCount);
    EXPECT_STREQ(kMetricNames[0], "Elev P01");
    EXPECT_STREQ(kMetricNames[14], "Elev P99");
    EXPECT_STREQ(kMetricNames[24], "Elev D100");
    EXPECT_STREQ(kMetricNames[39], "Int P99");
    EXPECT_STREQ(kMetricNames[41], "GAP Fraction");
    EXPECT_STREQ(kMetricGroups[2].title, "Intensity Percentile");
}

// Every flag reads the record position or grid it names, checked against the libraries
// called directly on the same points.
TEST(RegressionMetrics, EveryFlagReadsItsRecordPositionInFlagOrder)
{
    const double x0 = 500000, y0 = 4000000, cell = 20;
    const int cols = 10, rows = 10;
    const Points pts = BlockPoints(x0, y0, cell, cols, rows, 40, 7);
    const double maxX = x0 + cols * cell, maxY = y0 + rows * cell;

    Points forCanopy = pts, forCloud = pts;
    Canopy_Metrics canopy;
    ASSERT_TRUE(canopy.canopy_for_regression(forCanopy, x0, maxX, y0, maxY, cell, cell));
    CCloudMetics cloud;
    ASSERT_TRUE(cloud.elevation_metrics_regression(forCloud, x0, maxX, y0, maxY, cell, cell));
    ASSERT_TRUE(cloud.intensity_mertrics_regression(forCloud, x0, maxX, y0, maxY, cell, cell));

    int all[kMetricCount];
    for (int& f : all) f = 1;
    const auto matrix = Matrix(all, pts, x0, maxX, y0, maxY, cell, cell, cols * rows);
    ASSERT_TRUE(matrix);
    for (int k = 0; k < cols * rows; ++k) {
        const double* row = matrix.get() + k * kMetricCount;
        const double* e = cloud.elevationRecords + k * 57;
        const double* in = cloud.intensityRecords + k * 44;
        for (int f = 0; f < 15; ++f) ASSERT_EQ(row[f], e[29 + f]) << k << " " << f;
        // Density flags 15 to 24 read positions 47 to 56. The percentiles above end at 43, so
        // positions 44 to 46 have no flag.
        for (int f = 15; f < 25; ++f) ASSERT_EQ(row[f], e[32 + f]) << k << " " << f;
        for (int f = 25; f < 40; ++f) ASSERT_EQ(row[f], in[f + 3]) << k << " " << f;
        ASSERT_EQ(row[40], double(canopy.laiGrid[k])) << k;
        ASSERT_EQ(row[41], double(canopy.gapGrid[k])) << k;
        ASSERT_EQ(row[42], double(canopy.coverGrid[k])) << k;
    }
    // Top row first, each row left to right: heights rise with the cell index.
    for (int k = 1; k < cols * rows; ++k)
        EXPECT_LT(matrix[(k - 1) * kMetricCount + 0], matrix[k * kMetricCount + 0] + 12.5) << k;
    // Heights in the top left cell stay below 25 and those in the bottom right start at 49.5, so
    // chance cannot upset this. Rows laid from the bottom up would set cell 90 (45 to 70) against
    // cell 9 (4.5 to 29.5) and fail.
    EXPECT_LT(matrix[7], matrix[99 * kMetricCount + 7]);

    // Only the last density and the last intensity percentile: positions 56 and 42.
    int two[kMetricCount] = {};
    two[24] = two[39] = 1;
    const auto pair = Matrix(two, pts, x0, maxX, y0, maxY, cell, cell, cols * rows);
    ASSERT_TRUE(pair);
    for (int k = 0; k < cols * rows; ++k) {
        // Unselected metrics leave no gaps: two flags give rows of two values, the lower flag
        // first.
        EXPECT_EQ(pair[k * 2], cloud.elevationRecords[k * 57 + 56]);
        EXPECT_EQ(pair[k * 2 + 1], cloud.intensityRecords[k * 44 + 42]);
    }
}

TEST(RegressionMetrics, PlotCellDefaultFlagsAndCanopyCoverOnly)
{
    const double x0 = 100, y0 = 200, r = 5;
    Points pts = BlockPoints(x0 - r, y0 - r, 2 * r, 1, 1, 60, 11);
    const Points copy = pts;
    int flags[kMetricCount];
    SetDefaultFlags(flags);
    // The cell side of 20 is twice the box width of 10, so the whole plot falls into one cell. The
    // call bypasses Matrix so that the emptied pts can be checked.
    std::unique_ptr<double[]> row(
        CalculatePara(flags, pts, x0 - r, x0 + r, y0 - r, y0 + r, 4 * r, 4 * r, 1, 18));
    ASSERT_TRUE(row);
    EXPECT_TRUE(pts.empty());
    // Zero capacity shows that the memory was released too, which clear() alone does not do.
    EXPECT_EQ(pts.capacity(), 0u);
    for (int c = 1; c < 15; ++c) EXPECT_LE(row[c - 1], row[c]) << c; // percentiles ascend

    Points forCanopy = copy;
    Canopy_Metrics canopy;
    canopy.canopy_for_regression(forCanopy, x0 - r, x0 + r, y0 - r, y0 + r, 4 * r, 4 * r);
    // Flags 15 to 39 are off, so metrics 40 to 42 move up to columns 15 to 17.
    EXPECT_EQ(row[15], double(canopy.laiGrid[0]));
    EXPECT_EQ(row[16], double(canopy.gapGrid[0]));
    EXPECT_EQ(row[17], double(canopy.coverGrid[0]));

    int only42[kMetricCount] = {};
    only42[42] = 1;
    const auto cover = Matrix(only42, copy, x0 - r, x0 + r, y0 - r, y0 + r, 4 * r, 4 * r, 1);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover[0], double(canopy.coverGrid[0]));
}

// The cell count must be the one the libraries lay, or the copy would read past their
// records; a mismatch gives no matrix.
TEST(RegressionMetrics, DivisionToleranceAndMismatchedCellCountGivesNoMatrix)
{
    struct Case {
        const char* name;
        double width, height;
        int cells; // cells the division gives
    };
    const double cell = 2;
    // The two directions round differently: an excess of 5e-5 of a cell is absorbed down (10 rows)
    // but adds a column across (11). Across, 1e-6 of a cell is still absorbed.
    const Case cases[] = {
        {"10 across plus 1e-6 of a cell", 10 * cell * (1 + 1e-7), 2 * cell, 10 * 2},
        {"10 across plus 1e-4 of a cell", 10 * cell + 1e-4 * cell, 2 * cell, 11 * 2},
        {"just short of 10 across", 10 * cell - 1e-9, 2 * cell, 10 * 2},
        {"10 down plus 5e-5 of a cell", 2 * cell, 10 * cell + 5e-5 * cell, 2 * 10},
        {"10 across plus 5e-5 of a cell", 10 * cell + 5e-5 * cell, 2 * cell, 11 * 2},
    };
    int only42[kMetricCount] = {};
    only42[42] = 1;
    for (const Case& c : cases) {
        Points pts = BlockPoints(0, 0, cell, 2, 2, 12, 3);
        // The points fill only 2 x 2 cells of the grid, so this also shows that empty cells do not
        // prevent a matrix.
        const auto ok = Matrix(only42, pts, 0, c.width, 0, c.height, cell, cell, c.cells);
        EXPECT_TRUE(ok) << c.name;
        Points again = pts;
        // One cell too few must be refused, and the points are used up even then.
        double* wrong = CalculatePara(only42, again, 0, c.width, 0, c.height, cell, cell, c.cells - 1, 1);
        EXPECT_EQ(wrong, nullptr) << c.name;
        EXPECT_TRUE(again.empty()) << c.name;
        delete[] wrong;
    }
    // A paranum that is not the selected count is refused too.
    Points pts = BlockPoints(0, 0, cell, 1, 1, 12, 3);
    EXPECT_EQ(CalculatePara(only42, pts, 0, cell, 0, cell, cell, cell, 1, 2), nullptr);
}

TEST(RegressionMetrics, ColumnRangeAndFiniteTest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double one[] = {4.5, 1};
    EXPECT_EQ(ColumnMax(one, 0, 2, 1), 4.5);
    EXPECT_EQ(ColumnMin(one, 0, 2, 1), 4.5);
    // With a stride of 2 and 3 rows, column 1 is read at indexes 1, 3 and 5; the NaN between two
    // numbers must not disturb either result.
    const double rows[] = {0, 3, 0, nan, 0, 5}; // column 1 holds 3, NaN, 5
    EXPECT_EQ(ColumnMax(rows, 1, 2, 3), 5);
    EXPECT_EQ(ColumnMin(rows, 1, 2, 3), 3);
    EXPECT_FALSE(IsNotFinite(std::numeric_limits<double>::max()));
    EXPECT_FALSE(IsNotFinite(-std::numeric_limits<double>::max()));
    EXPECT_TRUE(IsNotFinite(nan));
    EXPECT_TRUE(IsNotFinite(inf));
    EXPECT_TRUE(IsNotFinite(-inf));
}
