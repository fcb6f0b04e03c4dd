/*
 * Exercises CRasterIO by creating rasters, writing windows of samples and reading them back
 * through the block, single-cell and whole-band calls. Tests that go through a file keep the
 * writer in an inner scope, so that its dataset is closed before a second object opens the path;
 * the others work on a MEM raster inside one object. The remaining checks cover refusals, where
 * the calls return false and GetZValue returns -9999. One object holds one raster for its
 * lifetime, which is why the tests declare a new one for each create or load that should succeed.
 */
#include "RasterIO.h"

#include "EpsgWkt.h"
#include "TestData.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using OmbrioIO::CRasterIO;

// A copy would close the dataset twice.
static_assert(!std::is_copy_constructible_v<CRasterIO> && !std::is_copy_assignable_v<CRasterIO>,
              "CRasterIO owns its dataset");

namespace {

std::string Utm11Wkt() { return ombrio_test::EpsgWkt(32611); }

using ombrio_test::RunCommand;

// Gives each cell of the 53 x 31 raster its own value: the column term spans at most 3.5 * 52 =
// 182, less than one row step of 1000.25, so a shifted or transposed block shows up. The values
// are multiples of 1/8 and exact in a double, which allows comparison with ==.
double Sample(int col, int row) { return 1000.25 * row - 3.5 * col + 0.125; }

} // namespace

