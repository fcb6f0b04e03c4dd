// Crown rows and cutting on the sample canopy height raster and its block polygons.
#include "RasterVectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "TestData.h"

namespace {

// Lets unique_ptr release a dataset through GDALClose. The deleter is not called for a null
// pointer, so a failed open needs no special handling.
struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// The flags choose between raster and vector drivers. A failed open gives a null pointer, which
// the callers assert on before use.
DatasetPtr Open(const std::string& path, unsigned flags)
{
    GDALAllRegister();
    return DatasetPtr(static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), flags, nullptr, nullptr, nullptr)));
}

// Highest value and non-zero count of the pixels whose centres lie inside the polygon, by
// testing every centre (independent of the warp the library uses).
void MeasureByCentres(GDALDataset* chm, const OGRGeometry* polygon, double& height, long& pixels, double& x,
                      double& y)
{
    // If the read below fails, ASSERT leaves just this helper and the outputs keep the caller's
    // values. The caller notices because its pixel count is still 0.
    double gt[6];
    chm->GetGeoTransform(gt);
    const int w = chm->GetRasterXSize(), h = chm->GetRasterYSize();
    std::vector<double> v(static_cast<size_t>(w) * h);
    ASSERT_EQ(chm->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, v.data(), w, h, GDT_Float64, 0, 0, nullptr),
              CE_None);
    height = 0;
    pixels = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // The half pixel moves from the corner to the centre: cell (0, 0) of a raster with
            // origin 439689.0, 5526562.5 and 0.5 pixels gives 439689.25, 5526562.25. The rotation
            // terms are left out, so the raster must be north-up.
            OGRPoint centre(gt[0] + (c + 0.5) * gt[1], gt[3] + (r + 0.5) * gt[5]);
            if (!polygon->Contains(&centre)) continue;
            const float value = static_cast<float>(v[static_cast<size_t>(r) * w + c]);
            if (value != 0) ++pixels;
            // On a tie the first pixel in row order keeps the position. If no value is above 0, x
            // and y are never assigned, so the caller initialises them.
            if (value > height) {
                height = value;
                x = centre.getX();
                y = centre.getY();
            }
        }
}

} // namespace

TEST(RasterVectorOpsData, CrownRowsOnKootenayBlocks)
{
    OMBRIO_SAMPLE_OR_SKIP(chmPath, "raster/kootenayCHM.tif");
    OMBRIO_SAMPLE_OR_SKIP(blocks, "vector/kootenayBlocks.shp");
    ombrio_test::TempDir dir;
    const std::string csv = dir.file("rows.csv");
    {
        // The inner scope closes the table, so its rows are on disk before they are read back.
        std::ofstream table(csv);
        table << std::setprecision(12);
        // The second block is stored as a multipolygon: one row, then the call fails.
        EXPECT_FALSE(OmbrioIO::CHMSegmentSHP(chmPath.c_str(), blocks.c_str(), table, 0, 0, 0, 0));
    }
    std::ifstream in(csv);
    std::string row, extra;
    ASSERT_TRUE(std::getline(in, row));
    EXPECT_FALSE(std::getline(in, extra));
    double x, y, h, d, a;
    char c;
    std::istringstream fields(row);
    // The row is x, y, height, diameter and area, each followed by a comma; c swallows the commas.
    fields >> x >> c >> y >> c >> h >> c >> d >> c >> a >> c;

    DatasetPtr chm = Open(chmPath, GDAL_OF_RASTER);
    DatasetPtr shp = Open(blocks, GDAL_OF_VECTOR);
    ASSERT_TRUE(chm && shp);
    // GetFeature hands ownership to the caller.
    std::unique_ptr<OGRFeature> first(shp->GetLayer(0)->GetFeature(0));
    double height = 0, tx = 0, ty = 0;
    long pixels = 0;
    MeasureByCentres(chm.get(), first->GetGeometryRef(), height, pixels, tx, ty);
    // Makes sure that the polygon covers a real area, so the comparisons below are not between
    // near-empty results.
    ASSERT_GT(pixels, 100);
    EXPECT_FLOAT_EQ(static_cast<float>(h), static_cast<float>(height));
    // A pixel of 0.5 x 0.5 covers 0.25, so 400 pixels would give an area of 100. The diameter is
    // that of a circle with the same area.
    EXPECT_DOUBLE_EQ(a, pixels * 0.25);
    EXPECT_NEAR(d, 2 * std::sqrt(a / 3.14159265358979), 1e-9);
    EXPECT_NEAR(x, tx, 1e-6);
    EXPECT_NEAR(y, ty, 1e-6);
}

TEST(RasterVectorOpsData, CutKootenayChmByBlocks)
{
    OMBRIO_SAMPLE_OR_SKIP(chmPath, "raster/kootenayCHM.tif");
    OMBRIO_SAMPLE_OR_SKIP(blocks, "vector/kootenayBlocks.shp");
    ombrio_test::TempDir dir;
    const std::string out = dir.file("cut.tif");
    ASSERT_EQ(OmbrioIO::CutImageByAOI(chmPath.c_str(), out.c_str(), blocks.c_str(), nullptr, nullptr, nullptr, 0,
                                      "GTiff"),
              1);
    DatasetPtr cut = Open(out, GDAL_OF_RASTER);
    ASSERT_TRUE(cut);
    // Extent 439689.0593-439832.5004 × 5526453.7183-5526562.5251 in 0.5 m pixels.
    EXPECT_EQ(cut->GetRasterXSize(), 286);
    EXPECT_EQ(cut->GetRasterYSize(), 217);
    EXPECT_EQ(cut->GetRasterBand(1)->GetRasterDataType(), GDT_Float64);
    double minMax[2];
    // FALSE asks for exact figures from all pixels instead of an estimate.
    ASSERT_EQ(cut->GetRasterBand(1)->ComputeRasterMinMax(FALSE, minMax), CE_None);
    EXPECT_LE(minMax[1], 13.5);
    EXPECT_GT(minMax[1], 1.0);
    EXPECT_NE(cut->GetProjectionRef(), std::string());
}
