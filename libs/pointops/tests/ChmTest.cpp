/*
 * Checks MakeCHM, which subtracts a DEM from one or more DSM rasters cell by cell and writes the
 * heights to a new raster. The tests write tiny rasters into a temporary folder, pass their paths
 * to MakeChm and compare the Chm it returns with heights worked out by hand. The status tells how
 * a run ended: 5 finished, 4 cancelled, 3 no output produced, 2 inputs that do not match, 1 a
 * missing DSM or an empty DSM list, 0 a missing DEM.
 */
#include "PointOps.h"

#include "BoundaryRasterSupport.h"
#include "EpsgWkt.h"
#include "TestData.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using pops_test::ReadRaster;
using pops_test::WriteRaster;
namespace fs = std::filesystem;

namespace {

// GDAL's order: left edge, cell width, rotation, top edge, rotation, cell height. The negative
// height makes rows run south, so row 1 starts at y 5000000 - 0.5 = 4999999.5.
const double kTransform[6] = {500000, 0.5, 0, 5000000, 0, -0.5};

struct Chm {
    int status = 99;
    pops_test::CountingProgress progress;
    pops_test::RasterData raster;
    bool exists = false;
    std::string reason;
};

// Runs one MakeCHM call and gathers what it leaves behind; raster is filled only when the output
// exists. A file left at out by an earlier run would count as this one's, so a test that expects
// no file needs a path nothing has been written to.
Chm MakeChm(const std::string& dem, std::vector<std::string> dsms, const std::string& out, long long cancelAt = -1)
{
    Chm c;
    if (cancelAt > 0) c.progress.cancelAt = cancelAt;
    C_PointOps ops;
    c.status = ops.MakeCHM(dem, dsms, out, &c.progress);
    c.reason = ops.failureReason;
    c.exists = fs::exists(out);
    if (c.exists) c.raster = ReadRaster(out);
    return c;
}

} // namespace

// Heights by sample type: the output takes the type of the sample size, negative heights
// are 0, and 4-byte integers are converted by their type (true differences, not float bits).
TEST(Chm, HeightsByTypeConvertIntegersAndZeroNegatives)
{
    ombrio_test::TempDir dir;
    struct Case {
        const char* name;
        GDALDataType type;
        std::vector<double> dsm, dem, chm;
        GDALDataType out;
    };
    // Each row lists DSM, DEM and expected heights for three cells. In the byte row 10 - 12 is
    // negative and becomes 0, while 30 - 12 gives 18. In the int32 row -5 - (-20) gives 15, stored
    // as Float32, the output type for four-byte samples.
    const Case cases[] = {
        {"byte", GDT_Byte, {10, 30, 255}, {12, 12, 0}, {0, 18, 255}, GDT_Byte},
        {"float32", GDT_Float32, {812.75, 790.5, 1000.125}, {800.5, 800, 1000}, {12.25, 0, 0.125}, GDT_Float32},
        {"float64", GDT_Float64, {812.123456789, 5.5, 1e6}, {800.000000001, 6, 999999.5}, {812.123456789 - 800.000000001, 0, 0.5}, GDT_Float64},
        {"int32", GDT_Int32, {2000000, 1000, -5}, {1999000, 1001, -20}, {1000, 0, 15}, GDT_Float32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dsm = dir.file(std::string(c.name) + "_dsm.tif"), dem = dir.file(std::string(c.name) + "_dem.tif");
        ASSERT_TRUE(WriteRaster(dsm, c.type, 3, 1, kTransform, c.dsm));
        ASSERT_TRUE(WriteRaster(dem, c.type, 3, 1, kTransform, c.dem));
        Chm r = MakeChm(dem, {dsm}, dir.file(std::string(c.name) + "_chm.tif"));
        ASSERT_EQ(r.status, 5);
        ASSERT_TRUE(r.raster.ok);
        EXPECT_EQ(r.raster.type, c.out);
        for (int i = 0; i < 3; ++i) {
            if (c.out == GDT_Float32) {
                EXPECT_EQ(r.raster.at(i, 0), double(float(c.chm[size_t(i)]))) << i;
            } else {
                EXPECT_EQ(r.raster.at(i, 0), c.chm[size_t(i)]) << i;
            }
        }
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.raster.transform[i], kTransform[i]);
        // The raster is 3 cells wide and 1 row high, so three steps mean one per cell, not one per
        // row.
        EXPECT_EQ(r.progress.steps, 3);
        EXPECT_EQ(r.progress.Message, "Processing...");
    }
}