// A Float64 GeoTIFF written in 20 x 20 blocks (clipped at the edges) reads back equal, and an
// independent reader agrees on its size, origin, pixel size and statistics.
TEST(CRasterIO, Float64GeoTiffWrittenByBlocksReadsBackEqual)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("dem.tif");
    const int W = 53, H = 31, B = 20;
    const std::string wkt = Utm11Wkt();
    {
        // The geotransform and projection are filled in before Createfile, and the reader below
        // expects to find them in the file. The projection pointer borrows from wkt, which is
        // declared outside this scope and so outlives the object.
        CRasterIO out;
        out.geoTransform[0] = 500000.0;
        out.geoTransform[1] = 0.5;
        out.geoTransform[3] = 5000000.0;
        out.geoTransform[5] = -0.5;
        out.projection = wkt.c_str();
        ASSERT_TRUE(out.Createfile(path, W, H, 1, GDT_Float64, "GTiff"));
        EXPECT_EQ(out.GetBytes(), 8);
        EXPECT_EQ(out.GetWidth(), W);
        EXPECT_EQ(out.GetHeight(), H);
        for (int y0 = 0; y0 < H; y0 += B) {
            for (int x0 = 0; x0 < W; x0 += B) {
                // Clips the block at the right and bottom edges: columns start at 0, 20 and 40
                // with widths 20, 20 and 13, and rows at 0 and 20 with heights 20 and 11. An
                // unclipped 20 x 20 window at column 40 would reach past the raster and be
                // refused.
                const int w = std::min(B, W - x0), h = std::min(B, H - y0);
                // The buffer is packed to the clipped width, so the row stride is w and not B.
                std::vector<double> block(size_t(w) * h);
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) block[size_t(r) * w + c] = Sample(x0 + c, y0 + r);
                ASSERT_TRUE(out.WriteRasterBlock(1, x0, y0, w, h, block.data()));
            }
        }
    }

    CRasterIO in;
    ASSERT_TRUE(in.LoadFile(path));
    EXPECT_EQ(in.GetDriver(), "GTiff");
    EXPECT_EQ(in.GetBands(), 1);
    EXPECT_EQ(in.dataType, GDT_Float64);
    EXPECT_EQ(in.GetBytes(), 8);
    EXPECT_DOUBLE_EQ(in.originX, 500000.0);
    EXPECT_DOUBLE_EQ(in.originY, 5000000.0);
    EXPECT_DOUBLE_EQ(in.pixelWidth, 0.5);
    EXPECT_DOUBLE_EQ(in.pixelHeight, -0.5);
    ASSERT_NE(in.projection, nullptr);
    EXPECT_NE(std::string(in.projection).find("UTM zone 11N"), std::string::npos);
    EXPECT_EQ(in.GetGDALDataset(), in.dataset);

    std::vector<double> all(size_t(W) * H);
    ASSERT_TRUE(in.GetRasterGrayBlock(1, 0, 0, W, H, all.data()));
    double lo = 1e300, hi = -1e300;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            // ASSERT stops at the first wrong cell instead of reporting up to 1643 of them.
            ASSERT_EQ(all[size_t(r) * W + c], Sample(c, r)) << c << "," << r;
            // The extremes are gathered for the comparison with gdalinfo below. They lie at (52,
            // 0) with -181.875 and at (0, 30) with 30007.625.
            lo = std::min(lo, Sample(c, r));
            hi = std::max(hi, Sample(c, r));
        }
    }
    EXPECT_EQ(in.GetZValue(W - 1, H - 1), Sample(W - 1, H - 1));

    // Error output is merged into the same string, because the last check looks for ERROR in it.
    const std::string info = RunCommand("gdalinfo -stats '" + path + "' 2>&1");
    // Without the tool the test is marked as skipped at this point, after the checks made through
    // CRasterIO have already run.
    if (info.find("Driver:") == std::string::npos) GTEST_SKIP() << "gdalinfo not available";
    EXPECT_NE(info.find("Size is 53, 31"), std::string::npos) << info;
    EXPECT_NE(info.find("Origin = (500000.000000000000000,5000000.000000000000000)"),
              std::string::npos) << info;
    EXPECT_NE(info.find("Pixel Size = (0.500000000000000,-0.500000000000000)"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Type=Float64"), std::string::npos) << info;
    char stats[128];
    // The text must match gdalinfo's own layout, three decimals included: Minimum=-181.875,
    // Maximum=30007.625.
    std::snprintf(stats, sizeof stats, "Minimum=%.3f, Maximum=%.3f", lo, hi);
    EXPECT_NE(info.find(stats), std::string::npos) << stats << "\n" << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
}

// Every sample type reports its size and reads back by value: an Int32 sample is never taken
// for float bits, and 2-byte samples keep their sign (or lack of one).
TEST(CRasterIO, Int32AsFloatBitsFault_SampleTypesReadByTheirGdalType)
{
    struct Case {
        GDALDataType type;
        int bytes;
        double value;
    };
    // The values are picked to fail under a wrong type. 65000 and 4000000000 do not fit the signed
    // type of their width, -32000 read as unsigned would be 33536, and 5000000.123456789 would
    // lose its fraction in a float.
    const Case cases[] = {
        {GDT_Byte, 1, 250},          {GDT_UInt16, 2, 65000},      {GDT_Int16, 2, -32000},
        {GDT_UInt32, 4, 4000000000.0}, {GDT_Int32, 4, -123456789}, {GDT_Float32, 4, 12.5},
        {GDT_Float64, 8, 5000000.123456789},
    };
    ombrio_test::TempDir dir;
    for (const Case& c : cases) {
        const std::string name = GDALGetDataTypeName(c.type);
        SCOPED_TRACE(name);
        const std::string path = dir.file(name + ".tif");
        {
            CRasterIO out;
            ASSERT_TRUE(out.Createfile(path, 3, 2, 1, c.type, "GTiff"));
            EXPECT_EQ(out.GetBytes(), c.bytes);
            // Fill through GDAL's own conversion so the buffer layout is not the class's.
            std::vector<double> values(6, c.value);
            // GDAL converts the doubles to the band's type here. Line and pixel strides of 0 mean
            // that the six values are packed.
            ASSERT_EQ(out.dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 3, 2, values.data(),
                                                              3, 2, GDT_Float64, 0, 0),
                      CE_None);
        }
        CRasterIO in;
        ASSERT_TRUE(in.LoadFile(path));
        EXPECT_EQ(in.dataType, c.type);
        EXPECT_EQ(in.GetBytes(), c.bytes);
        // A Float32 raster can return no more than float precision, so the expected value is
        // narrowed in the same way.
        EXPECT_EQ(in.GetZValue(2, 1), c.type == GDT_Float32 ? double(float(c.value)) : c.value);
        // The block read hands back the raw samples in the raster's own type.
        std::vector<unsigned char> raw(size_t(6) * c.bytes, 0);
        ASSERT_TRUE(in.GetRasterGrayBlock(1, 0, 0, 3, 2, raw.data()));
        double back = 0;
        // Cell (2, 1) of a raster 3 wide is sample 1 * 3 + 2 = 5, so its bytes start at 5 * bytes,
        // which is 40 for Float64. The result must match what GetZValue gives for that cell.
        GDALCopyWords(raw.data() + 5 * c.bytes, c.type, 0, &back, GDT_Float64, 0, 1);
        EXPECT_EQ(back, in.GetZValue(2, 1));
    }

    // A complex type has no size in the table: it stays 0 and pixels cannot be read as numbers.
    CRasterIO complex;
    ASSERT_TRUE(complex.Createfile(dir.file("c.tif"), 2, 2, 1, GDT_CInt16, "GTiff"));
    EXPECT_EQ(complex.GetBytes(), 0);
    EXPECT_EQ(complex.GetZValue(0, 0), -9999);
}

