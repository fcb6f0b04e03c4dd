/*
 * Exercises C_PointOps::LasheighNormalization end to end through real files: a test writes a small
 * GeoTIFF with WriteDem and a point cloud with WriteLasFile, runs the operation, then checks the
 * returned status, the failure text or the points read back. The Normalization fixture holds the
 * three paths these steps share, so the DEM and the cloud must be written before Run, and Output
 * makes sense after a run that wrote a file. Status 1.9 stands for completion; the lower codes
 * tell what refused or stopped the run, and those tests also check that no output file is left.
 */
#include "PointOps.h"
#include "PointOpsTestSupport.h"
#include "RasterIO.h"
#include "TestData.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>

using OmbrioIO::PointCloud;
using pointops_test::Point;
using pointops_test::RecordingProgress;
namespace fs = std::filesystem;

namespace {

// Describes a raster for WriteDem. When values is not empty it must hold cols * rows entries,
// because the write reads that many doubles from it. ph is negative so that row 0 is the
// northernmost: with oy = 4 and ph = -1, row 1 covers y from 2 to 3.
struct Dem {
    int cols = 1, rows = 1;
    double ox = 0, oy = 0, pw = 1, ph = -1;
    GDALDataType type = GDT_Float32;
    std::vector<double> values; // row by row; empty leaves the raster unwritten
    bool sparse = false;
    double rotation = 0, shear = 0; // the geotransform's terms 2 and 4
    bool hasNoData = false;
    double noData = 0;
};

// A single-band GeoTIFF; values are converted to the band's type by GDAL.
bool WriteDem(const std::string& path, const Dem& d)
{
    // Registering again is harmless, so each call can do it; SetPixel relies on this having
    // happened, since GDALOpen finds no driver otherwise.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    char** options = nullptr;
    if (d.sparse) {
        // CSLSetNameValue may return a new list, so the result has to replace the old pointer.
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    }
    GDALDataset* ds = driver->Create(path.c_str(), d.cols, d.rows, 1, d.type, options);
    CSLDestroy(options);
    if (!ds) return false;
    // GDAL's order is origin x, pixel width, rotation, origin y, shear, pixel height. Any nonzero
    // rotation or shear makes the raster not north-up.
    double gt[6] = {d.ox, d.pw, d.rotation, d.oy, d.shear, d.ph};
    bool ok = ds->SetGeoTransform(gt) == CE_None;
    if (ok && d.hasNoData) ok = ds->GetRasterBand(1)->SetNoDataValue(d.noData) == CE_None;
    // RasterIO takes one non-const buffer for both directions; with GF_Write it reads from it, so
    // casting the const away changes nothing in d.
    if (ok && !d.values.empty())
        ok = ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, d.cols, d.rows, const_cast<double*>(d.values.data()),
                                            d.cols, d.rows, GDT_Float64, 0, 0) == CE_None;
    // Closing flushes the pixels to disk, and it is reached on failure too. The operation under
    // test opens the file by path, so the dataset must be closed first.
    GDALClose(ds);
    return ok;
}

