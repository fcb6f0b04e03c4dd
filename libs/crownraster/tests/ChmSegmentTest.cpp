/*
 * Checks the segmentation from end to end on synthetic rasters, then the image steps alone on
 * small arrays. For the end-to-end tests a stand of cone-shaped trees is written to a GeoTIFF,
 * loaded with raster_input and segmented with seed_location, and the resulting table is compared
 * with the trees that were planted. Segment does this round for tests that need only the outcome;
 * tests that open the working files or break a path drive Cchm_segment themselves. Raster sizes
 * are chosen around one million cells, where runs switch from whole to tiled.
 */
#include "ChmSegment.h"
#include "ChmTestSupport.h"
#include "CrownImage.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>

using namespace chm_test;

static_assert(!std::is_copy_constructible_v<Cchm_segment> && !std::is_copy_assignable_v<Cchm_segment>,
              "a copy would close the raster twice");

namespace {

const char* kHeader = "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea";

// What a test needs after Segment returns, when the segmenter itself is gone. The paths are kept
// to be compared as text.
struct Outcome {
    bool ok = false;
    Table table;
    RecordingProgress progress;
    float minHeight = 0, maxHeight = 0;
    std::string labelPath, shpPath, maskPath;
};

// Segments the CHM with the dialog's working paths.
void Segment(Outcome& out, const Chm& chm, float minHeight = 2, float maxHeight = 150,
             GDALDataType type = GDT_Float32, int cancelAt = -1)
{
    // The ASSERT macros return from the function without a value, so it must be void and hands its
    // results over in out; a failed setup leaves ok false.
    ombrio_test::TempDir dir;
    const std::string tif = dir.file("chm.tif");
    ASSERT_TRUE(WriteChm(tif, chm, type));
    Cchm_segment seg;
    seg.chmPath = tif;
    seg.csvPath = dir.file("trees.csv");
    seg.labelPath = seg.csvPath + ".tif";
    seg.shpPath = seg.csvPath + ".shp";
    seg.maskPath = seg.csvPath + "masktemp.tif";
    seg.minHeight = minHeight;
    seg.maxHeight = maxHeight;
    ASSERT_TRUE(seg.raster_input());
    // Has to be set before the run starts, since seed_location consults the progress while it
    // works.
    out.progress.cancelAt = cancelAt;
    out.ok = seg.seed_location(&out.progress);
    // Read whether or not the run succeeded: a failed run still leaves the header, and a cancelled
    // one its finished trees.
    out.table = ReadTable(seg.csvPath);
    // Read back because the run can correct the limits, as from -1 .. 30 to 2 .. 30.
    out.minHeight = seg.minHeight;
    out.maxHeight = seg.maxHeight;
    out.labelPath = seg.labelPath;
    out.shpPath = seg.shpPath;
    out.maskPath = seg.maskPath;
}

// Each tree is written once, at its top pixel's centre, with its height.
void ExpectTrees(const Table& table, const std::vector<Tree>& trees)
{
    // Equal counts together with exactly one match per tree rule out both missing and surplus
    // rows.
    ASSERT_EQ(table.rows.size(), trees.size());
    for (const Tree& t : trees) {
        int found = 0;
        for (const std::vector<double>& r : table.rows) {
            if (std::fabs(r[0] - CentreX(t.col)) > 0.001 || std::fabs(r[1] - CentreY(t.row)) > 0.001) continue;
            // Counts on instead of stopping at the first match, so that a tree written twice shows
            // up as 2.
            ++found;
            EXPECT_NEAR(r[2], t.height, 0.01) << t.col << ", " << t.row;
            // Pixels are 1 m wide, so an area above 1 means the crown covers more than its top
            // pixel.
            EXPECT_GT(r[4], 1.0);
            EXPECT_NEAR(r[3], 2 * std::sqrt(r[4] / M_PI), 0.01);
        }
        EXPECT_EQ(found, 1) << "tree at column " << t.col << ", row " << t.row;
    }
}

Chm Stand(int w, int h, const std::vector<Tree>& trees)
{
    Chm chm(w, h);
    // Where crowns overlap, Add keeps the greater height, so the order of the trees does not
    // matter.
    for (const Tree& t : trees) chm.Add(t);
    return chm;
}

} // namespace

