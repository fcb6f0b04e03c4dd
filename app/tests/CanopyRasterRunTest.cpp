// The canopy raster run on small LAS fixtures: grid sizes and passes, values against a
// per-cell recomputation, no-data cells, cancels and failures, and the raster's metadata.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CanopyReference.h"
#include "EpsgWkt.h"
#include "RecordingProgress.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::LasPoint;
using ombrio_test::RecordingProgress;

// The lower-left corner of the plots. Rasters start at the top, so expected values are computed
// from kY0 plus the plot's height.
constexpr double kX0 = 300000, kY0 = 4500000;

std::string Write(const ombrio_test::TempDir& dir, const std::string& name, const std::vector<OmbrioIO::PointCloud>& pts,
                  ombrio_test::LasLayout layout = ombrio_test::LasLayout())
{
    const std::string path = dir.file(name);
    // A scale of 0.01 stores coordinates in steps of a hundredth, counted from the plot's corner.
    // The positions written out by hand in these tests are whole hundredths and survive it.
    EXPECT_TRUE(ombrio_test::WriteLasFile(path, pts, layout.Offset(kX0, kY0).Scale(0.01)));
    return path;
}

// Unless given, the height break is 2 and the leaf angle factor 0.5. A test that compares with the
// reference must hand it the same two numbers.
CanopyParams Params(const std::string& las, const std::string& tif, double xs, double ys, float hb = 2, float k = 0.5f)
{
    CanopyParams p;
    p.lasPath = las;
    p.rasterPath = tif;
    p.cellSizeX = xs;
    p.cellSizeY = ys;
    p.heightBreak = hb;
    p.leafAngle = k;
    return p;
}

// The run hands over the LAS header before it reads the points; true lets it continue and false
// ends it as declined.
const auto kYes = [](const OmbrioIO::PointHeader&) { return true; };

void ExpectCells(const canopy_ref::Raster& r, const std::vector<float>& expected, float tolerance)
{
    // A failure here leaves this function only, and the calling test goes on.
    ASSERT_EQ(r.values.size(), expected.size());
    int wrong = 0;
    // Cells are in rows from the top, so index i is column i % width and row i / width. The loop
    // ends after five wrong cells to keep the output readable.
    for (size_t i = 0; i < expected.size() && wrong < 5; ++i)
        if (!(std::abs(r.values[i] - expected[i]) <= tolerance)) {
            // Reached for NaN as well: the condition is written as not within tolerance, and a
            // comparison with NaN is false.
            ADD_FAILURE() << "cell " << i % size_t(r.width) << "," << i / size_t(r.width) << ": " << r.values[i]
                          << " expected " << expected[i];
            ++wrong;
        }
}

// W and H in the table fit the whole units of the extent divided by the cell size, cut, plus one:
// 94 / 5 + 1 gives 19, 29 / 0.5 + 1 gives 59 and 990 / 15 + 1 gives 67. An extent that divides
// evenly therefore still gets one more column.
struct GridCase {
    const char* name;
    double width, height, xs, ys;
    int W, H, steps;
    int mean; // points per cell on average
};

