// The merge, tile and height normalisation tools from their menu entries on copies of the real
// samples: records checked byte for byte or against the inputs, tiles by the independent LAS
// checker, heights against a DEM made here from the file's ground points.
#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "EpsgWkt.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::FileBytes;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

#define REQUIRE_DATA() OMBRIO_REQUIRE_SAMPLE("las/Topography.las")

OmbrioIO::PointHeader Header(const std::string& path)
{
    OmbrioIO::CLASIO las;
    EXPECT_TRUE(las.LoadFile(path)) << path;
    return las.header;
}

// The point records of a LAS file as they are stored.
std::string Records(const std::string& path)
{
    const OmbrioIO::PointHeader h = Header(path);
    return FileBytes(path).substr(h.dataOffset, size_t(h.pointRecordsCount) * h.dataRecordLength);
}

// The records of a file, one string view each, sorted.
std::vector<std::string_view> SortedRecords(const std::string& records, size_t length)
{
    std::vector<std::string_view> out;
    for (size_t at = 0; at + length <= records.size(); at += length) out.emplace_back(records.data() + at, length);
    std::sort(out.begin(), out.end());
    return out;
}

class ReorganiseToolsData : public ombrio_test::ProjectFixture {
protected:

    // Topography.las, and a DEM of 2 m cells made here from its class 2 points (the mean z of a
    // cell, the mean of all ground points where a cell has none).
    void LoadTopography()
    {
        las = Copy("las/Topography.las");
        points = ReadAllPoints(las);
        const OmbrioIO::PointHeader h = Header(las);
        grid.width = int(std::ceil((h.maxX - h.minX) / 2));
        grid.height = int(std::ceil((h.maxY - h.minY) / 2));
        const double gt[6] = {h.minX, 2, 0, h.maxY, 0, -2};
        std::copy(gt, gt + 6, grid.gt);
        std::vector<double> sum(size_t(grid.width) * grid.height, 0);
        std::vector<int> count(sum.size(), 0);
        double all = 0;
        int n = 0;
        for (const PointCloud& p : points) {
            if (p.classification != 2) continue;
            const size_t k = size_t(Row(p.y)) * grid.width + size_t(Col(p.x));
            sum[k] += p.z, ++count[k], all += p.z, ++n;
        }
        ground.resize(sum.size());
        for (size_t k = 0; k < sum.size(); ++k) ground[k] = float(count[k] ? sum[k] / count[k] : all / n);
    }
    int Col(double x) const { return std::min(grid.width - 1, int((x - grid.gt[0]) / 2)); }
    int Row(double y) const { return std::min(grid.height - 1, int((grid.gt[3] - y) / 2)); }
    std::string WriteDem(const std::string& name, GDALDataType type)
    {
        raster_fixture::Grid g = grid;
        g.type = type;
        const std::string path = dir.file(name);
        EXPECT_TRUE(raster_fixture::Write(path, g, [this](int, int c, int r) {
            return double(ground[size_t(r) * grid.width + size_t(c)]);
        }));
        window.AddFiles({Q(path)});
        return path;
    }

    std::string las;
    std::vector<PointCloud> points;
    raster_fixture::Grid grid;
    std::vector<float> ground;

};

