// The cell metrics table on small LAS fixtures: grid, row order and centres, the height break,
// the exact headers, cancels and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <filesystem>
#include <fstream>

#include "CellMetricsTable.h"
#include "CsvTable.h"
#include "LasFileWriter.h"
#include "RecordingProgress.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::LasPoint;
using ombrio_test::RecordingProgress;

// Runs the table writer on small synthetic LAS files and reads the CSV back to check its rows,
// header, result codes and leftover files. The fixture collects points cell by cell with Add, and
// Write then pins the extent and saves them, so it is called after the last Add. The header texts
// are compared whole, and the column constants index into them, so a column that is added or moved
// has to be changed in both. A separate test compares the number formatting with snprintf.
const char* const kElevationHeader =
    "x,y,XSize,YSize,elev_aad_z,elev_canpoy_relief_ratio,elev_AIH_1st,elev_AIH_5th,elev_AIH_10th,elev_AIH_20th,"
    "elev_AIH_25th,elev_AIH_30th,elev_AIH_40th,elev_AIH_50th,elev_AIH_60th,elev_AIH_70th,elev_AIH_75th,elev_AIH_80th,"
    "elev_AIH_90th,elev_AIH_95th,elev_AIH_99th,elev_AIH_IQ,elev_curt_mean_cube,elev_cv_z,elev_IQ,elev_kurtosis_z,"
    "elev_madmedian_z,elev_max_z,elev_min_z,elev_mean_z,elev_median_z,elev_percentile_1st,elev_percentile_5th,"
    "elev_percentile_10th,elev_percentile_20th,elev_percentile_25th,elev_percentile_30th,elev_percentile_40th,"
    "elev_percentile_50th,elev_percentile_60th,elev_percentile_70th,elev_percentile_75th,elev_percentile_80th,"
    "elev_percentile_90th,elev_percentile_95th,elev_percentile_99th,elev_skewness_z,elev_sqrt_mean_sq,elev_stddev_z,"
    "elev_variance_z,density_metrics[0],density_metrics[1],density_metrics[2],density_metrics[3],density_metrics[4],"
    "density_metrics[5],density_metrics[6],density_metrics[7],density_metrics[8],density_metrics[9]";
// The column constants below count from 0. Here the four cell columns, int_aad, int_cv and fifteen
// int_AII columns fill 0 to 20, then int_kurtosis and int_madmedian put int_max at 23.
const char* const kIntensityHeader =
    "x,y,XSize,YSize,int_aad,int_cv,int_AII_1st,int_AII_5th,int_AII_10th,int_AII_20th,int_AII_25th,int_AII_30th,"
    "int_AII_40th,int_AII_50th,int_AII_60th,int_AII_70th,int_AII_75th,int_AII_80th,int_AII_90th,int_AII_95th,"
    "int_AII_99th,int_kurtosis,int_madmedian,int_max,int_mean,int_median_z,int_min,int_skewness,int_variance,"
    "int_stddev,int_percentile_1st,int_percentile_5th,int_percentile_10th,int_percentile_20th,int_percentile_25th,"
    "int_percentile_30th,int_percentile_40th,int_percentile_50th,int_percentile_60th,int_percentile_70th,"
    "int_percentile_75th,int_percentile_80th,int_percentile_90th,int_percentile_95th,int_percentile_99th,int_con_iq";

// Columns of the elevation table.
constexpr int kMax = 27, kMin = 28, kMean = 29, kMedian = 30;
// Columns of the intensity table.
constexpr int kIntMax = 23, kIntMean = 24, kIntMin = 26;

// Stands in for the caller's decision on the loaded header; returning true lets the run go on,
// false ends it as Declined.
const auto kYes = [](const OmbrioIO::PointHeader&) { return true; };