// Writes one DEM pixel of a raster made before.
bool SetPixel(const std::string& path, int col, int row, double value)
{
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_Update));
    if (!ds) return false;
    const bool ok = ds->GetRasterBand(1)->RasterIO(GF_Write, col, row, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files. dir has
// to stay the first member: the paths below are initialised by calling it.
class Normalization : public ::testing::Test {
protected:
    ombrio_test::TempDir dir;
    std::string dem = dir.file("dem.tif");
    std::string las = dir.file("cloud.las");
    std::string out = dir.file("cloud_Normalization.las");

    // Uses a C_PointOps of its own that is gone on return, so failureReason cannot be read
    // afterwards. Tests that check the text create their own object instead.
    float Run(RecordingProgress& progress, const std::string& output)
    {
        C_PointOps ops;
        return ops.LasheighNormalization(dem, las, output, &progress);
    }
    float Run(const std::string& output)
    {
        RecordingProgress progress;
        return Run(progress, output);
    }
    // Reads the fixture's out path, whatever output Run was given. An ASSERT cannot be used in a
    // function that returns a value, so a failed read gives an empty vector and callers assert the
    // size before indexing.
    std::vector<PointCloud> Output()
    {
        OmbrioIO::PointHeader h;
        std::vector<PointCloud> pts;
        EXPECT_TRUE(pointops_test::ReadLasFile(out, h, pts));
        return pts;
    }
};

TEST_F(Normalization, PointsOnTheRightAndBottomEdgeReadARealCellAcrossChunks)
{
    // A 20 x 10 DEM of 1 m cells whose extent equals the cloud's: points on its right and
    // bottom edges lie one column and one row past the last cell's start.
    Dem d;
    // The cells cover x 1000 to 1020 and y 2000 to 2010. Ground heights run from 300 to 328.25 in
    // quarter steps, which Float32 holds exactly.
    d.cols = 20, d.rows = 10, d.ox = 1000, d.oy = 2010;
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) d.values.push_back(300 + c * 1.25 + r * 0.5);
    ASSERT_TRUE(WriteDem(dem, d));

    std::mt19937 rng(5);
    // Draws are whole hundredths, matching the 0.01 scale of the LAS header, so x and y survive
    // the round trip within 1e-6.
    std::uniform_int_distribution<int> cx(0, 2000), cy(0, 1000), ch(0, 6000);
    std::vector<PointCloud> pts = {Point(1000, 2010, 350), Point(1020, 2000, 330), Point(1020, 2010, 310),
                                   Point(1000, 2000, 500)};
    // 250,003 points fill two chunks of 100,000 and part of a third. Their z of 290 to 350 lies
    // partly below the ground, so the clamp to 0 is met as well. The expectations are computed
    // from pts, so the order in which the three draws are evaluated does not matter.
    while (pts.size() < 250003) pts.push_back(Point(1000 + cx(rng) / 100.0, 2000 + cy(rng) / 100.0, 290 + ch(rng) / 100.0,
                                                    1 + int(pts.size() % 3), 3));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), pts));

    RecordingProgress progress;
    // The f suffix matters: the function returns a float, and the double 1.9 would not compare
    // equal to it.
    EXPECT_EQ(Run(progress, out), 1.9f);
    // The run announces four steps per point and one more, here 1,000,013, and must then really
    // take that many.
    EXPECT_EQ(progress.lastStepNum, 4 * int(pts.size()) + 1);
    EXPECT_EQ(progress.steps, 4 * int(pts.size()) + 1);

    const std::vector<PointCloud> got = Output();
    ASSERT_EQ(got.size(), pts.size());
    double lo = 1e9, hi = -1e9;
    std::array<uint32_t, 5> byReturn{};
    for (size_t i = 0; i < pts.size(); ++i) {
        // Truncation picks the cell, and the cap handles the far edges: x = 1020 gives column 20,
        // capped to 19, and y = 2000 gives (2000 - 2010) / -1 = row 10, capped to 9.
        const int c = std::min(int((pts[i].x - d.ox) / d.pw), d.cols - 1);
        const int r = std::min(int((pts[i].y - d.oy) / d.ph), d.rows - 1);
        double h = pts[i].z - double(float(d.values[size_t(r * d.cols + c)]));
        // Heights outside 0 to 200 become 0. The fourth point stays just inside: 500 - 304.5 =
        // 195.5.
        if (h < 0 || h > 200) h = 0;
        // Storing z at a scale of 0.01 may shift it by up to 0.005, hence the tolerance.
        ASSERT_NEAR(got[i].z, h, 0.0051) << "point " << i;
        ASSERT_NEAR(got[i].x, pts[i].x, 1e-6);
        lo = std::min(lo, got[i].z);
        hi = std::max(hi, got[i].z);
        ++byReturn[got[i].returnNumber - 1];
    }
    EXPECT_NEAR(got[0].z, 350 - 300, 0.0051);                      // top-left cell
    EXPECT_NEAR(got[1].z, 330 - 300 - 19 * 1.25 - 9 * 0.5, 0.0051); // bottom-right cell

    // The header tells the points written: count, returns and the heights' range.
    OmbrioIO::CLASIO written;
    ASSERT_TRUE(written.LoadFile(out));
    EXPECT_EQ(written.header.pointRecordsCount, pts.size());
    // lo and hi come from the points read back, so exact equality demands that the header's range
    // describes the heights as stored, after rounding.
    EXPECT_EQ(written.header.minZ, lo);
    EXPECT_EQ(written.header.maxZ, hi);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(written.header.pointRecordsByReturn[size_t(k)], byReturn[size_t(k)]);
}

