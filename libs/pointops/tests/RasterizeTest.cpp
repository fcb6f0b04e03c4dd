#include "PointOps.h"

#include "BoundaryRasterSupport.h"
#include "EpsgWkt.h"
#include "FileSizeLimit.h"
#include "TestData.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using OmbrioIO::PointCloud;
using pops_test::CountingProgress;
using pops_test::Point;
using pops_test::ReadRaster;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = 99;
    CountingProgress progress;
    pops_test::RasterData raster;
};

Outcome Rasterize(std::vector<std::string> files, const std::string& out, double cellX, double cellY, int attribute)
{
    Outcome r;
    C_PointOps ops;
    r.status = ops.LasRastersize(false, files, out, cellX, cellY, attribute, &r.progress);
    r.raster = ReadRaster(out);
    return r;
}

} // namespace

// A 100 x 50 extent in 2 m cells: 50 x 25 cells written in blocks of 20, 20 and 10 columns
// and 20 and 5 rows; one point in each cell gives every cell its own value, so a misplaced
// block shows. Points on the maximum edges fall in the last column or the top row: three
// cells hold only such a point, the maximum corner's among them; the minimum corner counts
// in the bottom-left cell.
TEST(Rasterize, BlocksCoverTheGridAndMaximumEdgesFallInTheLastColumnAndTopRow)
{
    ombrio_test::TempDir dir;
    std::vector<PointCloud> pts;
    auto id = [](int col, int row) { return uint16_t(1 + col + 50 * row); };
    auto onEdge = [](int col, int row) { return (col == 49 && row == 0) || (col == 49 && row == 14) || (col == 20 && row == 0); };
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 50; ++col)
            if (!onEdge(col, row)) pts.push_back(Point(1 + 2 * col, 49 - 2 * row, 0, id(col, row)));
    pts.push_back(Point(0, 0, 0, id(0, 24)));      // minimum corner: counted, mean unchanged
    pts.push_back(Point(100, 50, 0, id(49, 0)));   // maximum corner
    pts.push_back(Point(100, 20, 0, id(49, 14)));  // maximum X edge, on row 14's bottom edge
    pts.push_back(Point(40, 50, 0, id(20, 0)));    // maximum Y edge, on column 20's left edge
    const std::string las = dir.file("grid.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(las, pts));

    Outcome r = Rasterize({las}, dir.file("grid.tif"), 2, 2, 0);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.raster.ok);
    EXPECT_EQ(r.raster.width, 50);
    EXPECT_EQ(r.raster.height, 25);
    EXPECT_EQ(r.raster.type, GDT_UInt16);
    const double expected[6] = {0, 2, 0, 50, 0, -2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.raster.transform[i], expected[i]) << i;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 50; ++col) ASSERT_EQ(r.raster.at(col, row), id(col, row)) << col << "," << row;
    // One step per counted point and per cell with points, one per row of blocks.
    EXPECT_EQ(r.progress.steps, 1251 + 1250 + 2);
    EXPECT_EQ(r.progress.StepTotal, double(pts.size()));
}