// X 10 to 40, Y 20 to 50: 15 m cells make a 3 x 3 grid whose last column and row start on
// the extent's maximum edge.
class CellMetricsTableRun : public ::testing::Test {
protected:
    // row counts from the south, like the table's rows. Points start 1 m inside the cell and
    // advance 0.5 m in x, so up to 28 of them stay within a 15 m cell; more would spill into the
    // next column. Intensity rises by 10 per point.
    void Add(int col, int row, int n, double z0, double dz, uint16_t intensity0 = 100)
    {
        for (int i = 0; i < n; ++i) {
            auto p = LasPoint(10 + col * 15 + 1 + 0.5 * i, 20 + row * 15 + 1 + 0.3 * i, z0 + dz * i);
            p.intensity = uint16_t(intensity0 + 10 * i);
            pts.push_back(p);
        }
    }
    // The two corner points fix the extent whatever was added before. The one at (10, 20) falls
    // into cell (0, 0), but its height of 0 is not above a break of 0, so the elevation rows leave
    // it out.
    std::string Write()
    {
        pts.push_back(LasPoint(10, 20, 0));
        pts.push_back(LasPoint(40, 50, 0));
        const std::string path = dir.file("cells.las");
        EXPECT_TRUE(ombrio_test::WriteLasFile(path, pts));
        return path;
    }
    ombrio_test::TempDir dir;
    std::vector<OmbrioIO::PointCloud> pts;
};

// Cells are visited along a column from south to north before the next column starts, so (0, 1)
// comes before (1, 1). Centres follow from the extent's minimum: 10 + 7.5 = 17.5 and 20 + 7.5 =
// 27.5, then 15 more per cell.
TEST_F(CellMetricsTableRun, RowsColumnByColumnSouthToNorthWithCentres)
{
    Add(0, 0, 12, 1, 1);   // z 1 .. 12
    Add(0, 1, 15, 2, 0.5); // z 2 .. 9
    Add(1, 0, 9, 1, 1);    // 9 points: no row
    Add(1, 1, 10, 3, 1);   // z 3 .. 12
    const std::string las = Write();
    RecordingProgress progress;
    const std::string csv = dir.file("cells.csv");
    ASSERT_EQ(CellMetricsTable(las, csv, 15, 15, 0, MetricsKind::Elevation, &progress, kYes), MetricsRunResult::Done);
    // Progress counts all 3 x 3 cells, including those that give no row.
    EXPECT_EQ(progress.stepNum, 9);
    EXPECT_EQ(progress.steps, 9);
    const ombrio_test::CsvTable t = ombrio_test::ReadCsvTable(csv);
    EXPECT_EQ(t.header, kElevationHeader);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.lines[0].substr(0, 40), "17.500000,27.500000,15.000000,15.000000,");
    EXPECT_EQ(t.lines[1].substr(0, 20), "17.500000,42.500000,");
    EXPECT_EQ(t.lines[2].substr(0, 20), "32.500000,42.500000,");
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), 60u);
    EXPECT_DOUBLE_EQ(t.rows[0][kMin], 1);
    EXPECT_DOUBLE_EQ(t.rows[0][kMax], 12);
    EXPECT_DOUBLE_EQ(t.rows[0][kMean], 6.5);
    EXPECT_DOUBLE_EQ(t.rows[0][kMedian], 6.5);
    EXPECT_DOUBLE_EQ(t.rows[2][kMin], 3);
    double density = 0;
    // Columns 50 to 59 are shares that add up to 1. Ten values rounded to six decimals can be off
    // by 5e-6 together, hence the 1e-5 tolerance.
    for (int c = 50; c < 60; ++c) density += t.rows[1][size_t(c)];
    EXPECT_NEAR(density, 1, 1e-5);
    std::ifstream in(csv, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.back(), '\n');
    // One header and three rows, each ended by its own newline, so there is no blank line at the
    // end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// For elevation the break is applied before the 10-point minimum, and a point exactly at the break