TEST_F(ReorganiseToolsData, MergedRecordsAreExactlyTheInputs)
{
    REQUIRE_DATA();
    const std::string a = Copy("las/Topography2016.las");
    const std::string b = Copy("las/Megaplot.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("Megaplot_Merge.las");
    EXPECT_EQ(window.LasList.last(), Q(out));

    EXPECT_EQ(Header(out).pointRecordsCount, 133736u);
    const std::string merged = Records(out), expected = Records(a) + Records(b);
    EXPECT_EQ(merged.size(), expected.size());
    EXPECT_EQ(std::hash<std::string>{}(merged), std::hash<std::string>{}(expected));
    EXPECT_TRUE(merged == expected);
    const std::string check = LasCheck(out);
    EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
}

// Topography.las (scale 0.00025, offsets 270000 / 5270000) written under Topography2016's
// scale 0.01 and zero offsets: every point within half a step of where it was.
TEST_F(ReorganiseToolsData, OtherScalesAndOffsetsAreReencodedAndAFinerScaleRefused)
{
    REQUIRE_DATA();
    const std::string a = Copy("las/Topography2016.las"); // scale 0.01
    const std::string b = Copy("las/Topography.las");     // scale 0.00025, other offsets
    // Points of a finer scale would be cut to the first file's: refused before anything is written.
    ToolDialogDriver refused;
    refused.Pick("comboBox", 0).Pick("comboBox", 1).Set("textEdit", Q(dir.file("refused.las")));
    refused.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    EXPECT_EQ(refused.Messages(), QStringList{Q(b) + " cannot be merged: its scale (0.00025, 0.00025, 0.00025) is "
                                                      "finer than the first file's (0.01, 0.01, 0.01)."});
    EXPECT_FALSE(fs::exists(dir.file("refused.las")));

    // The other way round the coarser points are re-encoded under the first file's header.
    ToolDialogDriver driver;
    driver.Pick("comboBox", 1).Pick("comboBox", 0).Set("textEdit", Q(dir.file("both.las")));
    driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});

    auto expected = ReadAllPoints(b);
    const auto second = ReadAllPoints(a);
    expected.insert(expected.end(), second.begin(), second.end());
    const auto merged = ReadAllPoints(dir.file("both.las"));
    ASSERT_EQ(merged.size(), expected.size());
    ASSERT_EQ(merged.size(), 52146u + 73403u);
    for (size_t i = 0; i < merged.size(); ++i) {
        const PointCloud &m = merged[i], &e = expected[i];
        ASSERT_LE(std::abs(m.x - e.x), 1e-7) << i;
        ASSERT_LE(std::abs(m.y - e.y), 1e-7) << i;
        ASSERT_LE(std::abs(m.z - e.z), 1e-7) << i;
        ASSERT_TRUE(m.gpsTime == e.gpsTime && m.intensity == e.intensity && m.classification == e.classification &&
                    m.returnNumber == e.returnNumber)
            << i;
    }
    EXPECT_EQ(Header(dir.file("both.las")).scaleX, 0.00025);
    const std::string check = LasCheck(dir.file("both.las"));
    EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
}

// bcts_1.las in 50 m tiles: every record in exactly one tile, the tile of its cell; each tile
// a sound LAS file.
TEST_F(ReorganiseToolsData, TilesHoldTheInputOnceEachInItsCell)
{
    REQUIRE_DATA();
    const std::string in = Copy("las/bcts_1.las");
    fs::create_directories(dir.file("tiles"));
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Set("WidthLine", "50").Set("HeightLine", "50").Set("textEdit", Q(dir.file("tiles/")));
    driver.RunFromMenu(window.ui->actionTile);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});

    const OmbrioIO::PointHeader h = Header(in);
    const int rows = int((h.maxY - h.minY) / 50) + 1, cols = int((h.maxX - h.minX) / 50) + 1;
    const QStringList tiles = window.LasList.mid(1);
    ASSERT_FALSE(tiles.isEmpty());
    std::string all;
    int previous = -1;
    for (const QString& tile : tiles) {
        SCOPED_TRACE(tile.toStdString());
        const std::string name = fs::path(tile.toStdString()).stem().string();
        ASSERT_EQ(name.rfind("bcts_1_", 0), 0u);
        const int cell = std::stoi(name.substr(7));
        EXPECT_GT(cell, previous) << "listed in cell order";
        previous = cell;
        ASSERT_LT(cell, rows * cols);
        for (const PointCloud& p : ReadAllPoints(tile.toStdString())) {
            ASSERT_EQ(std::min(int((p.x - h.minX) / 50), cols - 1), cell / rows) << p.x;
            ASSERT_EQ(std::min(int((p.y - h.minY) / 50), rows - 1), cell % rows) << p.y;
        }
        all += Records(tile.toStdString());
        const std::string check = LasCheck(tile.toStdString());
        EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
    }
    const std::string input = Records(in);
    ASSERT_EQ(all.size(), input.size());
    EXPECT_TRUE(SortedRecords(all, h.dataRecordLength) == SortedRecords(input, h.dataRecordLength));
}

