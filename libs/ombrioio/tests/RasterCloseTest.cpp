#include "RasterIO.h"

#include "FileSizeLimit.h"
#include "TestData.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using OmbrioIO::CRasterIO;
namespace fs = std::filesystem;

using ombrio_test::FileSizeLimit;

TEST(CRasterIOClose, AWrittenRasterClosesAndReadsBack)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("ok.tif");
    CRasterIO out;
    EXPECT_FALSE(out.Close()) << "nothing open";
    ASSERT_TRUE(out.Createfile(path, 30, 20, 1, GDT_Float32, "GTiff"));
    std::vector<float> data(600, 2.5f);
    ASSERT_TRUE(out.WriteRasterBlock(1, 0, 0, 30, 20, data.data()));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(out.GetGDALDataset(), nullptr);

    CRasterIO in;
    ASSERT_TRUE(in.LoadFile(path));
    EXPECT_DOUBLE_EQ(in.GetZValue(29, 19), 2.5);
    EXPECT_TRUE(in.Close());
    EXPECT_TRUE(fs::exists(path)) << "closing a raster opened for reading never deletes it";
}

// Under a file-size limit the cached blocks cannot be written: Close reports it and leaves
// no partial file for a tool to offer.
TEST(CRasterIOClose, ARasterCutShortIsAFailureAndIsRemoved)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("cut.tif");
    CRasterIO out;
    const int W = 512, H = 512;
    std::vector<double> data(size_t(W) * H, 7.0);
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(out.Createfile(path, W, H, 1, GDT_Float64, "GTiff"));
        // Straight into the block cache, so the failure surfaces at the flush on close.
        GDALRasterBand* band = out.GetGDALDataset()->GetRasterBand(1);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const CPLErr written = band->RasterIO(GF_Write, 0, 0, W, H, data.data(), W, H, GDT_Float64, 0, 0);
        const bool closed = out.Close();
        CPLPopErrorHandler();
        EXPECT_EQ(written, CE_None);
        EXPECT_FALSE(closed);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(out.GetGDALDataset(), nullptr);
}