// The statistic of each attribute code on one cell, the raster type, and what an empty cell
// holds and declares.
TEST(Rasterize, AttributeCodesGiveTheirStatisticTypeAndEmptyValue)
{
    ombrio_test::TempDir dir;
    // Cell (0, 0) of a 3 x 1 grid of 10 m cells holds the points; cell (1, 0) is empty.
    const std::vector<PointCloud> pts = {
        Point(2, 8, 12.5, 40000, 1, -30), Point(3, 7, 31.25, 30000, 3, 20), Point(4, 6, 7, 30001, 2, -5),
        Point(0, 0, 1, 0, 1, 0), // the grid's minimum corner, counted in cell (0, 0)
        Point(30, 10, 2, 7, 2, 9), // the maximum corner, counted in cell (2, 0)
    };
    const std::string las = dir.file("cell.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(las, pts));
    struct Case {
        int code;
        double value, corner;
        GDALDataType type;
        double empty;
        bool declared;
    };
    const Case cases[] = {
        {0, (40000 + 30000 + 30001 + 0) / 4, 7, GDT_UInt16, 0, false},
        {1, 1 + 3 + 2 + 1, 2, GDT_UInt16, 0, true},
        {2, (1 + 3 + 2 + 1) / 4, 2, GDT_UInt16, 0, true},
        {3, 31.25, 2, GDT_Float64, -9999, true},
        {4, 30, 9, GDT_Byte, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Outcome r = Rasterize({las}, dir.file("code" + std::to_string(c.code) + ".tif"), 10, 10, c.code);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.raster.width, 3);
        ASSERT_EQ(r.raster.height, 1);
        EXPECT_EQ(r.raster.type, c.type);
        EXPECT_EQ(r.raster.at(0, 0), c.value);
        EXPECT_EQ(r.raster.at(1, 0), c.empty);
        EXPECT_EQ(r.raster.at(2, 0), c.corner);
        EXPECT_EQ(r.raster.hasNoData, c.declared);
        if (c.declared) {
            EXPECT_EQ(r.raster.noData, c.empty);
        }
    }
}

// Two intensities of 40000 and 30000 average to 35000 (no 16-bit overflow of the sum); a
// sum of return numbers above 65,535 saturates instead of wrapping; scan angles count by
// their size, whatever their sign.
TEST(Rasterize, IntensityMeanAndReturnSumDoNotWrapAndNegativeAnglesCountBySize)
{
    ombrio_test::TempDir dir;
    std::vector<PointCloud> mean = {Point(1, 1, 0, 40000), Point(1.5, 1.5, 0, 30000), Point(0, 0), Point(4, 4)};
    std::vector<PointCloud> many;
    for (int i = 0; i < 13200; ++i) many.push_back(Point(1 + (i % 100) * 0.009, 1 + (i / 100) * 0.007, 0, 0, 5));
    many.push_back(Point(0, 0, 0, 0, 5));
    many.push_back(Point(4, 4, 0, 0, 5));
    std::vector<PointCloud> angles = {Point(1, 1, 0, 0, 1, -90), Point(1.5, 1.5, 0, 0, 1, 45), Point(0, 0, 0, 0, 1, 3),
                                      Point(4, 4)};
    struct Case {
        const char* name;
        std::vector<PointCloud> pts;
        int code;
        double value;
    };
    const Case cases[] = {{"intensity", mean, 0, 35000 * 2 / 3}, {"returns", many, 1, 65535}, {"angles", angles, 4, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string las = dir.file(std::string(c.name) + ".las");
        ASSERT_TRUE(pops_test::WriteSmallLas(las, c.pts));
        Outcome r = Rasterize({las}, dir.file(std::string(c.name) + ".tif"), 2, 2, c.code);
        ASSERT_EQ(r.status, 0);
        // The cell of the first points is (0, 1) of the 2 x 2 grid; (0, 0) and (4, 4)
        // only span the extent, and (0, 0) joins cell (0, 1).
        EXPECT_EQ(r.raster.at(0, 1), c.value);
    }
    // Without the corner point, the two intensities alone.
    const std::string two = dir.file("two.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(two, {Point(1, 1, 0, 40000), Point(1.5, 1.5, 0, 30000), Point(4, 4)}));
    Outcome r = Rasterize({two}, dir.file("two.tif"), 2, 2, 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.raster.at(0, 1), 35000);
}

// Points on block and cell edges, where the block boxes meet, are each counted exactly once
// whatever rounding the cell size brings.
TEST(Rasterize, PointsOnBlockEdgesAreCountedOnce)
{
    ombrio_test::TempDir dir;
    for (double cell : {0.03, 0.07, 0.3, 1.1}) {
        SCOPED_TRACE(cell);
        std::vector<PointCloud> pts;
        const double x0 = 684766.39, y0 = 5017773.08;
        const int n = 70;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                // Whole centimetres on the cell lines, as a LAS file stores them.
                const double x = std::round((x0 + i * cell) * 100) / 100, y = std::round((y0 + j * cell) * 100) / 100;
                if (i < n && j > 0) pts.push_back(Point(x, y));
            }
        // Span the extent by a centimetre: the top edge belongs to the top row, the right
        // edge lies inside the last column.
        pts.push_back(Point(x0, y0 + n * cell + 0.01));
        pts.push_back(Point(x0 + n * cell + 0.01, y0));
        const std::string las = dir.file("edges.las");
        ASSERT_TRUE(pops_test::WriteSmallLas(las, pts));
        fs::remove(dir.file("edges.ldx"));
        Outcome r = Rasterize({las}, dir.file("edges.tif"), cell, cell, 1);
        ASSERT_EQ(r.status, 0);
        double counted = 0;
        for (double v : r.raster.values) counted += v;
        EXPECT_EQ(counted, double(pts.size()));
    }
}

// The failures and their codes; nothing is left behind for a refused raster.
TEST(Rasterize, FailuresGiveTheirCodes)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("a.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(las, {Point(0, 0), Point(100, 100)}));
    const std::string out = dir.file("out.tif");
    // A header with an extent and no points: no cell holds a point, an empty product.
    const std::string edges = dir.file("edges.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(edges, {}));
    {
        std::fstream f(edges, std::ios::in | std::ios::out | std::ios::binary);
        const double box[4] = {30, 20, 30, 20}; // max X, min X, max Y, min Y
        f.seekp(179);
        f.write(reinterpret_cast<const char*>(box), sizeof box);
    }
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string out;
        double cell;
        int code;
        int status;
        bool message;
    };
    const Case cases[] = {
        {"empty list", {}, out, 1, 3, -4, false},
        {"second file missing", {las, dir.file("missing.las")}, out, 1, 3, 2, false},
        {"first file not a LAS file", {dir.file("a.ldx"), las}, out, 1, 3, 1, false},
        {"above 100 million cells", {las}, out, 0.005, 3, -1, true},
        {"cell size not positive", {las}, out, 0, 3, -1, true},
        {"unknown attribute code", {las}, out, 1, 7, -1, true},
        {"folder that does not exist", {las}, dir.file("no/such/folder/out.tif"), 1, 3, -1, true},
        {"no point in any cell", {edges}, out, 1, 3, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = Rasterize(c.files, c.out, c.cell, c.cell, c.code);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(fs::exists(c.out));
        if (c.message) {
            EXPECT_EQ(r.progress.Message, "Create " + c.out + " Failed!");
        }
    }
}

// Cancel, a file that cannot be read when its blocks are, and a block that cannot be written
// end the run with their codes instead of "done".
TEST(Rasterize, CancelFailedBlockReadAndFailedBlockWriteEndTheRun)
{
    ombrio_test::TempDir dir;
    std::vector<PointCloud> pts;
    for (int i = 0; i <= 300; ++i) pts.push_back(Point(i, (i * 37) % 301, i));
    const std::string las = dir.file("a.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(las, pts));

    {
        Outcome r;
        r.progress.cancelAt = 5;
        std::vector<std::string> files{las};
        C_PointOps ops;
        EXPECT_EQ(ops.LasRastersize(false, files, dir.file("cancel.tif"), 1, 1, 3, &r.progress), -4);
    }
    {
        // The file is replaced by garbage once its header has been read.
        const std::string gone = dir.copy(las, "gone.las");
        Outcome r;
        r.progress.onSetStepNum = [&] {
            fs::remove(dir.file("gone.ldx"));
            std::ofstream(gone, std::ios::binary | std::ios::trunc) << "not a LAS file";
        };
        std::vector<std::string> files{gone};
        C_PointOps ops;
        EXPECT_EQ(ops.LasRastersize(false, files, dir.file("gone.tif"), 1, 1, 3, &r.progress), -2);
    }
    {
        // The index exists already; only the raster's writes meet the limit.
        Outcome first = Rasterize({las}, dir.file("first.tif"), 1, 1, 3);
        ASSERT_EQ(first.status, 0);
        Outcome r;
        std::vector<std::string> files{las};
        C_PointOps ops;
        int status;
        {
            ombrio_test::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.active());
            CPLPushErrorHandler(CPLQuietErrorHandler);
            status = ops.LasRastersize(false, files, dir.file("cut.tif"), 1, 1, 3, &r.progress);
            CPLPopErrorHandler();
        }
        EXPECT_EQ(status, -1);
    }
}

// The raster carries the first input's coordinate system; the single-file form grids the
// header extent with one more cell each way.
TEST(Rasterize, CoordinateSystemAndSingleFileForm)
{
    ombrio_test::TempDir dir;
    const std::string wkt = ombrio_test::EpsgWkt(32611);
    const std::string plain = dir.file("plain.las"), georef = dir.file("georef.las");
    ASSERT_TRUE(pops_test::WriteSmallLas(plain, {Point(0, 0, 5), Point(4, 4, 6)}));
    ASSERT_TRUE(pops_test::WriteSmallLas(georef, {Point(1, 1, 9), Point(3, 3, 2)}, wkt));
    Outcome r = Rasterize({plain, georef}, dir.file("both.tif"), 2, 2, 3);
    ASSERT_EQ(r.status, 0);
    OGRSpatialReference got, want;
    ASSERT_EQ(got.importFromWkt(r.raster.wkt.c_str()), OGRERR_NONE) << r.raster.wkt;
    want.importFromEPSG(32611);
    EXPECT_TRUE(got.IsSame(&want));
    EXPECT_EQ(r.raster.at(0, 1), 9);

    C_PointOps ops;
    const std::string single = dir.file("single.tif");
    ASSERT_TRUE(ops.LasRastersize(georef, single, 1, 1, 3));
    pops_test::RasterData s = ReadRaster(single);
    ASSERT_EQ(s.width, 3);
    ASSERT_EQ(s.height, 3);
    EXPECT_EQ(s.at(0, 2), 9);
    EXPECT_EQ(s.at(2, 0), 2);
    EXPECT_EQ(s.at(1, 1), -9999);
    EXPECT_TRUE(s.hasNoData);
    EXPECT_FALSE(s.wkt.empty());
    EXPECT_FALSE(ops.LasRastersize(dir.file("missing.las"), dir.file("x.tif"), 1, 1, 3));
    EXPECT_FALSE(ops.LasRastersize(georef, dir.file("y.tif"), 1, 1, 4));
}

// WriteTif writes the array with its origin and pixel size, and reports a raster it cannot
// create instead of writing into nothing.
TEST(Rasterize, WriteTifWritesTheArrayAndReportsAFailedCreation)
{
    ombrio_test::TempDir dir;
    std::vector<float> data = {1, 2, 3, 4, 5, 6};
    C_PointOps ops;
    const std::string path = dir.file("w.tif");
    ASSERT_TRUE(ops.WriteTif(100, 200, path, GDT_Float32, 0.5, -0.5, 3, 2, "GTiff", data.data()));
    pops_test::RasterData r = ReadRaster(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.at(2, 1), 6);
    EXPECT_EQ(r.transform[0], 100);
    EXPECT_EQ(r.transform[3], 200);
    EXPECT_EQ(r.transform[5], -0.5);

    const std::string nowhere = dir.file("no/folder/w.tif");
    EXPECT_FALSE(ops.WriteTif(0, 0, nowhere, GDT_Float32, 1, -1, 3, 2, "GTiff", data.data()));
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_FALSE(ops.WriteTif(0, 0, dir.file("d.tif"), GDT_Float32, 1, -1, 3, 2, "NoSuchDriver", data.data()));
    EXPECT_FALSE(ops.WriteTif(0, 0, dir.file("n.tif"), GDT_Float32, 1, -1, 3, 2, "GTiff", nullptr));
}