TEST_F(Normalization, ClampsHeights)
{
    Dem d;
    d.cols = 1, d.rows = 1, d.ox = 0, d.oy = 1;
    d.values = {100};
    ASSERT_TRUE(WriteDem(dem, d));
    // One cell of ground at 100 serves all three: 350 gives 250 and 95 gives -5, both out of
    // range, while 150 gives 50.
    struct {
        double z, height;
    } cases[] = {
        {350, 0},  // 250 above the ground
        {95, 0},   // below the ground
        {150, 50}, // an ordinary height
    };
    std::vector<PointCloud> pts;
    for (const auto& c : cases) pts.push_back(Point(0.5, 0.5, c.z));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(0), pts));
    EXPECT_EQ(Run(out), 1.9f);
    const std::vector<PointCloud> got = Output();
    ASSERT_EQ(got.size(), pts.size());
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(got[i].z, cases[i].height, 1e-9) << "case " << i;
}

// Cells without data give no height: every point over one is counted through the whole file,
// and what the chunks before the first such point wrote is removed.
TEST_F(Normalization, PointsOverCellsWithoutDataRefuseTheFile)
{
    struct Case {
        const char* name;
        GDALDataType type;
        // 7 is an ordinary ground height and would give 120 - 7 = 113, so that case can be refused
        // only because the value is declared as no-data.
        double hole; // the value of the middle column
        bool declared;
    } cases[] = {
        {"not a number", GDT_Float32, NAN, false},
        {"the declared no-data value", GDT_Float32, -9999, true},
        {"a declared value inside the range", GDT_Int16, 7, true},
        {"below -100", GDT_Float64, -500, false},
        {"above 10000", GDT_Int32, 20000, false},
    };
    // Chunks of 100,000: the points over the hole (x 1..2) are all in the third chunk.
    std::vector<PointCloud> pts;
    // x runs from 0.25 to 0.745, all in the first column, so two full chunks are processed before
    // the first bad point appears.
    for (int i = 0; i < 200000; ++i) pts.push_back(Point(0.25 + (i % 100) / 200.0, 0.5, 120));
    for (int i = 0; i < 37; ++i) pts.push_back(Point(1.5, 0.5, 120));
    // These points over valid ground follow the hole, so the count must come to 37 and not to
    // everything after the first bad point.
    for (int i = 0; i < 50; ++i) pts.push_back(Point(2.5, 0.5, 120));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), pts));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dem d;
        d.cols = 3, d.rows = 1, d.ox = 0, d.oy = 1, d.type = c.type;
        d.values = {100, c.hole, 100};
        d.hasNoData = c.declared;
        // Set even for undeclared holes; WriteDem ignores it unless hasNoData is true.
        d.noData = c.hole;
        ASSERT_TRUE(WriteDem(dem, d));
        C_PointOps ops;
        RecordingProgress progress;
        EXPECT_EQ(ops.LasheighNormalization(dem, las, out, &progress), 0.3f);
        EXPECT_EQ(ops.failureReason, "37 points lie over DEM cells without data. Fill the DEM's holes first (for "
                                     "example with gdal_fillnodata).");
        EXPECT_FALSE(fs::exists(out));
    }
}

// The refusal of a DEM short of the file says which edges fall short and by how much.
TEST_F(Normalization, ShortDemNamesTheEdges)
{
    Dem d;
    // This DEM covers x 0.5 to 4.5 and y 1 to 4, while the points span 0 to 4 both ways. West
    // lacks 0.5 and south lacks 1; north meets the edge exactly and must not be named.
    d.cols = 4, d.rows = 3, d.ox = 0.5, d.oy = 4, d.values.assign(12, 10);
    ASSERT_TRUE(WriteDem(dem, d));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), {Point(0, 0, 15), Point(4, 4, 12)}));
    C_PointOps ops;
    RecordingProgress progress;
    EXPECT_EQ(ops.LasheighNormalization(dem, las, out, &progress), 0.3f);
    EXPECT_EQ(ops.failureReason, "The DEM falls short of the file's extent: its west edge by 0.5, its south edge by 1.");
    EXPECT_FALSE(fs::exists(out));
}