// No-data cells of either input, declared or not finite, give no-data CHM cells, declared.
TEST(Chm, NoDataInputsGiveNoDataCells)
{
    ombrio_test::TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        const double demNoData = -9999, dsmNoData = -32768;
        const std::string dsm = dir.file("dsm.tif"), dem = dir.file("dem.tif");
        ASSERT_TRUE(WriteRaster(dsm, GDT_Float32, 4, 1, kTransform, {20, -32768, nan, 20}, &dsmNoData));
        ASSERT_TRUE(WriteRaster(dem, GDT_Float32, 4, 1, kTransform, {-9999, 5, 5, 5}, &demNoData));
        // Cell 0 lacks a DEM height, cell 1 holds the DSM's declared -32768 and cell 2 a NaN that
        // nothing declares; only cell 3 has both, 20 - 5 = 15.
        Chm r = MakeChm(dem, {dsm}, dir.file("chm.tif"));
        ASSERT_EQ(r.status, 5);
        ASSERT_TRUE(r.raster.hasNoData);
        EXPECT_EQ(r.raster.noData, -9999);
        EXPECT_EQ(r.raster.values, (std::vector<double>{-9999, -9999, -9999, 15}));
        EXPECT_EQ(r.reason, "");
        // No cell with data in both: no product, and no file.
        ASSERT_TRUE(WriteRaster(dsm, GDT_Float32, 4, 1, kTransform, {20, -32768, nan, -32768}, &dsmNoData));
        // The DSM's one remaining height, 20, lies over the DEM's no-data cell. The output needs a
        // new name because chm.tif already exists.
        Chm none = MakeChm(dem, {dsm}, dir.file("none.tif"));
        EXPECT_EQ(none.status, 3);
        EXPECT_FALSE(none.exists);
        EXPECT_EQ(none.reason, "No cell has data in both the DSM and the DEM: the CHM would hold no height.");
    }
    struct ByteCase {
        bool dsmDeclares;
        double expected;
    };
    // A DSM that declares 0 hands that value on to the byte output; otherwise the output uses 255.
    // The DEM's own 200 is taken in neither round: it only marks the first cell as empty, and the
    // second gives 8 - 3 = 5.
    for (const ByteCase c : {ByteCase{true, 0}, ByteCase{false, 255}}) {
        SCOPED_TRACE(c.dsmDeclares);
        const double zero = 0, dem200 = 200;
        const std::string dsm = dir.file("bdsm.tif"), dem = dir.file("bdem.tif");
        // Both rounds write to one path, so the file is deleted first and the round without a
        // declared value cannot meet the 0 declared in the round before.
        fs::remove(dsm);
        ASSERT_TRUE(WriteRaster(dsm, GDT_Byte, 2, 1, kTransform, {9, 8}, c.dsmDeclares ? &zero : nullptr));
        ASSERT_TRUE(WriteRaster(dem, GDT_Byte, 2, 1, kTransform, {200, 3}, &dem200));
        Chm r = MakeChm(dem, {dsm}, dir.file("bchm.tif"));
        ASSERT_EQ(r.status, 5);
        EXPECT_TRUE(r.raster.hasNoData);
        EXPECT_EQ(r.raster.noData, c.expected);
        EXPECT_EQ(r.raster.values, (std::vector<double>{c.expected, 5}));
    }
}

