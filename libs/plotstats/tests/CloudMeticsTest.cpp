/*
 * Tests the metrics class on small synthetic point sets, through its per-cell calls and through
 * the regression calls that divide a box into cells. Hand-computed numbers and named references
 * fix the statistics first; later tests then use the per-cell results as the expected content of
 * the regression records. The rest covers how a box is divided, and what sparse, constant, NaN or
 * refused input leaves behind. A regression record starts with the point count, and a count of 0
 * marks a cell without statistics.
 */
#include <gtest/gtest.h>

#include "CloudMetics.h"
#include "MetricCellReference.h"
#include "ReferenceStats.h"

#include <cmath>
#include <random>

namespace {

using OmbrioIO::PointCloud;
using M = CCloudMetics;

PointCloud Pt(double x, double y, double z, int intensity = 0)
{
    // Intensity is stored in 16 bits, so a value outside 0 to 65535 would wrap.
    PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = uint16_t(intensity);
    return p;
}

// Points in the unit square at (x0, y0) carrying each value as z and as intensity.
std::vector<PointCloud> Cell(const std::vector<double>& values, double x0 = 0, double y0 = 0)
{
    std::vector<PointCloud> pts;
    // Offsets run from 0.05 to 0.86, so no point touches an edge of its unit cell and the division
    // cannot move it to a neighbour. The cast drops fractions: a value of 0.5 gives z 0.5 but
    // intensity 0.
    for (size_t i = 0; i < values.size(); ++i)
        pts.push_back(Pt(x0 + 0.05 + 0.09 * double(i % 10), y0 + 0.05 + 0.09 * double(i / 10 % 10),
                         values[i], int(values[i])));
    return pts;
}

TEST(CloudMetics, HandComputedStatistics)
{
    struct Expect {
        // A pointer to member lets each row of the table name the field it checks, so a case lists
        // only the statistics that matter to it.
        double M::*member;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<Expect> expect;
        std::vector<double> density;
    };
    // Some values worked through. For 1 to 10 the squared deviations add up to 82.5, and 82.5 / 9
    // gives the variance 9.1667; the 5 percent cumulative level needs 2.75 of 55, reached at 1 + 2
    // = 3, hence 2. For {4, 2} the first value alone covers 2 of 6, which reaches the 30 percent
    // level (1.8) but not the 40 percent one (2.4), so the result jumps from 2 to 4 there. The
    // values 1 to 10 and {4, 2} are unsorted on purpose of the check: order of input must not
    // matter.
    const Case cases[] = {
        {"1 to 10",
         {3, 1, 4, 10, 5, 9, 2, 6, 8, 7},
         {{&M::elev_mean_z, 5.5}, {&M::elev_median_z, 5.5}, {&M::elev_min_z, 1}, {&M::elev_max_z, 10},
          {&M::elev_variance_z, 9.1666666667}, {&M::elev_stddev_z, 3.0276503541},
          {&M::elev_aad_z, 2.5}, {&M::elev_madmedian_z, 2.5}, {&M::elev_cv_z, 0.5504818826},
          {&M::elev_skewness_z, 0}, {&M::elev_kurtosis_z, 1.7757575758},
          {&M::elev_sqrt_mean_sq, 6.2048368230}, {&M::elev_curt_mean_cube, 6.7128734446},
          {&M::elev_canpoy_relief_ratio, 0.5}, {&M::elev_percentile_1st, 1.09},
          {&M::elev_percentile_25th, 3.25}, {&M::elev_percentile_50th, 5.5},
          {&M::elev_percentile_75th, 7.75}, {&M::elev_percentile_99th, 9.91}, {&M::elev_IQ, 4.5},
          {&M::elev_AIH_1st, 1}, {&M::elev_AIH_5th, 2}, {&M::elev_AIH_25th, 5}, {&M::elev_AIH_50th, 7},
          {&M::elev_AIH_75th, 9}, {&M::elev_AIH_99th, 10}, {&M::elev_AIH_IQ, 4},
          {&M::int_mean, 5.5}, {&M::int_median_z, 5.5}, {&M::int_variance, 9.1666666667},
          {&M::int_stddev, 3.0276503541}, {&M::int_aad, 2.5}, {&M::int_madmedian, 2.5},
          {&M::int_kurtosis, 1.7757575758}, {&M::int_percentile_25th, 3.25},
          {&M::int_AII_25th, 5}, {&M::int_con_iq, 4.5}, {&M::int_min, 1}, {&M::int_max, 10}},
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
        {"a constant set",
         {5, 5, 5, 5},
         {{&M::elev_mean_z, 5}, {&M::elev_variance_z, 0}, {&M::elev_cv_z, 0}, {&M::elev_skewness_z, 0},
          {&M::elev_kurtosis_z, 0}, {&M::elev_canpoy_relief_ratio, 0}, {&M::elev_madmedian_z, 0},
          {&M::elev_percentile_1st, 5}, {&M::elev_percentile_99th, 5}, {&M::elev_AIH_1st, 5},
          {&M::elev_AIH_IQ, 0}, {&M::elev_sqrt_mean_sq, 5}, {&M::elev_curt_mean_cube, 5},
          {&M::int_kurtosis, 0}, {&M::int_skewness, 0}, {&M::int_con_iq, 0}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two values",
         {4, 2},
         {{&M::elev_mean_z, 3}, {&M::elev_variance_z, 2}, {&M::elev_stddev_z, 1.4142135624},
          {&M::elev_aad_z, 1}, {&M::elev_madmedian_z, 1}, {&M::elev_cv_z, 0.4714045208},
          {&M::elev_skewness_z, 0}, {&M::elev_kurtosis_z, 1}, {&M::elev_sqrt_mean_sq, 3.1622776602},
          {&M::elev_curt_mean_cube, 3.3019272489}, {&M::elev_percentile_1st, 2.02},
          {&M::elev_percentile_25th, 2.5}, {&M::elev_percentile_75th, 3.5}, {&M::elev_IQ, 1},
          {&M::elev_AIH_30th, 2}, {&M::elev_AIH_40th, 4}, {&M::elev_AIH_IQ, 2},
          {&M::int_AII_25th, 2}, {&M::int_AII_75th, 4}},
         {0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0.5}},
        {"one value",
         {7},
         {{&M::elev_mean_z, 7}, {&M::elev_variance_z, 0}, {&M::elev_stddev_z, 0}, {&M::elev_cv_z, 0},
          {&M::elev_percentile_99th, 7}, {&M::elev_AIH_50th, 7}, {&M::elev_madmedian_z, 0},
          {&M::int_variance, 0}, {&M::int_percentile_1st, 7}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PointCloud> pts = Cell(c.values);
        // A new object for each case, so no result can be left over from the one before.
        M m;
        ASSERT_TRUE(m.cal_pecentitle_z(pts));
        ASSERT_TRUE(m.cal_normal_intensity(pts));
        for (const Expect& e : c.expect) EXPECT_NEAR(m.*e.member, e.value, 1e-9);
        for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(m.density_metrics[i], c.density[size_t(i)]) << i;
        // Covers the columns that the case does not list, where a zero variance or a single point
        // could otherwise give a division by zero.
        for (double v : m.ElevationColumns()) EXPECT_TRUE(std::isfinite(v));
        for (double v : m.IntensityColumns()) EXPECT_TRUE(std::isfinite(v));
    }
}

// The column arrays follow the tables' header order, checked by name against the plain
// computation of each statistic.
TEST(CloudMetics, ColumnsInTableOrder)
{
    // The fixed seed makes each run use the same draws.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 400);
    std::vector<double> values;
    // Whole numbers from 0 to 400 survive the cast to intensity unchanged, so one reference map
    // serves both the elevation and the intensity columns.
    for (int i = 0; i < 57; ++i) values.push_back(u(rng));
    std::vector<PointCloud> pts = Cell(values);
    M m;
    ASSERT_TRUE(m.cal_pecentitle_z(pts));
    ASSERT_TRUE(m.cal_normal_intensity(pts));
    const auto ref = plotstats_test::Reference(values);
    const auto elevNames = plotstats_test::ElevationNames();
    const auto intNames = plotstats_test::IntensityNames();
    ASSERT_EQ(elevNames.size(), 56u);
    ASSERT_EQ(intNames.size(), 42u);
    const std::array<double, 56> e = m.ElevationColumns();
    for (size_t i = 0; i < 56; ++i) EXPECT_NEAR(e[i], ref.at(elevNames[i]), 1e-9) << elevNames[i];
    const std::array<double, 42> in = m.IntensityColumns();
    for (size_t i = 0; i < 42; ++i) EXPECT_NEAR(in[i], ref.at(intNames[i]), 1e-9) << intNames[i];
    // These ties to named members do not depend on the name lists: they fix the first and last
    // elevation columns, the variance just before the densities, and the last intensity column.
    EXPECT_EQ(e[0], m.elev_aad_z);
    EXPECT_EQ(e[45], m.elev_variance_z);
    EXPECT_EQ(e[55], m.density_metrics[9]);
    EXPECT_EQ(in[41], m.int_con_iq);
}

TEST(CloudMetics, PerCellCallsRefuseOnlyEmptyOrNonFiniteSets)
{
    M m;
    std::vector<PointCloud> pts = Cell({1, 2, 3});
    // Fills the object with real statistics first, so the zeros expected after the refused calls
    // show that a refusal clears the earlier results.
    ASSERT_TRUE(m.cal_pecentitle_z(pts));
    ASSERT_TRUE(m.cal_normal_intensity(pts));
    std::vector<PointCloud> none;
    EXPECT_FALSE(m.cal_pecentitle_z(none));
    EXPECT_FALSE(m.cal_normal_intensity(none));
    EXPECT_EQ(m.elev_mean_z, 0);
    EXPECT_EQ(m.int_mean, 0);
    for (double bad : {std::nan(""), double(INFINITY)}) {
        std::vector<PointCloud> withBad = Cell({1, 2, 3});
        // One bad height among three is enough to refuse the whole set; the point is not dropped
        // and the other two are not evaluated.
        withBad[1].z = bad;
        EXPECT_FALSE(m.cal_pecentitle_z(withBad));
        for (double v : m.ElevationColumns()) EXPECT_EQ(v, 0);
        EXPECT_TRUE(m.cal_normal_intensity(withBad)); // intensities are all finite
    }
}

// Record positions as the regression reads them: elevation percentiles at 29-43 and
// densities at 47-56, intensity percentiles at 28-42.
TEST(CloudMetics, RecordPositions)
{
    // Twelve points, because a cell with fewer than 10 would get a record of zeros and the
    // comparison would have nothing to check.
    std::vector<PointCloud> pts = Cell({3, 1, 4, 10, 5, 9, 2, 6, 8, 7, 12, 0.5});
    M cell;
    ASSERT_TRUE(cell.cal_pecentitle_z(pts));
    ASSERT_TRUE(cell.cal_normal_intensity(pts));
    const std::array<double, 56> e = cell.ElevationColumns();
    const std::array<double, 42> in = cell.IntensityColumns();

    M m;
    // A 1 by 1 box with 1 by 1 cells gives a single record holding the same points as the per-cell
    // calls above.
    ASSERT_TRUE(m.elevation_metrics_regression(pts, 0, 1, 0, 1, 1, 1));
    ASSERT_TRUE(m.intensity_mertrics_regression(pts, 0, 1, 0, 1, 1, 1));
    ASSERT_EQ(m.recordCells, 1);
    const double* r = m.elevationRecords;
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[1], cell.elev_variance_z);
    // Table columns are shifted by 2 in the record, behind the count and the variance. This loop
    // reaches position 43, the last percentile; skewness, root mean square and deviation follow at
    // 44 to 46. The message adds 5 because the statistics start at the table's fifth column.
    for (int c = 0; c < 42; ++c) EXPECT_EQ(r[2 + c], e[size_t(c)]) << "elevation column " << c + 5;
    // Written out by member name, so a swap of two levels inside the column array would still be
    // noticed.
    const double percentiles[15] = {cell.elev_percentile_1st, cell.elev_percentile_5th, cell.elev_percentile_10th,
                                    cell.elev_percentile_20th, cell.elev_percentile_25th, cell.elev_percentile_30th,
                                    cell.elev_percentile_40th, cell.elev_percentile_50th, cell.elev_percentile_60th,
                                    cell.elev_percentile_70th, cell.elev_percentile_75th, cell.elev_percentile_80th,
                                    cell.elev_percentile_90th, cell.elev_percentile_95th, cell.elev_percentile_99th};
    for (int l = 0; l < 15; ++l) EXPECT_EQ(r[M::kElevationPercentileAt + l], percentiles[l]) << l;
    EXPECT_EQ(r[44], cell.elev_skewness_z);
    EXPECT_EQ(r[45], cell.elev_sqrt_mean_sq);
    EXPECT_EQ(r[46], cell.elev_stddev_z);
    // Variance is not repeated after the deviation at 46, so the densities start at 47 and end at
    // 56, the last position of the record.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r[M::kElevationDensityAt + i], cell.density_metrics[i]) << i;
    EXPECT_EQ(r[56], cell.density_metrics[9]);

    const double* q = m.intensityRecords;
    EXPECT_EQ(q[0], 12);
    EXPECT_EQ(q[1], 0);
    for (int c = 0; c < 42; ++c) EXPECT_EQ(q[2 + c], in[size_t(c)]) << "intensity column " << c + 5;
    EXPECT_EQ(q[M::kIntensityPercentileAt], cell.int_percentile_1st);
    // The 99th percentile is at 28 + 14 = 42, and the interquartile range closes the record at 43.
    EXPECT_EQ(q[42], cell.int_percentile_99th);
    EXPECT_EQ(q[43], cell.int_con_iq);
}

// Records follow the canopy division: cell k holds the points of C_GridSeek's index cell of
// its centre, for points on inner edges, on MaxX and MaxY, and in a box smaller than a cell.
TEST(CloudMetics, RecordsFollowTheCanopyDivision)
{
    for (const ombrio_test::MetricBox& b : ombrio_test::EdgeCaseBoxes(20)) {
        SCOPED_TRACE(b.name);
        std::vector<PointCloud> pts = ombrio_test::PointsWithEdges(b, 1500, 5);
        // A corner cell with only 9 points of its own keeps a record of zeros.
        std::vector<PointCloud> sparse;
        // Points outside the corner cell at minX, minY are kept without limit, while at most 9
        // from inside it get through, one short of the 10 needed for statistics.
        for (const PointCloud& p : pts)
            if (!(p.x < b.minX + b.w && p.y < b.minY + b.h) || sparse.size() < 9) sparse.push_back(p);

        M m;
        ASSERT_TRUE(m.elevation_metrics_regression(sparse, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h));
        ASSERT_TRUE(m.intensity_mertrics_regression(sparse, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h));
        const ombrio_test::ReferenceCells ref =
            ombrio_test::CellsThroughGridSeek(sparse, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h);
        // Stops the test if the divisions differ, since k would then index different cells on the
        // two sides or run past ref.ids.
        ASSERT_EQ(m.recordCells, ref.cols * ref.rows);
        for (int k = 0; k < m.recordCells; ++k) {
            const double* e = m.elevationRecords + k * M::kElevationRecordSize;
            const double* in = m.intensityRecords + k * M::kIntensityRecordSize;
            const std::vector<int>& ids = ref.ids[size_t(k)];
            if (ids.size() < 10) {
                // The entire record must be zero, including the count: a sparse cell does not
                // report how many points it had.
                for (int i = 0; i < M::kElevationRecordSize; ++i) EXPECT_EQ(e[i], 0) << k;
                for (int i = 0; i < M::kIntensityRecordSize; ++i) EXPECT_EQ(in[i], 0) << k;
                continue;
            }
            EXPECT_EQ(e[0], double(ids.size())) << "cell " << k;
            EXPECT_EQ(in[0], double(ids.size())) << "cell " << k;
            std::vector<double> z, intensity;
            for (int id : ids) z.push_back(sparse[size_t(id)].z), intensity.push_back(sparse[size_t(id)].intensity);
            const auto rz = plotstats_test::Reference(z);
            const auto ri = plotstats_test::Reference(intensity);
            for (int l = 0; l < 15; ++l) {
                // The level's text completes the name of the statistic, so position l in the
                // record and the name looked up move together.
                const std::string level = plotstats_test::Levels()[size_t(l)];
                EXPECT_NEAR(e[M::kElevationPercentileAt + l], rz.at("elev_percentile_" + level), 1e-9);
                EXPECT_NEAR(in[M::kIntensityPercentileAt + l], ri.at("int_percentile_" + level), 1e-9);
            }
            for (int i = 0; i < 10; ++i)
                EXPECT_NEAR(e[M::kElevationDensityAt + i], rz.at("density_metrics[" + std::to_string(i) + "]"), 1e-12);
        }
    }
}

TEST(CloudMetics, DivisionTolerances)
{
    // A tiny excess over a whole number of cells must not create another row or column. An excess
    // of 1e-6 or 5e-5 of a cell still gives 10 by 10 = 100, while 1e-4 of a cell adds an eleventh
    // column and gives 110.
    struct Case {
        const char* name;
        double width, height;
        int cells;
    } cases[] = {{"10 cells + 1e-6 across", 200 + 20 * 1e-6, 200, 100},
                 {"10 cells + 1e-4 across", 200 + 20 * 1e-4, 200, 110},
                 {"10 cells + 5e-5 down", 200, 200 + 20 * 5e-5, 100}};
    std::vector<PointCloud> pts = Cell({1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M m;
        // Three points are too few for any statistics, yet the call succeeds: the number of
        // records depends on the box and the cell size alone.
        ASSERT_TRUE(m.elevation_metrics_regression(pts, 0, c.width, 0, c.height, 20, 20));
        EXPECT_EQ(m.recordCells, c.cells);
    }
}

// An empty cell, a constant one, one with a single point and one with a NaN height.
TEST(CloudMetics, DegenerateCellsGiveNumbersNotNaN)
{
    // Rows count from the maximum y downwards, so the cell at y 1 to 2 is row 0. With two columns,
    // the record index is row * 2 + column: this cell is 0, the single point is 1, the empty cell
    // is 2 and the one with the NaN is 3.
    std::vector<PointCloud> pts = Cell(std::vector<double>(10, 4.0), 0, 1); // row 0, column 0
    for (const PointCloud& p : Cell({2}, 1, 1)) pts.push_back(p);          // row 0, column 1
    std::vector<PointCloud> withNaN = Cell({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 0);
    // The cell still has 10 points, enough for a record, so only the NaN height can be the reason
    // for its zero elevation count.
    withNaN[4].z = std::nan("");
    pts.insert(pts.end(), withNaN.begin(), withNaN.end()); // row 1, column 1
    M m;
    ASSERT_TRUE(m.elevation_metrics_regression(pts, 0, 2, 0, 2, 1, 1));
    ASSERT_TRUE(m.intensity_mertrics_regression(pts, 0, 2, 0, 2, 1, 1));
    ASSERT_EQ(m.recordCells, 4);
    for (int i = 0; i < 4 * M::kElevationRecordSize; ++i) EXPECT_TRUE(std::isfinite(m.elevationRecords[i])) << i;
    for (int i = 0; i < 4 * M::kIntensityRecordSize; ++i) EXPECT_TRUE(std::isfinite(m.intensityRecords[i])) << i;
    const double* constant = m.elevationRecords;
    EXPECT_EQ(constant[0], 10);
    EXPECT_EQ(constant[M::kElevationPercentileAt], 4);
    // A constant set has no range to slice, and its whole share goes to the first density.
    EXPECT_EQ(constant[M::kElevationDensityAt], 1);
    EXPECT_EQ(m.elevationRecords[M::kElevationRecordSize], 0);         // one point
    EXPECT_EQ(m.elevationRecords[2 * M::kElevationRecordSize], 0);     // empty
    EXPECT_EQ(m.elevationRecords[3 * M::kElevationRecordSize], 0);     // NaN height
    EXPECT_EQ(m.intensityRecords[3 * M::kIntensityRecordSize], 10);    // intensities are fine
}

TEST(CloudMetics, RegressionRecordsEqualPerCellCallsOnMixedSignsAndWideIntensities)
{
    // One cell, large enough for the bulk sort: heights of both signs (repeats, zeros of both
    // signs, tiny and huge magnitudes) and intensities over the whole 16-bit range.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> z(-40, 40);
    std::uniform_int_distribution<int> intensity(0, 65535);
    std::vector<PointCloud> pts;
    for (int i = 0; i < 700; ++i) {
        // The assignments below run in order and later ones win: i = 150 is first set to -0.0 and
        // then to -12.5, because 150 % 7 is 3. The value -12.5 occurs 100 times in all.
        double v = z(rng);
        if (i % 50 == 0) v = i % 100 ? -0.0 : 0.0;
        if (i % 70 == 1) v = -1e-300;
        if (i % 90 == 2) v = 3e9;
        if (i % 7 == 3) v = -12.5;
        // x stays below 0.7 and y at or below 0.036, so all 700 points fall in the one unit cell.
        pts.push_back(Pt(0.001 * i, 0.001 * (i % 37), v, intensity(rng)));
    }
    M cell, whole;
    ASSERT_TRUE(cell.cal_pecentitle_z(pts));
    ASSERT_TRUE(cell.cal_normal_intensity(pts));
    ASSERT_TRUE(whole.elevation_metrics_regression(pts, 0, 1, 0, 1, 1, 1));
    ASSERT_TRUE(whole.intensity_mertrics_regression(pts, 0, 1, 0, 1, 1, 1));
    const std::array<double, 56> e = cell.ElevationColumns();
    const std::array<double, 42> in = cell.IntensityColumns();
    // Compared with EXPECT_EQ and no tolerance. With heights from -1e-300 to 3e9, a floating-point
    // sum can change with the order of addition, so both routes have to agree in how they add, not
    // just in the formulas.
    for (int i = 0; i < 45; ++i) EXPECT_EQ(whole.elevationRecords[2 + i], e[size_t(i)]) << "elevation column " << i;
    // Column 45, the variance, is skipped here because the record holds it at position 1.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(whole.elevationRecords[47 + i], e[size_t(46 + i)]) << "density " << i;
    for (int i = 0; i < 42; ++i) EXPECT_EQ(whole.intensityRecords[2 + i], in[size_t(i)]) << "intensity column " << i;
}

TEST(CloudMetics, RefusedRegressionLeavesNoRecords)
{
    std::vector<PointCloud> pts = Cell(std::vector<double>(12, 3.0));
    M m;
    // Both calls succeed first, so the null pointers below prove that a refusal drops existing
    // records.
    ASSERT_TRUE(m.elevation_metrics_regression(pts, 0, 1, 0, 1, 1, 1));
    ASSERT_TRUE(m.intensity_mertrics_regression(pts, 0, 1, 0, 1, 1, 1));
    // A cell width of 0 cannot divide the box.
    EXPECT_FALSE(m.elevation_metrics_regression(pts, 0, 1, 0, 1, 0, 1));
    EXPECT_EQ(m.elevationRecords, nullptr);
    EXPECT_EQ(m.recordCells, 0);
    // This box would need 1e9 cells of 1 by 1. At 44 values each that is 4.4e10 numbers, well
    // beyond the range of a 32-bit int.
    EXPECT_FALSE(m.intensity_mertrics_regression(pts, 0, 1e9, 0, 1, 1, 1));
    EXPECT_EQ(m.intensityRecords, nullptr);
}

} // namespace