// A DEM whose grid has rotation or shear terms is refused by name; nothing is written.
TEST_F(Normalization, RotatedOrShearedDemIsRefused)
{
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), {Point(1, 1, 15), Point(3, 3, 12)}));
    // One term at a time, so that a check of just one of the two would fail here.
    for (const auto& [rotation, shear] : {std::pair{0.1, 0.0}, std::pair{0.0, -0.1}}) {
        Dem d;
        d.cols = 4, d.rows = 4, d.ox = 0, d.oy = 4, d.values.assign(16, 10);
        d.rotation = rotation, d.shear = shear;
        ASSERT_TRUE(WriteDem(dem, d));
        C_PointOps ops;
        RecordingProgress progress;
        EXPECT_EQ(ops.LasheighNormalization(dem, las, out, &progress), 0.1f);
        EXPECT_EQ(ops.failureReason,
                  dem + " is not north-up: its grid has rotation or shear terms. Make it north-up first (gdalwarp does).");
        EXPECT_FALSE(fs::exists(out));
    }
}

// One band type with the status expected for it; name becomes the suffix of the test's name.
struct TypeCase {
    const char* name;
    GDALDataType type;
    float status;
};

class NormalizationTypes : public Normalization, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(NormalizationTypes, ReadsTheSampleByItsType)
{
    const TypeCase& c = GetParam();
    Dem d;
    d.cols = 2, d.rows = 2, d.ox = 0, d.oy = 2, d.type = c.type;
    // The points hit opposite corners: (0.5, 1.5) lies in row 0, column 0 with ground 90, and
    // (1.5, 0.5) in row 1, column 1 with ground 93, giving 10 and 7. A sample read at the wrong
    // width or offset would show in the second.
    d.values = {90, 91, 92, 93};
    ASSERT_TRUE(WriteDem(dem, d));
    std::vector<PointCloud> pts = {Point(0.5, 1.5, 100), Point(1.5, 0.5, 100)};
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), pts));
    EXPECT_EQ(Run(out), c.status);
    if (c.status != 1.9f) {
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    const std::vector<PointCloud> got = Output();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].z, 10, 1e-9);
    EXPECT_NEAR(got[1].z, 7, 1e-9);
}