// Any difference of grid gives 2; 2-byte samples give 3 and no file; the other failures.
TEST(Chm, MismatchesAndFailuresGiveTheirCodes)
{
    ombrio_test::TempDir dir;
    const std::string dem = dir.file("dem.tif");
    ASSERT_TRUE(WriteRaster(dem, GDT_Float32, 4, 3, kTransform, std::vector<double>(12, 1)));
    // Writes a raster filled with 3 and returns its path. ASSERT_TRUE would not compile here,
    // since it returns without a value.
    auto raster = [&](const std::string& name, GDALDataType type, int w, int h, std::vector<double> t) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(WriteRaster(path, type, w, h, t.data(), std::vector<double>(size_t(w * h), 3)));
        return path;
    };
    const std::vector<double> t(kTransform, kTransform + 6);
    // Each copy differs from the DEM's grid in one number: cells are 0.5 wide, so adding 0.25 to
    // the left edge shifts the grid by half a cell, and the other copy halves only the cell width.
    std::vector<double> halfPixel = t, otherCell = t;
    halfPixel[0] += 0.25;
    otherCell[1] = 0.25;
    const std::string good = raster("good.tif", GDT_Float32, 4, 3, t);
    struct Case {
        const char* name;
        std::string dem;
        std::vector<std::string> dsms;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"origin half a pixel off", dem, {raster("half.tif", GDT_Float32, 4, 3, halfPixel)}, dir.file("o1.tif"), 2},
        {"other cell size", dem, {raster("cell.tif", GDT_Float32, 4, 3, otherCell)}, dir.file("o2.tif"), 2},
        {"other width", dem, {raster("wide.tif", GDT_Float32, 5, 3, t)}, dir.file("o3.tif"), 2},
        {"other sample size", dem, {raster("f64.tif", GDT_Float64, 4, 3, t)}, dir.file("o4.tif"), 2},
        {"missing DEM", dir.file("none.tif"), {good}, dir.file("o5.tif"), 0},
        {"missing DSM", dem, {good, dir.file("none.tif")}, dir.file("o6.tif"), 1},
        {"no DSM", dem, {}, dir.file("o7.tif"), 1},
        {"unwritable output", dem, {good}, dir.file("no/folder/chm.tif"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chm r = MakeChm(c.dem, c.dsms, c.out);
        EXPECT_EQ(r.status, c.status);
        // After status 1 the output is left unchecked: in the missing DSM row a good surface comes
        // before the missing one, so heights may already have been written.
        if (c.status != 1) {
            EXPECT_FALSE(r.exists);
        }
    }
}

// 2-byte samples have no output type: the run fails with 3 and writes no file to offer.
TEST(Chm, SixteenBitRastersFailWithoutAFile)
{
    ombrio_test::TempDir dir;
    for (GDALDataType type : {GDT_Int16, GDT_UInt16}) {
        const std::string dem = dir.file("dem16.tif"), dsm = dir.file("dsm16.tif"), out = dir.file("chm16.tif");
        ASSERT_TRUE(WriteRaster(dem, type, 4, 3, kTransform, std::vector<double>(12, 1)));
        ASSERT_TRUE(WriteRaster(dsm, type, 4, 3, kTransform, std::vector<double>(12, 3)));
        // The grids agree and the heights would be 3 - 1 = 2 throughout, so the sample size is
        // what makes the run fail.
        Chm r = MakeChm(dem, {dsm}, out);
        EXPECT_EQ(r.status, 3);
        EXPECT_FALSE(r.exists);
    }
}