// A LAS file without points (PDAL's no-points.las) through merge and tile: nothing is written,
// the tool says why in its own box and offers nothing; the dialog stays open.
TEST_F(ReorganiseToolsData, AnInputWithoutPointsWritesNothingAndOffersNothing)
{
    OMBRIO_REQUIRE_SAMPLE("formats/no-points.las");
    Copy("formats/no-points.las");
    fs::create_directories(dir.file("tiles"));
    const struct {
        const char* title;
        const char* dialog;
        QAction* action;
        const char* ok;
    } tools[] = {
        {"LasMerge", "Merge", window.ui->actionLAS_Merge, "OK"},
        {"LasTile", "LasTile", window.ui->actionTile, "Ok"},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.title);
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("textEdit", Q(dir.file("tiles/"))).Press(t.ok).RunFromMenu(t.action);
        EXPECT_EQ(driver.Messages(), QStringList{"no points to write"});
        EXPECT_EQ(driver.Titles(), QStringList{t.title});
        EXPECT_EQ(driver.Sightings(t.dialog), 2) << "the dialog stays open";
        EXPECT_EQ(window.LasList.size(), 1) << "nothing added";
        EXPECT_TRUE(fs::is_empty(dir.file("tiles")));
    }
    EXPECT_FALSE(fs::exists(dir.file("no-points_Merge.las")));
}

// Files whose header extent is wrong: spurious.las has points about a degree west of its
// minimum X, simple1_3.las stores its extent unscaled. Tiles smaller than the error keep every
// point; a grid the false extent would make absurd is refused.
TEST_F(ReorganiseToolsData, HeaderExtentsThatLie)
{
    REQUIRE_DATA();
    const QString tooMany =
        "Width and Height are too small for the extent of the LAS file:\nthere would be more than a million "
        "tiles.\nPlease reset!";
    struct Case {
        const char* file;
        const char* size;
        QString message;
    } cases[] = {
        {"edge/spurious.las", "0.05", "Do you want to add results into the project?"},
        {"edge/simple1_3.las", "500", "Do you want to add results into the project?"},
        // The box stored unscaled is not used: the points span 500 m x 103 m, too wide for
        // 5 cm tiles.
        {"edge/simple1_3.las", "0.05", tooMany},
    };
    auto key = [](const PointCloud& p) { return std::make_tuple(p.x, p.y, p.z, p.gpsTime, p.intensity); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in tiles of " + c.size);
        ombrio_test::TempDir local;
        const std::string in = local.copy(ombrio_test::DataFile(c.file));
        const int before = window.LasList.size();
        window.AddFiles({Q(in)});
        ToolDialogDriver driver;
        driver.Pick("comboBox", before).Set("WidthLine", c.size).Set("HeightLine", c.size);
        driver.RunFromMenu(window.ui->actionTile);
        ASSERT_EQ(driver.Messages(), QStringList{c.message});
        const QStringList tiles = window.LasList.mid(before + 1);
        std::vector<decltype(key(PointCloud{}))> got, want;
        for (const QString& tile : tiles)
            for (const PointCloud& p : ReadAllPoints(tile.toStdString())) got.push_back(key(p));
        if (c.message == tooMany) {
            EXPECT_TRUE(tiles.isEmpty());
            continue;
        }
        for (const PointCloud& p : ReadAllPoints(in)) want.push_back(key(p));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(got == want) << got.size() << " points in the tiles, " << want.size() << " in the input";
    }
}