// Blocks at the extent's edges are cut to whole cells, so every raster cell matches the
// recomputation, whatever the extent's remainder against the cell size.
TEST(CanopyRasterRun, EdgeBlocksMatchTheirCellsInBothPasses)
{
    // The step counts fit blocks of 10 x 10 cells: 19 x 14 cells make 2 x 2 = 4 blocks, 59 x 25
    // make 6 x 3 = 18. With a 30.5 side the run goes cell by cell instead, 4 x 3 = 12 steps, while
    // 30 x 30 still goes by blocks and takes one.
    const GridCase cases[] = {
        {"94.6 x 67.3 at 5", 94.6, 67.3, 5, 5, 19, 14, 4, 14},
        {"29.7 wide at 0.5", 29.7, 12.3, 0.5, 0.5, 59, 25, 18, 14},
        {"990 wide at 15", 990, 40, 15, 15, 67, 3, 7, 14},
        {"30 x 30 block pass", 100.3, 80.7, 30, 30, 4, 3, 1, 14},
        {"30 x 30.5 cell pass", 100.3, 80.7, 30, 30.5, 4, 3, 12, 14},
    };
    ombrio_test::TempDir dir;
    unsigned seed = 1;
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own seed, counted up from 1, so the plots differ from case to case
        // but are the same in each run of the test.
        const auto pts = canopy_ref::RandomPlot(kX0, kY0, c.width, c.height, c.xs, c.ys, c.mean, seed++);
        const std::string las = Write(dir, "grid.las", pts);
        for (CanopyGrid grid : {CanopyGrid::Cover, CanopyGrid::GapFraction, CanopyGrid::Lai}) {
            RecordingProgress progress;
            const std::string tif = dir.file("grid.tif");
            ASSERT_EQ(CanopyRasterRun(Params(las, tif, c.xs, c.ys, 2, 0.7f), grid, &progress, kYes), CanopyRunResult::Done);
            // The number announced must equal the number made, otherwise the progress would stop
            // short of 100 or pass it.
            EXPECT_EQ(progress.stepNum, c.steps);
            EXPECT_EQ(progress.steps, c.steps);
            const canopy_ref::Raster r = canopy_ref::Read(tif);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.width, c.W);
            EXPECT_EQ(r.height, c.H);
            // The reference gets the points and not the file, and kY0 plus the height as its top
            // edge, since row 0 is the northern one.
            ExpectCells(r, canopy_ref::Expected(pts, kX0, kY0 + c.height, c.W, c.H, c.xs, c.ys, 2, 0.7f, grid), 1e-4f);
        }
    }
}

// One 15 m cell per case, in a 4 x 3 grid over (0, 0) to (45, 30).
std::vector<OmbrioIO::PointCloud> CasePlot()
{
    // The first point fixes the lower-left corner and the second the top edge. A height of 30 at
    // 15 per cell gives 30 / 15 + 1 = 3 rows, of which the last stays empty.
    std::vector<OmbrioIO::PointCloud> pts = {LasPoint(kX0, kY0, 0.5), LasPoint(kX0 + 45, kY0 + 30, 0.5)};
    // Puts n points of one height and return number into a cell, 0.5 apart along the middle of its
    // row and starting 2 from its left edge. The largest n is 12, which ends at 7.5, so no point
    // reaches a neighbouring cell.
    auto add = [&](int col, int row, double z, uint16_t ret, int n) {
        for (int i = 0; i < n; ++i)
            pts.push_back(LasPoint(kX0 + col * 15 + 2 + i * 0.5, kY0 + 30 - row * 15 - 7.5, z, 1, ret, 2));
    };
    // (0, 0): 8 first returns, 6 above the break, one exactly at it; 2 second returns.
    add(0, 0, 5, 1, 6);
    add(0, 0, 2, 1, 1);
    add(0, 0, 1, 1, 1);
    add(0, 0, 0.5, 2, 2);
    // (1, 0): 10 first returns, 4 below the break, one at it.
    add(1, 0, 1, 1, 4);
    add(1, 0, 5, 1, 5);
    add(1, 0, 2, 1, 1);
    // (1, 1): 12 second returns below the break.
    add(1, 1, 0.5, 2, 12);
    // (2, 0): 20 first returns, half below the break.
    add(2, 0, 1, 1, 10);
    add(2, 0, 5, 1, 10);
    // (2, 1): 10 first returns above the break: no gap.
    add(2, 1, 5, 1, 10);
    // (3, 0): 9 points.
    add(3, 0, 5, 1, 9);
    return pts;
}