// GoogleTest requires the generated names to be unique and made of letters, digits or underscores,
// which a new entry has to respect.
INSTANTIATE_TEST_SUITE_P(Normalization, NormalizationTypes,
                         ::testing::Values(TypeCase{"Byte", GDT_Byte, 1.9f}, TypeCase{"Int32ByType", GDT_Int32, 1.9f},
                                           TypeCase{"UInt32ByType", GDT_UInt32, 1.9f},
                                           TypeCase{"Float32", GDT_Float32, 1.9f},
                                           TypeCase{"Float64", GDT_Float64, 1.9f},
                                           TypeCase{"Int64ByType", GDT_Int64, 1.9f},
                                           TypeCase{"UInt64ByType", GDT_UInt64, 1.9f},
                                           TypeCase{"Int16ByType", GDT_Int16, 1.9f},
                                           TypeCase{"UInt16ByType", GDT_UInt16, 1.9f},
                                           TypeCase{"ComplexRefused", GDT_CInt16, 0.5f}),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST_F(Normalization, EmptyCloudIsDoneWithoutAFile)
{
    Dem d;
    d.cols = 2, d.rows = 2, d.ox = -1, d.oy = 1, d.values = {1, 2, 3, 4};
    ASSERT_TRUE(WriteDem(dem, d));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), {}));
    // Having no points counts as completion, yet no output appears, so a caller cannot take 1.9 as
    // proof that the file exists.
    EXPECT_EQ(Run(out), 1.9f);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Normalization, RefusalsWriteNothingAndLeaveInputsUntouched)
{
    Dem d;
    d.cols = 4, d.rows = 4, d.ox = 0, d.oy = 4, d.values.assign(16, 10);
    ASSERT_TRUE(WriteDem(dem, d));
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), {Point(1, 1, 15), Point(3, 3, 12)}));
    // Taken before the first call, since two of the calls below name an input as their output and
    // must not truncate it.
    const auto lasBytes = pointops_test::FileBytes(las);
    const auto demBytes = pointops_test::FileBytes(dem);

    C_PointOps ops;
    RecordingProgress progress;
    EXPECT_EQ(ops.LasheighNormalization(dir.file("none.tif"), las, out, &progress), 0.1f);
    EXPECT_EQ(ops.LasheighNormalization(dem, dir.file("none.las"), out, &progress), 0.2f);
    // The output names an input (also through another spelling of the path).
    EXPECT_EQ(ops.LasheighNormalization(dem, las, las, &progress), 0.6f);
    // Joining with "." keeps the dot in the string, so the path differs in text from dem and a
    // plain string comparison would miss the match.
    EXPECT_EQ(ops.LasheighNormalization(dem, las, (dir.path() / "." / "dem.tif").string(), &progress), 0.6f);
    // A folder that does not exist cannot be written.
    EXPECT_EQ(ops.LasheighNormalization(dem, las, dir.file("missing/out.las"), &progress), 0.6f);
    EXPECT_FALSE(fs::exists(out));

    // A DEM short of the cloud's extent.
    Dem small = d;
    // Two columns reach x = 2 while a point lies at x = 3. The value count shrinks along with the
    // columns.
    small.cols = 2;
    small.values.assign(8, 10);
    const std::string smallDem = dir.file("small.tif");
    ASSERT_TRUE(WriteDem(smallDem, small));
    EXPECT_EQ(ops.LasheighNormalization(smallDem, las, out, &progress), 0.3f);
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(pointops_test::FileBytes(las), lasBytes);
    EXPECT_EQ(pointops_test::FileBytes(dem), demBytes);

    // Cancelled during the first chunk: nothing written.
    RecordingProgress cancelling;
    // The third answered progress call returns false. A full run over these two points would take
    // 4 * 2 + 1 = 9 steps, so the stop comes early.
    cancelling.cancelAt = 3;
    EXPECT_EQ(ops.LasheighNormalization(dem, las, out, &cancelling), 0.4f);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Normalization, FailedDemReadEndsTheRunBeforeWriting)
{
    // The raster's header stays but its lower rows are cut off the file.
    Dem d;
    d.cols = 100, d.rows = 100, d.ox = 0, d.oy = 100;
    d.values.assign(100 * 100, 5);
    ASSERT_TRUE(WriteDem(dem, d));
    // The pixels need 100 * 100 * 4 = 40,000 bytes, so at most 50 rows remain. The points at y 10
    // and 20 need rows 90 and 80, which are gone.
    fs::resize_file(dem, 20000);
    {
        // The probe has its own block so that it is destroyed before the run opens the raster. It
        // shows that the failure comes from reading cells, not from opening.
        OmbrioIO::CRasterIO probe;
        ASSERT_TRUE(probe.LoadFile(dem)) << "the cut raster should still open";
    }
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), {Point(10, 10, 20), Point(90, 20, 30)}));
    EXPECT_EQ(Run(out), 0.1f);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Normalization, WindowWiderThanTheReadLimitIsReadInBlocks)
{
    // 6000 x 3000 cells (18 M, above the 16 M cells read at once), sparse so the file stays
    // small; two points at opposite corners put the whole raster in one chunk's window.
    Dem d;
    d.cols = 6000, d.rows = 3000, d.ox = 0, d.oy = 3000, d.type = GDT_Byte, d.sparse = true;
    // values is empty, so no cell is written here. Blocks missing from a sparse GeoTIFF read as 0
    // when no no-data value is set, which the last point depends on: 7 - 0 = 7.
    ASSERT_TRUE(WriteDem(dem, d));
    ASSERT_TRUE(SetPixel(dem, 0, 0, 40));
    ASSERT_TRUE(SetPixel(dem, 5999, 2999, 60));
    ASSERT_TRUE(SetPixel(dem, 3000, 1500, 20));
    // The third point checks the middle of the raster: y = 1499.5 gives (1499.5 - 3000) / -1 =
    // 1500.5, so row 1500 with ground 20 and height 10.
    std::vector<PointCloud> pts = {Point(0.5, 2999.5, 45), Point(5999.5, 0.5, 70), Point(3000.5, 1499.5, 30),
                                   Point(100.5, 100.5, 7)};
    ASSERT_TRUE(pointops_test::WriteLasFile(las, pointops_test::MakeHeader(1), pts));
    EXPECT_EQ(Run(out), 1.9f);
    const std::vector<PointCloud> got = Output();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0].z, 5, 1e-9);
    EXPECT_NEAR(got[1].z, 10, 1e-9);
    EXPECT_NEAR(got[2].z, 10, 1e-9);
    EXPECT_NEAR(got[3].z, 7, 1e-9);
}

} // namespace
