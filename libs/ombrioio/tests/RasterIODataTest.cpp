/*
 * Loads three sample GeoTIFFs through CRasterIO and compares what the object reports with a table
 * of known figures. For each raster the header fields are checked first, then single cells through
 * GetZValue, then the last row through GetRasterGrayBlock, so that two read paths must agree on
 * the same sample. A second test checks the nodata value of the same three files.
 */
#include "RasterIO.h"

#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using OmbrioIO::CRasterIO;

namespace {

// One pixel size serves both axes: the test expects pixelWidth to be +pixel and pixelHeight to be
// -pixel, so a raster with oblong pixels cannot be described here.
struct Expected {
    const char* file;
    int width, height;
    GDALDataType type;
    int bytes;
    double originX, originY, pixel;
    bool hasProjection;
    struct Cell {
        int col, row;
        double value; // NaN: a NaN sample
    } cells[3];
};

} // namespace

// The sample rasters load with their sizes, geotransforms, types and known cell values (as
// gdallocationinfo reports them).
TEST(CRasterIOData, SampleRastersLoadWithTheirFiguresAndValues)
{
    const double nan = std::nan("");
    const Expected rasters[] = {
        {"raster/Topography2016_dem.tif", 350, 300, GDT_Int16, 2, 684800.5, 5018300.5, 1.0, false,
         {{0, 0, 489}, {10, 20, 485}, {349, 299, 451}}},
        {"raster/bcts_dsm_5m.tif", 42, 213, GDT_Float32, 4, 885020.0, 630220.0, 5.0, true,
         {{10, 20, 388.910003662109}, {20, 100, 352.679992675781}, {0, 0, nan}}},
        {"raster/kootenayCHM.tif", 287, 218, GDT_Float64, 8, 439689.0, 5526562.5, 0.5, true,
         {{0, 0, 3.09994572401047}, {286, 217, 5.24682712554932}, {41, 212, -1.7e308}}},
    };
    for (const Expected& e : rasters) {
        SCOPED_TRACE(e.file);
        OMBRIO_SAMPLE_OR_SKIP(path, e.file);
        // A fresh object for each raster, because a CRasterIO that already holds one refuses
        // another LoadFile.
        CRasterIO r;
        ASSERT_TRUE(r.LoadFile(path));
        EXPECT_EQ(r.GetDriver(), "GTiff");
        EXPECT_EQ(r.GetWidth(), e.width);
        EXPECT_EQ(r.GetHeight(), e.height);
        EXPECT_EQ(r.GetBands(), 1);
        EXPECT_EQ(r.dataType, e.type);
        EXPECT_EQ(r.GetBytes(), e.bytes);
        EXPECT_DOUBLE_EQ(r.originX, e.originX);
        EXPECT_DOUBLE_EQ(r.originY, e.originY);
        EXPECT_DOUBLE_EQ(r.pixelWidth, e.pixel);
        EXPECT_DOUBLE_EQ(r.pixelHeight, -e.pixel);
        EXPECT_EQ(r.geoTransform[0], e.originX);
        EXPECT_EQ(r.geoTransform[5], -e.pixel);
        ASSERT_NE(r.projection, nullptr);
        EXPECT_EQ(*r.projection != '\0', e.hasProjection);

        for (const auto& c : e.cells) {
            SCOPED_TRACE(testing::Message() << "cell " << c.col << "," << c.row);
            const double z = r.GetZValue(c.col, c.row);
            // NaN differs from everything, itself included, so it needs its own branch. The
            // tolerance is relative: 489 allows about 4.9e-10, and an expected 0 would have to
            // match exactly.
            if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(z));
            else EXPECT_NEAR(z, c.value, std::fabs(c.value) * 1e-12);
        }
        // The last cell is readable, one column beyond is not.
        EXPECT_NE(r.GetZValue(e.width - 1, e.height - 1), -9999);
        EXPECT_EQ(r.GetZValue(e.width, e.height - 1), -9999);

        // A window read gives the same samples in the raster's own type.
        std::vector<unsigned char> row(size_t(e.width) * e.bytes);
        ASSERT_TRUE(r.GetRasterGrayBlock(1, 0, e.height - 1, e.width, 1, row.data()));
        double last = 0;
        // The last sample starts at byte (width - 1) * bytes, which is 349 * 2 = 698 for the Int16
        // raster. Strides of 0 are enough because one word is copied.
        GDALCopyWords(row.data() + size_t(e.width - 1) * e.bytes, e.type, 0, &last, GDT_Float64,
                      0, 1);
        const double z = r.GetZValue(e.width - 1, e.height - 1);
        EXPECT_TRUE(last == z || (std::isnan(last) && std::isnan(z))) << last << " " << z;
    }
}

TEST(CRasterIOData, NoDataValuesAsGdalReportsThem)
{
    OMBRIO_SAMPLE_OR_SKIP(dem, "raster/Topography2016_dem.tif");
    OMBRIO_SAMPLE_OR_SKIP(dsm, "raster/bcts_dsm_5m.tif");
    OMBRIO_SAMPLE_OR_SKIP(chm, "raster/kootenayCHM.tif");
    CRasterIO a, b, c;
    ASSERT_TRUE(a.LoadFile(dem));
    ASSERT_TRUE(b.LoadFile(dsm));
    ASSERT_TRUE(c.LoadFile(chm));
    EXPECT_EQ(a.noDataValue, -32768);
    // A NaN nodata value would fail EXPECT_EQ even when correct.
    EXPECT_TRUE(std::isnan(b.noDataValue));
    EXPECT_EQ(c.noDataValue, -1.7e308);
}