TEST(CanopyRasterRun, CellValuesOfTheThreeGrids)
{
    ombrio_test::TempDir dir;
    const std::string las = Write(dir, "cases.las", CasePlot());
    const float N = kCanopyNoData;
    // Cover counts first returns above the break: cell (0, 0) has 6 of 8, 0.75. The gap fraction
    // counts all returns below it: 1 + 2 of 10, 0.3. A point exactly at the break is in neither
    // count but stays in both totals. Cell (1, 0) gives 5 of 10 and 4 of 10 in the same way.
    struct Case {
        CanopyGrid grid;
        // Lai is -ln(gap) / k: a gap of 0.5 gives 1.386294 for k = 0.5 and half of that for k = 1.
        // Cell (2, 1) has no gap, where the logarithm would be infinite, and is expected to hold
        // 0.
        float k;
        // Cell (1, 1) has no first return at all and still gets a cover of 0, not no data, because
        // its 12 points are enough for an estimate. Cell (3, 0) with 9 is not.
        std::vector<float> cells; // rows 0 and 1, columns 0 to 3; row 2 is empty
    } cases[] = {
        {CanopyGrid::Cover, 0.5f, {0.75f, 0.5f, 0.5f, N, N, 0, 1, N}},
        {CanopyGrid::GapFraction, 0.5f, {0.3f, 0.4f, 0.5f, N, N, 1, 0, N}},
        {CanopyGrid::Lai, 0.5f, {float(-std::log(0.3) / 0.5), float(-std::log(0.4) / 0.5), 1.386294f, N, N, 0, 0, N}},
        {CanopyGrid::Lai, 1.0f, {float(-std::log(0.3)), float(-std::log(0.4)), 0.693147f, N, N, 0, 0, N}},
    };
    for (const Case& c : cases) {
        const std::string tif = dir.file("cases.tif");
        ASSERT_EQ(CanopyRasterRun(Params(las, tif, 15, 15, 2, c.k), c.grid, nullptr, kYes), CanopyRunResult::Done);
        const canopy_ref::Raster r = canopy_ref::Read(tif);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.width, 4);
        ASSERT_EQ(r.height, 3);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(r.at(i % 4, i / 4), c.cells[size_t(i)], 1e-5) << "cell " << i % 4 << "," << i / 4;
        for (int col = 0; col < 4; ++col) EXPECT_EQ(r.at(col, 2), N);
    }
}

// A block of 9 points is no data in all its cells; a block of 500 points with one cell of 9
// is no data in that cell only.
TEST(CanopyRasterRun, CellsAndBlocksUnderTenPointsHoldNoData)
{
    std::vector<OmbrioIO::PointCloud> pts = {LasPoint(kX0, kY0, 0.5), LasPoint(kX0 + 100.3, kY0 + 50, 0.5)};
    // Block 0: columns 0 to 9, rows 0 to 4; cell (3, 2) gets 9 points, cell (9, 4) 11, the
    // others 10.
    for (int col = 0; col < 10; ++col)
        for (int row = 0; row < 5; ++row) {
            // The 11 points make up for the 9, so the block holds exactly 500 and passes as a
            // whole; the cell of 9 has to be caught on its own. The points of a cell end at most
            // 4.5 from its left edge, inside its width of 5.
            const int n = col == 3 && row == 2 ? 9 : col == 9 && row == 4 ? 11 : 10;
            for (int i = 0; i < n; ++i)
                pts.push_back(LasPoint(kX0 + col * 5 + 0.5 + 0.4 * i, kY0 + 50 - row * 5 - 2.5, i < 4 ? 1 : 6, 1, 1, 1));
        }
    // Block 1: 9 points in all.
    for (int i = 0; i < 9; ++i) pts.push_back(LasPoint(kX0 + 60.5 + i, kY0 + 30.5, 6));
    // Guards the arithmetic of the fixture: a changed loop above would shift the counts that the
    // case is about.
    ASSERT_EQ(pts.size(), 2u + 500u + 9u);
    ombrio_test::TempDir dir;
    const std::string las = Write(dir, "blocks.las", pts);
    const std::string tif = dir.file("blocks.tif");
    ASSERT_EQ(CanopyRasterRun(Params(las, tif, 5, 5), CanopyGrid::Cover, nullptr, kYes), CanopyRunResult::Done);
    const canopy_ref::Raster r = canopy_ref::Read(tif);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, 21);
    ASSERT_EQ(r.height, 11);
    EXPECT_EQ(r.at(3, 2), kCanopyNoData);
    // The neighbour with 10 points is estimated: 4 of them are at height 1 and 6 at height 6,
    // above the break of 2, so the cover is 6 / 10.
    EXPECT_FLOAT_EQ(r.at(4, 2), 0.6f);
    // Columns 10 to 19 and rows 0 to 9 are the whole second block, which has too few points for an
    // estimate in any cell.
    for (int col = 10; col < 20; ++col)
        for (int row = 0; row < 10; ++row) EXPECT_EQ(r.at(col, row), kCanopyNoData);
    ExpectCells(r, canopy_ref::Expected(pts, kX0, kY0 + 50, 21, 11, 5, 5, 2, 0.5f, CanopyGrid::Cover), 1e-6f);
}