// is dropped. Intensity ignores the break, so the ground-only cell (0, 1) gets a row there and
// none in the elevation table.
TEST_F(CellMetricsTableRun, HeightBreakKeepsOnlyPointsAboveIt)
{
    Add(0, 0, 10, 0, 0);    // ground at exactly the break 0: dropped
    Add(0, 0, 10, 5, 0.1);  // 10 above: a row of these alone
    Add(1, 0, 3, 0.5, 0);   // 12 points, 9 above the break 1: no row
    Add(1, 0, 9, 2, 0.1);
    Add(0, 1, 10, 0, 0);    // 10 ground points: no elevation row, but an intensity row
    const std::string las = Write();
    const std::string csv = dir.file("hb.csv");
    ASSERT_EQ(CellMetricsTable(las, csv, 15, 15, 0, MetricsKind::Elevation, nullptr, kYes), MetricsRunResult::Done);
    auto t = ombrio_test::ReadCsvTable(csv);
    ASSERT_EQ(t.rows.size(), 2u); // (0,0) with HB 0 and (1,0) whose 12 points are all above 0
    EXPECT_DOUBLE_EQ(t.rows[0][kMin], 5);

    // With the break at 1, cell (1, 0) loses its three points at 0.5 and is left with 9, one short
    // of a row. The table is written to the same path again, so the row count also shows that the
    // old content is replaced.
    ASSERT_EQ(CellMetricsTable(las, csv, 15, 15, 1, MetricsKind::Elevation, nullptr, kYes), MetricsRunResult::Done);
    t = ombrio_test::ReadCsvTable(csv);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.lines[0].substr(0, 20), "17.500000,27.500000,");

    ASSERT_EQ(CellMetricsTable(las, csv, 15, 15, 0, MetricsKind::Intensity, nullptr, kYes), MetricsRunResult::Done);
    t = ombrio_test::ReadCsvTable(csv);
    EXPECT_EQ(t.header, kIntensityHeader);
    ASSERT_EQ(t.rows.size(), 3u);
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), 46u);
    EXPECT_EQ(t.lines[1].substr(0, 20), "17.500000,42.500000,");
    // Ten points with intensities 100, 110 up to 190: the mean is 1450 / 10 = 145.
    EXPECT_DOUBLE_EQ(t.rows[1][kIntMin], 100);
    EXPECT_DOUBLE_EQ(t.rows[1][kIntMax], 190);
    EXPECT_DOUBLE_EQ(t.rows[1][kIntMean], 145);
}

// Unlike a failure, a cancel keeps the partial table. Cell (1, 0) has enough points for a row, so
// finding just two rows shows that the run stopped before the second column.
TEST_F(CellMetricsTableRun, CancelKeepsTheHeaderAndFinishedRows)
{
    Add(0, 0, 12, 1, 1);
    Add(0, 1, 12, 1, 1);
    Add(1, 0, 12, 1, 1);
    const std::string las = Write();
    const std::string csv = dir.file("cancel.csv");
    const char* messages[] = {"Elevation Metrics Computing Cancel! Exiting...", "Intensity Metrics Computing Cancel! Exiting..."};
    int k = 0;
    for (MetricsKind kind : {MetricsKind::Elevation, MetricsKind::Intensity}) {
        RecordingProgress progress;
        progress.cancelAt = 3; // after the first column's two cells
        EXPECT_EQ(CellMetricsTable(las, csv, 15, 15, 0, kind, &progress, kYes), MetricsRunResult::Cancelled);
        ASSERT_EQ(progress.messages.size(), 1u);
        EXPECT_EQ(progress.messages[0], messages[k++]);
        EXPECT_EQ(ombrio_test::ReadCsvTable(csv).rows.size(), 2u);
    }
}