// Window checks on a 10 x 8 raster with two bands.
TEST(CRasterIO, WindowsOutsideTheRasterAreRefused)
{
    CRasterIO r;
    ASSERT_TRUE(r.Createfile("", 10, 8, 2, GDT_Float32, "MEM"));
    EXPECT_EQ(r.GetBands(), 2);
    std::vector<float> buf(200, 1.0f);
    // The first argument of WriteRasterBlock is a number of bands, not a band index. Two bands of
    // 10 x 8 take 160 samples, and both are filled with 7.
    ASSERT_TRUE(r.WriteRasterBlock(2, 0, 0, 10, 8, std::vector<float>(160, 7.0f).data()));

    struct Case {
        const char* what;
        int band, x, y, w, h;
        bool ok;
    };
    // The window may end on the last column or row but not go past it: column 9 with width 1
    // passes, and with width 2 it fails. In the last case 5 plus the largest int does not fit in
    // an int, so a bounds check by plain int addition could not be relied on to refuse it.
    const Case cases[] = {
        {"whole raster", 1, 0, 0, 10, 8, true},
        {"ends at last column and row", 2, 9, 7, 1, 1, true},
        {"one column further", 1, 9, 0, 2, 1, false},
        {"one row further", 1, 0, 7, 1, 2, false},
        {"band 0", 0, 0, 0, 1, 1, false},
        {"band past the last", 3, 0, 0, 1, 1, false},
        {"negative column", 1, -1, 0, 1, 1, false},
        {"negative row", 1, 0, -1, 1, 1, false},
        {"negative width", 1, 5, 0, -2, 1, false},
        {"size overflowing int", 1, 5, 0, std::numeric_limits<int>::max(), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The read has to come before the write below. It fills buf with the sevens of band 1, so
        // the write puts the same values back; the other way round it would store ones, and the
        // check of GetZValue(9, 7) further down would fail.
        EXPECT_EQ(r.GetRasterGrayBlock(c.band, c.x, c.y, c.w, c.h, buf.data()), c.ok);
        // The same number means a band index for the read but a band count for the write, so the
        // write is tried just where both are 1.
        if (c.band == 1) {
            EXPECT_EQ(r.WriteRasterBlock(1, c.x, c.y, c.w, c.h, buf.data()), c.ok);
        }
    }
    // Three bands are more than the raster has. The next call has a valid window and is refused
    // for its null buffer.
    EXPECT_FALSE(r.WriteRasterBlock(3, 0, 0, 1, 1, buf.data()));
    EXPECT_FALSE(r.GetRasterGrayBlock(1, 0, 0, 1, 1, nullptr));

    // GetZValue on the last column and row reads; one further, or negative, is -9999.
    EXPECT_EQ(r.GetZValue(9, 7), 7.0);
    EXPECT_EQ(r.GetZValue(10, 0), -9999);
    EXPECT_EQ(r.GetZValue(0, 8), -9999);
    EXPECT_EQ(r.GetZValue(-1, 0), -9999);
}

// A band-sequential write of two bands, then a pixel-interleaved read of three.
TEST(CRasterIO, MultiBandWriteAndInterleavedRead)
{
    CRasterIO r;
    ASSERT_TRUE(r.Createfile("", 4, 3, 3, GDT_UInt16, "MEM"));
    // Holds band after band, 12 samples each. The thousands give the band and the rest the cell,
    // so 2010 is cell 10 of band 2.
    std::vector<uint16_t> planes(3 * 12);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 12; ++i) planes[size_t(b) * 12 + i] = uint16_t(1000 * (b + 1) + i);
    ASSERT_TRUE(r.WriteRasterBlock(3, 0, 0, 4, 3, planes.data()));

    // The order of the map is the order within each output pixel: band 3 comes first, then 1, then
    // 2.
    int bandMap[3] = {3, 1, 2};
    std::vector<uint16_t> rgb(2 * 2 * 3, 0);
    ASSERT_TRUE(r.GetRasterRGBBlock(bandMap, 1, 1, 2, 2, rgb.data()));
    // Pixel (col 2, row 2) is index 10 of each band; it is the last of the window.
    EXPECT_EQ(rgb[9], 3010);
    EXPECT_EQ(rgb[10], 1010);
    EXPECT_EQ(rgb[11], 2010);
    // The window starts at column 1, row 1, which is cell 1 * 4 + 1 = 5, and the first mapped band
    // is 3, hence 3005.
    EXPECT_EQ(rgb[0], 3005);

    // One entry out of range is enough to refuse the read: the raster has three bands and the map
    // asks for a fourth. The call after it fails on the window, since column 3 plus width 2 passes
    // the 4 columns.
    int badMap[3] = {1, 2, 4};
    EXPECT_FALSE(r.GetRasterRGBBlock(badMap, 0, 0, 1, 1, rgb.data()));
    EXPECT_FALSE(r.GetRasterRGBBlock(bandMap, 3, 0, 2, 1, rgb.data()));
    EXPECT_FALSE(r.GetRasterRGBBlock(nullptr, 0, 0, 1, 1, rgb.data()));
}