TEST(ChmSegmentTest, WholeRasterWritesOneRowPerCrown)
{
    // The 12.25 m tree lies below the 15 m level, where a seed marks its own cell only. The 18 m
    // top still stands at about 16 m after the blur, so it and the two taller ones also claim
    // their neighbours.
    const std::vector<Tree> trees{{20, 20, 18.0, 6}, {50, 22, 24.5, 7}, {30, 60, 12.25, 5}, {80, 70, 30.0, 8}};
    Chm chm = Stand(120, 100, trees);
    // Both bad cells lie inside a crown but two columns from its top, beyond the 3 x 3 cells that
    // the blur reads for the top, so the tops stay where they were planted.
    chm.at(22, 21) = NAN; // heights that are not numbers count as 0
    chm.at(52, 20) = INFINITY;
    Outcome out;
    Segment(out, chm);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.table.header, kHeader);
    ExpectTrees(out.table, trees);
    for (const std::string& line : out.table.lines) {
        EXPECT_EQ(line.back(), ',') << line;
        const std::string first = line.substr(0, line.find(','));
        // Characters after the point: "500020.50" has 9, with the point at index 6, which leaves
        // 2.
        EXPECT_EQ(first.size() - first.find('.') - 1, 2u) << line;
    }
    // The working files are named after the table, and the rasters keep the CHM's system.
    EXPECT_EQ(out.labelPath, out.shpPath.substr(0, out.shpPath.size() - 4) + ".tif");
    // SegmentImage alone marks 11 fractions and stops at 0.7; a finished run has to go on to 0.99.
    EXPECT_TRUE(out.progress.positions.size() > 10 && out.progress.positions.back() == 0.99);
    // Repeated positions pass, a step backwards does not.
    EXPECT_TRUE(std::is_sorted(out.progress.positions.begin(), out.progress.positions.end()));
}

TEST(ChmSegmentTest, WorkingRastersCarryTheChmCoordinateSystemAndNoData)
{
    ombrio_test::TempDir dir;
    const std::string tif = dir.file("chm.tif");
    ASSERT_TRUE(WriteChm(tif, Stand(60, 50, {{20, 20, 18.0, 6}})));
    Cchm_segment seg;
    seg.chmPath = tif;
    seg.csvPath = dir.file("t.csv");
    ASSERT_TRUE(seg.raster_input());
    RecordingProgress progress;
    ASSERT_TRUE(seg.seed_location(&progress));
    // The label and mask paths were not set above. The run fills them in, so they can be read only
    // after it.
    for (const std::string& path : {seg.labelPath, seg.maskPath}) {
        GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
        ASSERT_NE(ds, nullptr) << path;
        OGRSpatialReference srs(ds->GetProjectionRef()), utm10;
        utm10.importFromEPSG(32610);
        // Compared as coordinate systems, not as text, because the WKT read back from a GeoTIFF
        // may be worded differently.
        EXPECT_TRUE(srs.IsSame(&utm10)) << path;
        double gt[6];
        ds->GetGeoTransform(gt);
        EXPECT_EQ(gt[0], kOriginX);
        EXPECT_EQ(gt[3], kOriginY);
        GDALClose(ds);
    }
    // Outside any crown: -1 in the label raster, 0 in the mask.
    for (const auto& [path, noData] : {std::pair{seg.labelPath, -1.0}, std::pair{seg.maskPath, 0.0}}) {
        GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
        // GetNoDataValue returns a number even when none is set; the flag tells the two cases
        // apart.
        int hasNoData = 0;
        EXPECT_EQ(ds->GetRasterBand(1)->GetNoDataValue(&hasNoData), noData) << path;
        EXPECT_TRUE(hasNoData) << path;
        GDALClose(ds);
    }
    EXPECT_TRUE(std::filesystem::exists(seg.shpPath));
}

TEST(ChmSegmentTest, HeightLimitsAreFixedUp)
{
    const Chm chm = Stand(60, 50, {{20, 20, 18.0, 6}});
    struct Case {
        float minHeight, maxHeight, wantMin, wantMax;
        // In order: a negative minimum becomes 2, a maximum of 200 becomes 150, and reversed
        // limits are swapped. Equal limits stay as they are and the run fails, since no height
        // lies strictly between them.
        bool ok;
    } cases[] = {{-1, 30, 2, 30, true}, {2, 200, 2, 150, true}, {30, 5, 5, 30, true}, {10, 10, 10, 10, false}};
    for (const Case& c : cases) {
        Outcome out;
        Segment(out, chm, c.minHeight, c.maxHeight);
        EXPECT_EQ(out.minHeight, c.wantMin);
        EXPECT_EQ(out.maxHeight, c.wantMax);
        EXPECT_EQ(out.ok, c.ok) << c.minHeight << " .. " << c.maxHeight;
        EXPECT_EQ(out.table.rows.size(), c.ok ? 1u : 0u);
    }
}