TEST_F(CellMetricsTableRun, FailuresAreReportedAndLeaveNoEmptyTable)
{
    Add(0, 0, 12, 1, 1);
    const std::string las = Write();
    const std::string csv = dir.file("t.csv");
    EXPECT_EQ(CellMetricsTable(dir.file("missing.las"), csv, 15, 15, 0, MetricsKind::Elevation, nullptr, kYes),
              MetricsRunResult::LoadFailed);
    EXPECT_EQ(CellMetricsTable(las, csv, 15, 15, 0, MetricsKind::Elevation, nullptr,
                               [](const OmbrioIO::PointHeader&) { return false; }),
              MetricsRunResult::Declined);
    // Neither a failed load nor a declined header may create the output file, so one check covers
    // both calls.
    EXPECT_FALSE(fs::exists(csv));
    // Cells too small for 12 points: no row anywhere.
    EXPECT_EQ(CellMetricsTable(las, csv, 0.5, 0.5, 0, MetricsKind::Elevation, nullptr, kYes), MetricsRunResult::NoRows);
    // At 0.5 m each added point falls into a column of its own, since the points are 0.5 m apart
    // in x, and a run without rows must not leave a table holding just the header.
    EXPECT_FALSE(fs::exists(csv));
    // A 30 m extent at 0.001 m means about 30,000 cells a side, some 900 million in all; the run
    // refuses such a grid.
    EXPECT_EQ(CellMetricsTable(las, csv, 0.001, 0.001, 0, MetricsKind::Intensity, nullptr, kYes), MetricsRunResult::TooLarge);
    EXPECT_FALSE(fs::exists(csv));
}

// A table that cannot be created or written is a failure, not a finished table.
TEST_F(CellMetricsTableRun, UncreatableOrUnwritableTableFails)
{
    Add(0, 0, 12, 1, 1);
    const std::string las = Write();
    // The parent folders do not exist, and the run reports that instead of creating them.
    EXPECT_EQ(CellMetricsTable(las, dir.file("no/such/t.csv"), 15, 15, 0, MetricsKind::Elevation, nullptr, kYes),
              MetricsRunResult::CreateFailed);
    // On Linux this device opens normally but fails every write for lack of space, which separates
    // WriteFailed from CreateFailed. Systems without it skip the check.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(CellMetricsTable(las, "/dev/full", 15, 15, 0, MetricsKind::Elevation, nullptr, kYes),
                  MetricsRunResult::WriteFailed);
        // Removing an unfinished table must not extend to a device node.
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

// A file that loads but whose points cannot be read is a failure, not a table without rows.
TEST_F(CellMetricsTableRun, UnreadableInputIsAFailureNotAnEmptyTable)
{
    Add(0, 0, 12, 1, 1);
    const std::string las = Write();
    // The callback runs after the header has loaded and before the points are read, so overwriting
    // the file here makes the load succeed and the read fail.
    const auto spoil = [&](const OmbrioIO::PointHeader&) {
        std::ofstream(las, std::ios::trunc) << "not a LAS file";
        return true;
    };
    EXPECT_EQ(CellMetricsTable(las, dir.file("t.csv"), 15, 15, 0, MetricsKind::Intensity, nullptr, spoil),
              MetricsRunResult::ReadFailed);
}

} // namespace

namespace {

// The fixed values aim at the hard spots: ties at the seventh decimal, negative zero and tiny
// negatives that keep their sign, and magnitudes whose value times 1e6 passes 2^52 or the 64-bit
// integer range.
TEST(CellMetricsTableFormat, FixedSixDecimalsAsPrintfWritesThem)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> values = {0.0, -0.0, 17.5, 27.5, 15, 0.0000005, -0.0000005, 0.0000015, 2.5e-7, -2.5e-7, 1e-12,
                                  -1e-12, 123456789.123456789, 1e15, 9.5e9, 1.0 / 3, -2.0 / 3, 4503599627.3704995};
    // The second draw is truncated to an exponent from -11 to 11, so the samples cover tiny and
    // large magnitudes; the fixed seed makes a failure repeatable.
    for (int i = 0; i < 200000; ++i) values.push_back(u(rng) * std::pow(10.0, int(u(rng) * 12)));
    for (double v : values) {
        std::string mine;
        // The appended text includes the leading comma, so the expected format has one as well.
        AppendFixed6(mine, v);
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, ",%.6f", v);
        // A fatal check, so that a systematic error stops at the first value instead of reporting
        // some 200,000 of them.
        ASSERT_EQ(mine, buffer) << v;
    }
}

} // namespace