// A 20 x 20 Float64 write takes exactly 3200 bytes from the buffer.
TEST(CRasterIO, WriteTakesOneWindowOfBytes)
{
    CRasterIO r;
    ASSERT_TRUE(r.Createfile("", 20, 20, 1, GDT_Float64, "MEM"));
    // The 16 extra values of -1 lie behind the window. If the write took samples from beyond the
    // first 400, a -1 could turn up in the read back.
    std::vector<double> buf(400 + 16, -1.0);
    for (int i = 0; i < 400; ++i) buf[size_t(i)] = i;
    ASSERT_TRUE(r.WriteRasterBlock(1, 0, 0, 20, 20, buf.data()));
    std::vector<double> back(400);
    ASSERT_TRUE(r.GetRasterGrayBlock(1, 0, 0, 20, 20, back.data()));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), buf.begin()));
    EXPECT_EQ(400 * r.GetBytes(), 3200);
}

TEST(CRasterIO, OneRasterPerObjectAndDefaults)
{
    ombrio_test::TempDir dir;
    const std::string first = dir.file("first.tif");
    {
        // This object holds a raster after the first Createfile, so the second Createfile and the
        // LoadFile must both be refused. The scope closes first.tif before it is loaded below.
        CRasterIO untouched;
        ASSERT_TRUE(untouched.Createfile(first, 5, 4, 1, GDT_Byte, "GTiff"));
        EXPECT_FALSE(untouched.Createfile(dir.file("again.tif"), 5, 4, 1, GDT_Byte, "GTiff"));
        EXPECT_FALSE(untouched.LoadFile(first));
    }
    // The refusal has to come before the driver touches the disk, otherwise a stray file would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.tif")));

    CRasterIO loaded;
    ASSERT_TRUE(loaded.LoadFile(first));
    // These are the values of an object whose geotransform was never set: origin 0, 0, unit
    // pixels, and rows running south with a step of -1.
    const double expected[6] = {0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded.geoTransform[i], expected[i]) << i;
    EXPECT_TRUE(loaded.projection == nullptr || *loaded.projection == '\0');
    EXPECT_FALSE(loaded.LoadFile(first));
    EXPECT_FALSE(loaded.Createfile(dir.file("second.tif"), 5, 4, 1, GDT_Byte, "GTiff"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("second.tif")));
}

TEST(CRasterIO, RasterWithoutGeotransformLoadsNorthUpUnitPixels)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("plain.tif");
    {
        // Plain GDAL is used so that no geotransform gets written. The drivers must be registered
        // before one can be fetched by name, and GDALClose is what completes the file.
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDataset* ds = driver->Create(path.c_str(), 7, 6, 1, GDT_Int16, nullptr);
        ASSERT_NE(ds, nullptr);
        GDALClose(ds);
    }
    CRasterIO r;
    ASSERT_TRUE(r.LoadFile(path));
    EXPECT_EQ(r.originX, 0);
    EXPECT_EQ(r.originY, 0);
    EXPECT_EQ(r.pixelWidth, 1);
    // For a raster without a geotransform GDAL itself falls back to a row step of +1, so the -1
    // expected here has to come from LoadFile.
    EXPECT_EQ(r.pixelHeight, -1);
    EXPECT_EQ(r.geoTransform[5], -1);
    EXPECT_EQ(r.GetBytes(), 2);
}