// The text on cancel depends on the grid and, for the gap fraction, also on the pass and on
// whether the first cell could be estimated. At 5 the run goes by blocks, at 31 by single cells.
struct CancelCase {
    CanopyGrid grid;
    double cell;
    bool estimatedCell; // the first cell holds points
    const char* message;
};

TEST(CanopyRasterRun, CancelStopsWithTheGridsText)
{
    ombrio_test::TempDir dir;
    const auto pts = canopy_ref::RandomPlot(kX0, kY0, 95, 95, 31, 31, 30, 7);
    const std::string las = Write(dir, "cancel.las", pts);
    // Two points over the same 95 units: with cells of 31 no cell has the ten points an estimate
    // needs, so the cancel falls on a cell without a value.
    std::vector<OmbrioIO::PointCloud> sparse = {LasPoint(kX0, kY0 + 0.5, 3), LasPoint(kX0 + 95, kY0 + 95, 3)};
    const std::string empty = Write(dir, "sparse.las", sparse);
    // The texts are compared letter by letter. The last row expects GapFraction as one word,
    // unlike the two rows before it.
    const CancelCase cases[] = {
        {CanopyGrid::Cover, 5, true, "Canopy Cover Estimation Cancel! Exiting..."},
        {CanopyGrid::Cover, 31, true, "Canopy Cover Estimation Cancel! Exiting..."},
        {CanopyGrid::Lai, 31, true, "LAI Estimation Cancel! Exiting..."},
        {CanopyGrid::GapFraction, 5, true, "Gap Fraction Estimation Cancel! Exiting..."},
        {CanopyGrid::GapFraction, 31, false, "Gap Fraction Estimation Cancel! Exiting..."},
        {CanopyGrid::GapFraction, 31, true, "GapFraction Estimation Cancel! Exiting..."},
    };
    for (const CancelCase& c : cases) {
        RecordingProgress progress;
        // The first step is already refused, so the step count below also shows that the run did
        // not go on after the refusal.
        progress.cancelAt = 1;
        const std::string tif = dir.file("cancel.tif");
        EXPECT_EQ(CanopyRasterRun(Params(c.estimatedCell ? las : empty, tif, c.cell, c.cell), c.grid, &progress, kYes),
                  CanopyRunResult::Cancelled);
        EXPECT_EQ(progress.steps, 1);
        ASSERT_EQ(progress.messages.size(), 1u);
        EXPECT_EQ(progress.messages[0], c.message);
        EXPECT_TRUE(fs::exists(tif)); // keeps what was written
    }
}

TEST(CanopyRasterRun, FailuresCreateNothingOrRemoveTheirRaster)
{
    ombrio_test::TempDir dir;
    const auto pts = canopy_ref::RandomPlot(kX0, kY0, 40, 40, 5, 5, 20, 3);
    const std::string las = Write(dir, "plot.las", pts);
    // One path for the failures below. None may leave a raster there, or the checks for a missing
    // file further down would fail.
    const std::string tif = dir.file("out.tif");

    EXPECT_EQ(CanopyRasterRun(Params(dir.file("missing.las"), tif, 5, 5), CanopyGrid::Cover, nullptr, kYes),
              CanopyRunResult::LoadFailed);
    // The header is enough to decline, so this ends before a raster is created.
    EXPECT_EQ(CanopyRasterRun(Params(las, tif, 5, 5), CanopyGrid::Cover, nullptr,
                              [](const OmbrioIO::PointHeader&) { return false; }),
              CanopyRunResult::Declined);
    EXPECT_FALSE(fs::exists(tif));

    // Only a few sparse points: no cell holds 10.
    const std::string sparse = Write(dir, "sparse.las", {LasPoint(kX0, kY0, 3), LasPoint(kX0 + 40, kY0 + 40, 3)});
    EXPECT_EQ(CanopyRasterRun(Params(sparse, tif, 5, 5), CanopyGrid::Cover, nullptr, kYes), CanopyRunResult::NoEstimate);
    EXPECT_FALSE(fs::exists(tif));

    // 20000 / 0.5 + 1 is 40001 cells a side, about 1.6 billion in all, although the file holds
    // just two points. The size has to be judged from the extent before anything is created.
    const std::string huge = Write(dir, "huge.las", {LasPoint(kX0, kY0, 3), LasPoint(kX0 + 20000, kY0 + 20000, 3)});
    EXPECT_EQ(CanopyRasterRun(Params(huge, tif, 0.5, 0.5), CanopyGrid::Cover, nullptr, kYes), CanopyRunResult::TooLarge);
    EXPECT_FALSE(fs::exists(tif));
}