TEST(ChmSegmentTest, NoTreeFoundFailsWithTheHeaderKept)
{
    // One height everywhere (hi = lo); heights only above the limit; only below it, tiled.
    Chm flat(60, 50);
    // All cells at 12 m give lo = hi = 12, so ScaleToGrey leaves every level at 0 and no seed can
    // arise.
    std::fill(flat.heights.begin(), flat.heights.end(), 12.0);
    Chm tall(60, 50);
    // 160 m is above the limit of 150, so clamping turns the whole raster into 0.
    std::fill(tall.heights.begin(), tall.heights.end(), 160.0);
    // 1001 x 1000 is 1,001,000 cells, enough for a tiled run; its one tree of 1.5 m stays below
    // the minimum of 2.
    Chm lowTiled = Stand(1001, 1000, {{20, 20, 1.5, 6}});
    for (const Chm* chm : {&flat, &tall, &lowTiled}) {
        Outcome out;
        Segment(out, *chm);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.progress.Message, "No tree found!");
        EXPECT_EQ(out.table.header, kHeader);
        EXPECT_TRUE(out.table.rows.empty());
    }
}

TEST(ChmSegmentTest, MillionCellsRunWholeOneMoreRunsTiled)
{
    // Both sizes get the same trees and the same expectations, so whole and tiled runs must agree
    // on the table.
    const std::vector<Tree> trees{{20, 20, 18.0, 6}, {500, 990, 22.0, 6}};
    struct Case {
        int width, height;
        bool tiled;
    } cases[] = {{1000, 1000, false}, {1000, 1001, true}};
    for (const Case& c : cases) {
        Outcome out;
        Segment(out, Stand(c.width, c.height, trees));
        ASSERT_TRUE(out.ok);
        ExpectTrees(out.table, trees);
        // Tiled runs step once per tile (2 x 2) and keep the caller's working paths as given.
        EXPECT_EQ(out.progress.steps, c.tiled ? 4 : 0);
        // A tiled run reports through steps alone, a whole run through positions.
        EXPECT_EQ(out.progress.positions.empty(), c.tiled);
    }
}

TEST(ChmSegmentTest, TiledRunWritesEveryTreeOnceWithWindowsClampedToTheRaster)
{
    // 2000 x 1000 cells: tiles of exactly 1000, whose margins would run past the raster.
    // Trees in the margins of the seam at column 1000, and along the east and south edges.
    const std::vector<Tree> seam{{995, 300, 20.0, 4}, {1004, 600, 21.0, 4}, {500, 500, 19.0, 6},
                                 {1996, 400, 23.0, 5}, {1500, 997, 18.0, 4}, {1300, 200, 25.0, 6}};
    Outcome out;
    // The crown at column 1996 has radius 5 and would reach 2001; the raster cuts it at 1999. The
    // one at row 997 is cut at row 999 in the same way.
    Segment(out, Stand(2000, 1000, seam));
    ASSERT_TRUE(out.ok);
    // A seam tree found by both neighbouring tiles would appear twice and fail here.
    ExpectTrees(out.table, seam);
}

TEST(ChmSegmentTest, ShortRemainderJoinsThePreviousTile)
{
    // 1003 columns: the last 3 form no tile of their own; their trees are still written.
    const std::vector<Tree> trees{{1000, 500, 20.0, 4}, {300, 300, 22.0, 6}};
    Outcome out;
    Segment(out, Stand(1003, 1000, trees));
    ASSERT_TRUE(out.ok);
    ExpectTrees(out.table, trees);
}

TEST(ChmSegmentTest, CancelledTiledRunKeepsTheFinishedTiles)
{
    const std::vector<Tree> trees{{300, 300, 20.0, 6}, {1500, 300, 21.0, 6}};
    Outcome out;
    // Cancelling at 3 ends the run after the two tiles of column 0 and before the tree at column
    // 1500 is written.
    Segment(out, Stand(2000, 1000, trees), 2, 150, GDT_Float32, 3);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.progress.Message, "CHM Segmentation Cancel! Exiting...");
    ExpectTrees(out.table, {trees[0]}); // tile column 0 done (its second row of tiles is empty)
}