// Unreadable, missing and non-raster inputs, unknown drivers and impossible sizes fail with the
// false result and nothing thrown.
TEST(CRasterIO, BadInputFailsCleanly)
{
    ombrio_test::TempDir dir;
    const std::string text = dir.file("notes.tif");
    std::ofstream(text) << "this is not a raster\n";
    const std::string empty = dir.file("empty.tif");
    std::ofstream(empty).close();

    // Covers a missing file, a text file, an empty file and a directory.
    for (const std::string& path : {dir.file("missing.tif"), text, empty, dir.path().string()}) {
        SCOPED_TRACE(path);
        CRasterIO r;
        // The failure message goes to standard output. GetCapturedStdout below also ends the
        // capture, which must happen before the next pass starts a new one.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(r.LoadFile(path));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("GDALOpen data failed"),
                  std::string::npos);
        // An object whose load failed must still answer: -9999 for a cell and false for the block
        // calls.
        EXPECT_EQ(r.GetZValue(0, 0), -9999);
        double v;
        EXPECT_FALSE(r.GetRasterGrayBlock(1, 0, 0, 1, 1, &v));
        EXPECT_FALSE(r.WriteRasterBlock(1, 0, 0, 1, 1, &v));
    }

    // Each attempt gets its own object, so that a refusal can come from the bad argument alone and
    // not from a raster already held.
    CRasterIO unknownDriver;
    EXPECT_FALSE(unknownDriver.Createfile(dir.file("x.tif"), 2, 2, 1, GDT_Byte, "NoSuchDriver"));
    CRasterIO zero;
    EXPECT_FALSE(zero.Createfile(dir.file("zero.tif"), 0, 2, 1, GDT_Byte, "GTiff"));
    CRasterIO noBands;
    EXPECT_FALSE(noBands.Createfile(dir.file("nob.tif"), 2, 2, 0, GDT_Byte, "GTiff"));
    CRasterIO noFolder;
    EXPECT_FALSE(noFolder.Createfile(dir.file("no/such/folder.tif"), 2, 2, 1, GDT_Byte, "GTiff"));
    // An in-memory raster far too large to allocate is refused by the driver.
    CRasterIO huge;
    // 2e9 * 2e9 samples of 8 bytes make 3.2e19 bytes, more than even an unsigned 64-bit size can
    // hold.
    EXPECT_FALSE(huge.Createfile("", 2000000000, 2000000000, 1, GDT_Float64, "MEM"));
}

TEST(CRasterIO, WholeBandAsFloatsAndRgbAsBytes)
{
    // 1e300 is far above the float maximum of about 3.4e38, so it becomes infinity with its sign
    // kept, while NaN stays NaN.
    const double big = 1e300, nan = std::nan("");
    double f64[6] = {1.5, -2.25, big, -big, nan, 0};
    CRasterIO r;
    ASSERT_TRUE(r.Createfile("", 3, 2, 2, GDT_Float64, "MEM"));
    ASSERT_TRUE(r.WriteRasterBlock(1, 0, 0, 3, 2, f64));
    std::vector<float> out;
    ASSERT_TRUE(r.ReadBandAsFloats(1, out));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.25f);
    EXPECT_EQ(out[2], std::numeric_limits<float>::infinity()) << "beyond the float range";
    EXPECT_EQ(out[3], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(out[4]));
    EXPECT_FALSE(r.ReadBandAsFloats(3, out)) << "no third band";
    std::vector<uint8_t> rgb;
    EXPECT_FALSE(r.ReadRgbBytes(rgb)) << "two bands make no picture";

    CRasterIO picture;
    ASSERT_TRUE(picture.Createfile("", 2, 1, 3, GDT_UInt16, "MEM"));
    // Pixel 0 is 10, 20, 30 and pixel 1 is 300, 21, 31. As bytes the 300 is clamped to 255; a
    // plain cast would wrap it to 44.
    const uint16_t bands[6] = {10, 300, 20, 21, 30, 31}; // band after band
    ASSERT_TRUE(picture.WriteRasterBlock(3, 0, 0, 2, 1, const_cast<uint16_t*>(bands)));
    ASSERT_TRUE(picture.ReadRgbBytes(rgb));
    EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 255, 21, 31})) << "interleaved, clamped to a byte";
    // The float read of the same band does not clamp, so 300 comes back whole.
    ASSERT_TRUE(picture.ReadBandAsFloats(1, out));
    EXPECT_EQ(out, (std::vector<float>{10, 300}));
}