TEST(CanopyRasterRun, UncreatableRasterFailsWithoutWriting)
{
    ombrio_test::TempDir dir;
    const std::string las = Write(dir, "plot.las", canopy_ref::RandomPlot(kX0, kY0, 40, 40, 5, 5, 20, 3));
    RecordingProgress progress;
    EXPECT_EQ(CanopyRasterRun(Params(las, dir.file("no/such/folder/out.tif"), 5, 5), CanopyGrid::Cover, &progress, kYes),
              CanopyRunResult::CreateFailed);
    // No step is reported, so the run gave up before its first block, and the missing folders are
    // not made for the caller.
    EXPECT_EQ(progress.steps, 0);
    EXPECT_FALSE(fs::exists(dir.file("no")));
}

// A file that loads but whose points cannot be read is a failure, not a raster of no data.
TEST(CanopyRasterRun, UnreadableInputIsAFailureNotAnEmptyRaster)
{
    ombrio_test::TempDir dir;
    const std::string las = Write(dir, "plot.las", canopy_ref::RandomPlot(kX0, kY0, 40, 40, 5, 5, 20, 3));
    const std::string tif = dir.file("out.tif");
    // The header is read; then the file is replaced by one that is no LAS file.
    const auto truncate = [&](const OmbrioIO::PointHeader&) {
        // The temporary stream is closed at the end of this statement, so the new content is on
        // disk before the run goes on to read the points. Returning true is what makes it go on.
        std::ofstream(las, std::ios::trunc) << "not a LAS file";
        return true;
    };
    EXPECT_EQ(CanopyRasterRun(Params(las, tif, 5, 5), CanopyGrid::Cover, nullptr, truncate), CanopyRunResult::ReadFailed);
}

TEST(CanopyRasterRun, RasterDeclaresTypeGridNoDataAndCoordinateSystem)
{
    ombrio_test::TempDir dir;
    const std::string las = Write(dir, "utm.las", canopy_ref::RandomPlot(kX0, kY0, 94.6, 67.3, 5, 5, 14, 9),
                                  ombrio_test::LasLayout().Wkt(ombrio_test::EpsgWkt(32617)));
    const std::string tif = dir.file("utm.tif");
    ASSERT_EQ(CanopyRasterRun(Params(las, tif, 5, 5), CanopyGrid::Cover, nullptr, kYes), CanopyRunResult::Done);
    // The file is looked at with GDAL's own command line tool, which has to be installed, and its
    // text is searched for exact pieces. The single quotes keep the path together in the shell.
    const std::string info = ombrio_test::RunCommand("gdalinfo '" + tif + "'");
    EXPECT_NE(info.find("Size is 19, 14"), std::string::npos) << info;
    EXPECT_NE(info.find("Type=Float32"), std::string::npos) << info;
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
    // The top edge is 4500000 + 67.3; the digits after it are the double nearest to that sum,
    // printed in full.
    EXPECT_NE(info.find("Origin = (300000.000000000000000,4500067.299999999813735)"), std::string::npos) << info;
    // The second size is negative because rows run from north to south.
    EXPECT_NE(info.find("Pixel Size = (5.000000000000000,-5.000000000000000)"), std::string::npos) << info;
    EXPECT_NE(info.find("ID[\"EPSG\",32617]"), std::string::npos) << info;
}

} // namespace