// A cancel stops at once; the rows written so far stay. Several DSMs write one output, which
// keeps the last one's heights; the output keeps the inputs' coordinate system.
TEST(Chm, CancelAndSeveralSurfaces)
{
    ombrio_test::TempDir dir;
    const std::string wkt = ombrio_test::EpsgWkt(32611);
    OGRSpatialReference srs;
    srs.importFromEPSG(32611);
    const std::string dem = dir.file("dem.tif"), a = dir.file("a.tif"), b = dir.file("b.tif");
    ASSERT_TRUE(WriteRaster(dem, GDT_Float64, 2, 2, kTransform, {1, 1, 1, 1}, nullptr, wkt));
    ASSERT_TRUE(WriteRaster(a, GDT_Float64, 2, 2, kTransform, {5, 5, 5, 5}));
    ASSERT_TRUE(WriteRaster(b, GDT_Float64, 2, 2, kTransform, {9, 9, 9, 9}));

    // A row has two cells and thus two steps, so a stop at step 3 falls in the second row. By then
    // the first row is stored, with 5 - 1 = 4 in its first cell.
    Chm cancelled = MakeChm(dem, {a}, dir.file("cancel.tif"), 3);
    EXPECT_EQ(cancelled.status, 4);
    ASSERT_TRUE(cancelled.exists);
    EXPECT_EQ(cancelled.raster.at(0, 0), 4);

    Chm both = MakeChm(dem, {a, b}, dir.file("both.tif"));
    ASSERT_EQ(both.status, 5);
    EXPECT_EQ(both.raster.values, (std::vector<double>{8, 8, 8, 8}));
    OGRSpatialReference got;
    ASSERT_EQ(got.importFromWkt(both.raster.wkt.c_str()), OGRERR_NONE);
    // Compares the systems by meaning, since the WKT text can change on its way through the file.
    // Only the DEM declares one here.
    EXPECT_TRUE(got.IsSame(&srs));
}

// The CHM keeps the DSM's coordinate system; the DEM's stands in only when the DSM has none.
// Two declared systems that differ are refused.
TEST(Chm, CoordinateSystemComesFromTheDsm)
{
    ombrio_test::TempDir dir;
    const struct {
        const char* name;
        int demEpsg, dsmEpsg, expected; // 0: none
    } cases[] = {
        {"both: one system", 32612, 32612, 32612},
        {"both: two systems, refused", 32611, 32612, -1},
        {"DSM only", 0, 32612, 32612},
        {"DEM only", 32611, 0, 32611},
        {"neither", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dem = dir.file("dem.tif"), dsm = dir.file("dsm.tif");
        ASSERT_TRUE(WriteRaster(dem, GDT_Float64, 2, 2, kTransform, {1, 1, 1, 1}, nullptr,
                                c.demEpsg ? ombrio_test::EpsgWkt(c.demEpsg) : std::string()));
        ASSERT_TRUE(WriteRaster(dsm, GDT_Float64, 2, 2, kTransform, {5, 5, 5, 5}, nullptr,
                                c.dsmEpsg ? ombrio_test::EpsgWkt(c.dsmEpsg) : std::string()));
        // Each case gets its own output name from its index, chm0.tif to chm4.tif. With one shared
        // name the refused case would find the file of the case before it. c must stay a reference
        // for the pointer difference to give the index.
        Chm r = MakeChm(dem, {dsm}, dir.file("chm" + std::to_string(&c - cases) + ".tif"));
        if (c.expected < 0) {
            EXPECT_EQ(r.status, 2);
            EXPECT_FALSE(r.exists);
            EXPECT_EQ(r.reason, "The DSM is in \"WGS 84 / UTM zone 12N\" and the DEM in \"WGS 84 / UTM zone 11N\".");
            continue;
        }
        ASSERT_EQ(r.status, 5);
        if (!c.expected) {
            EXPECT_TRUE(r.raster.wkt.empty()) << r.raster.wkt;
            continue;
        }
        OGRSpatialReference want, got;
        want.importFromEPSG(c.expected);
        ASSERT_EQ(got.importFromWkt(r.raster.wkt.c_str()), OGRERR_NONE);
        EXPECT_TRUE(got.IsSame(&want));
    }
}