TEST_F(ReorganiseToolsData, NormalisedHeightsAreZLessTheirDemCell)
{
    REQUIRE_DATA();
    LoadTopography();
    WriteDem("ground.tif", GDT_Float32);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("textEdit", 0).RunFromMenu(window.ui->actionNormalization);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("Topography_Normalization.las");
    EXPECT_EQ(window.LasList.last(), Q(out));
    const auto back = ReadAllPoints(out);
    ASSERT_EQ(back.size(), points.size());
    size_t clamped = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const PointCloud& p = points[i];
        double h = p.z - double(ground[size_t(Row(p.y)) * grid.width + size_t(Col(p.x))]);
        if (h < 0 || h > 200) h = 0, ++clamped;
        ASSERT_NEAR(back[i].z, h, 0.00025) << i;
        ASSERT_TRUE(back[i].x == p.x && back[i].y == p.y && back[i].gpsTime == p.gpsTime) << "input order, " << i;
    }
    EXPECT_GT(clamped, 0u) << "ground points below their cell's mean become 0";
    const std::string check = LasCheck(out);
    EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
}

// A two-byte DEM is read by its type: each height is z less the cell's integer elevation.
TEST_F(ReorganiseToolsData, ATwoByteDemIsReadByItsType)
{
    REQUIRE_DATA();
    LoadTopography();
    const raster_fixture::Raster dem = raster_fixture::Read(WriteDem("ground16.tif", GDT_Int16));
    ASSERT_EQ(dem.type, GDT_Int16);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("textEdit", 0).RunFromMenu(window.ui->actionNormalization);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const auto back = ReadAllPoints(dir.file("Topography_Normalization.las"));
    ASSERT_EQ(back.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        double h = points[i].z - dem.at(Col(points[i].x), Row(points[i].y));
        if (h < 0 || h > 200) h = 0;
        ASSERT_NEAR(back[i].z, h, 0.00025) << i;
    }
}

// A DEM on the file's grid but declared in another coordinate system than the file's GeoTIFF
// keys: the file is listed with both systems and nothing is written.
TEST_F(ReorganiseToolsData, ADemInAnotherCoordinateSystemIsListed)
{
    REQUIRE_DATA();
    LoadTopography();
    grid.wkt = ombrio_test::EpsgWkt(32617);
    WriteDem("utm17.tif", GDT_Float32);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("textEdit", 0).RunFromMenu(window.ui->actionNormalization);
    EXPECT_EQ(driver.Messages(), QStringList{"The " + Q(las) +
                                             " file don't match DEM file! The LAS file is in \"NAD83(CSRS) / MTM zone "
                                             "7\" and the DEM in \"WGS 84 / UTM zone 17N\".\n"});
    EXPECT_EQ(driver.Sightings("LasNormalization"), 2) << "the dialog stays open";
    EXPECT_FALSE(fs::exists(dir.file("Topography_Normalization.las")));
}

// The sample DEM's cells start half a cell inside the LAS extent, so it does not cover it: the
// edges that fall short are named with the shortfall.
TEST_F(ReorganiseToolsData, ADemThatDoesNotCoverIsListed)
{
    REQUIRE_DATA();
    const std::string in = Copy("las/Topography2016.las");
    Copy("raster/Topography2016_dem.tif");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("textEdit", 0).RunFromMenu(window.ui->actionNormalization);
    EXPECT_EQ(driver.Messages(), QStringList{"The " + Q(in) +
                                             " file don't match DEM file! The DEM falls short of the file's extent: "
                                             "its west edge by 0.5, its south edge by 0.5.\n"});
    EXPECT_EQ(driver.Sightings("LasNormalization"), 2) << "the dialog stays open";
    EXPECT_FALSE(fs::exists(dir.file("Topography2016_Normalization.las")));
    EXPECT_EQ(window.LasList.size(), 1);
}

} // namespace