TEST(ChmSegmentTest, EverySampleTypeIsReadByItsType)
{
    const std::vector<Tree> trees{{20, 20, 18.0, 6}, {45, 30, 24.0, 7}};
    for (GDALDataType type : {GDT_Byte, GDT_UInt16, GDT_Int16, GDT_UInt32, GDT_Int32, GDT_Float64}) {
        Outcome out;
        Segment(out, Stand(70, 50, trees), 2, 150, type);
        EXPECT_TRUE(out.ok) << GDALGetDataTypeName(type);
        // Only the number of rows is compared, because integer types round the slopes: 15.75 m,
        // one pixel from the 18 m top, is stored as 16.
        EXPECT_EQ(out.table.rows.size(), trees.size()) << GDALGetDataTypeName(type);
    }
}

// Signed bytes (GDAL's bytes marked PIXELTYPE=SIGNEDBYTE) are read as signed: ground at -1
// stays below the minimum height instead of reading as 255.
TEST(ChmSegmentTest, SignedBytesAreReadAsSigned)
{
    const std::vector<Tree> trees{{20, 20, 18.0, 6}, {45, 30, 24.0, 7}};
    Chm chm = Stand(70, 50, trees);
    std::vector<uint8_t> raw;
    for (double h : chm.heights) {
        // Only ground is below 1: the lowest crown edge is a quarter of 18 m, 4.5 m.
        const int8_t v = static_cast<int8_t>(h < 1 ? -1 : std::lround(h));
        // Keeps the bits, so -1 is stored as 255 and only the PIXELTYPE mark tells the two
        // readings apart.
        raw.push_back(static_cast<uint8_t>(v));
    }
    ombrio_test::TempDir dir;
    const std::string tif = dir.file("chm.tif");
    {
        GDALAllRegister();
        // WriteChm passes no creation options, so this raster is created by hand. The option list
        // belongs to the caller and is freed once Create has used it.
        char** options = CSLSetNameValue(nullptr, "PIXELTYPE", "SIGNEDBYTE");
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(tif.c_str(), chm.width, chm.height, 1,
                                                                                 GDT_Byte, options);
        CSLDestroy(options);
        ASSERT_NE(ds, nullptr);
        double gt[6] = {kOriginX, kPixel, 0, kOriginY, 0, -kPixel};
        ds->SetGeoTransform(gt);
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, chm.width, chm.height, raw.data(), chm.width,
                                                 chm.height, GDT_Byte, 0, 0),
                  CE_None);
        // Closing flushes the raster to disk, which must happen before raster_input opens the
        // file.
        GDALClose(ds);
    }
    Cchm_segment seg;
    seg.chmPath = tif;
    seg.csvPath = dir.file("trees.csv");
    seg.labelPath = seg.csvPath + ".tif";
    seg.shpPath = seg.csvPath + ".shp";
    seg.maskPath = seg.csvPath + "masktemp.tif";
    seg.minHeight = 2;
    seg.maxHeight = 300;
    ASSERT_TRUE(seg.raster_input());
    RecordingProgress progress;
    EXPECT_TRUE(seg.seed_location(&progress));
    Table table = ReadTable(seg.csvPath);
    ASSERT_EQ(table.rows.size(), trees.size());
    // The taller tree is 24 m, so a greater height would mean that a byte was misread.
    for (const std::vector<double>& r : table.rows) EXPECT_LE(r[2], 24.5);
}

TEST(ChmSegmentTest, FailedStepsReturnFalse)
{
    ombrio_test::TempDir dir;
    const std::string tif = dir.file("chm.tif");
    ASSERT_TRUE(WriteChm(tif, Stand(1001, 1000, {{20, 20, 18.0, 6}})));
    // Two cases name the input itself as an output; an unchanged size shows that the run did not
    // overwrite it.
    const auto size = std::filesystem::file_size(tif);
    struct Case {
        const char* what;
        std::string csv, label, shp, mask;
    } cases[] = {
        {"table", dir.file("none/t.csv"), dir.file("l.tif"), dir.file("s.shp"), dir.file("m.tif")},
        {"label raster", dir.file("t.csv"), dir.file("none/l.tif"), dir.file("s.shp"), dir.file("m.tif")},
        {"polygons", dir.file("t.csv"), dir.file("l.tif"), dir.file("none/s.shp"), dir.file("m.tif")},
        {"mask over the input", dir.file("t.csv"), dir.file("l.tif"), dir.file("s.shp"), tif},
        {"table over the input", tif, dir.file("l.tif"), dir.file("s.shp"), dir.file("m.tif")},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, because a second raster_input on a loaded one returns
        // false, as checked at the end.
        Cchm_segment seg;
        seg.chmPath = tif;
        seg.csvPath = c.csv;
        seg.labelPath = c.label;
        seg.shpPath = c.shp;
        seg.maskPath = c.mask;
        ASSERT_TRUE(seg.raster_input());
        RecordingProgress progress;
        EXPECT_FALSE(seg.seed_location(&progress)) << c.what;
        EXPECT_EQ(std::filesystem::file_size(tif), size) << c.what;
    }
    // Without a loaded raster, and with a raster that cannot be loaded or is loaded twice.
    Cchm_segment seg;
    seg.csvPath = dir.file("u.csv");
    RecordingProgress progress;
    EXPECT_FALSE(seg.seed_location(&progress));
    seg.chmPath = dir.file("missing.tif");
    EXPECT_FALSE(seg.raster_input());
    Cchm_segment twice;
    twice.chmPath = tif;
    EXPECT_TRUE(twice.raster_input());
    EXPECT_FALSE(twice.raster_input());
}

TEST(ChmSegmentTest, ConstructorDefaultsAndNoOps)
{
    Cchm_segment seg;
    EXPECT_EQ(seg.minHeight, 2.0f);
    EXPECT_EQ(seg.maxHeight, 150.0f);
    EXPECT_EQ(seg.reserved1, 0);
    EXPECT_EQ(seg.reserved2, 0);
    EXPECT_TRUE(seg.chmPath.empty() && seg.csvPath.empty() && seg.labelPath.empty());
    // Both calls succeed on an object that has neither paths nor a raster.
    EXPECT_TRUE(seg.raster_to_shp());
    EXPECT_TRUE(seg.delte_shp());
}

// The image steps on their own.

TEST(ChmSegmentTest, HeightsAtTheLimitsStayButGetGreyZero)
{
    std::vector<float> h{1.9f, 2.0f, 5.0f, 20.0f, 20.1f, NAN};
    crownraster::ClampHeights(h, 2, 20);
    // The limits themselves, 2 and 20, survive; 1.9, 20.1 and NaN become 0.
    EXPECT_EQ(h, (std::vector<float>{0, 2, 5, 20, 0, 0}));
    const crownraster::GreyImage g = crownraster::ScaleToGrey(h, 2, 20, 2, 20);
    // 20 m would scale to 255, but as it equals the upper limit it gets 0, like 2 m at the lower
    // one.
    EXPECT_EQ(g.levels, (std::vector<uint8_t>{0, 0, 42, 0, 0, 0}));
}

TEST(ChmSegmentTest, TenAndFifteenMetreLevelsAreClampedNotWrapped)
{
    struct Case {
        double lo, hi;
        // Over 12..20, 10 m gives -63.75 and is raised to 0, while 15 m gives 95.6, cut to 95.
        // Over 0..30 they give 85 and 127.5, cut to 127. In the last case the level is about
        // 1.3e12, too large for an int, so clamping must come before the conversion.
        int t10, t15;
    } cases[] = {{2, 5, 255, 255}, {12, 20, 0, 95}, {0, 30, 85, 127}, {2, 10, 255, 255}, {5, 5.000000001, 255, 255}};
    for (const Case& c : cases) {
        const crownraster::GreyImage g = crownraster::ScaleToGrey({5.0f}, 2, 150, c.lo, c.hi);
        EXPECT_EQ(g.t10, c.t10) << c.lo << " .. " << c.hi;
        EXPECT_EQ(g.t15, c.t15) << c.lo << " .. " << c.hi;
    }
    // hi = lo: no scale at all.
    const crownraster::GreyImage flat = crownraster::ScaleToGrey({12.0f, 12.0f}, 2, 150, 12, 12);
    EXPECT_EQ(flat.levels, (std::vector<uint8_t>{0, 0}));
}

TEST(ChmSegmentTest, PlateauTopsDependOnTheTenMetreLevel)
{
    const int w = 9, h = 9;
    const std::vector<uint8_t> grey(w * h, 200);
    // Above the 10 m level the first cell in row order is a top and suppresses its neighbours.
    const std::vector<int> above = crownraster::FindTops(grey, w, h, 100);
    // All eight neighbours tie with the cell at row 1, column 1, and above the 10 m level ties
    // count.
    EXPECT_EQ(above[1 * w + 1], 8);
    // The top lies next to the border and suppresses only 3 x 3 cells, so the check ends at row
    // and column 2; the cell at row 1, column 3 is a top again.
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 2; ++c)
            if (r != 1 || c != 1) {
                EXPECT_EQ(above[r * w + c], 0) << r << ", " << c;
            }
    // Below it, equal neighbours do not count: no top.
    const std::vector<int> below = crownraster::FindTops(grey, w, h, 250);
    EXPECT_EQ(std::count(below.begin(), below.end(), 8), 0);
}
