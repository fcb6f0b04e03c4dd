// The CHM tool from the menu on a real DSM (Float32, NaN no data, BC Albers) and a DEM written
// on its grid: the raster enters the project and every cell is max(DSM - DEM, 0); rasters that
// cannot make a CHM with it are refused with the reason.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "EpsgWkt.h"
#include "MainWindow.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

double Ground(int c, int r) { return 330 + 0.2 * r + 0.1 * c; }

// A grid of the raster's size, sample type and geotransform.
raster_fixture::Grid GridOf(const raster_fixture::Raster& r)
{
    raster_fixture::Grid g;
    g.width = r.width;
    g.height = r.height;
    g.type = r.type;
    std::copy(r.gt, r.gt + 6, g.gt);
    return g;
}

TEST(CHMToolData, BctsDsmFromTheMenu)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/bcts_dsm_5m.tif");
    ombrio_test::TempDir dir;
    const std::string dsm = dir.copy(sample), dem = dir.file("bcts_dem_5m.tif");
    const raster_fixture::Raster surface = raster_fixture::Read(dsm);
    ASSERT_TRUE(surface.ok);
    raster_fixture::Grid g = GridOf(surface);
    g.wkt = surface.wkt;
    ASSERT_TRUE(raster_fixture::Write(dem, g, [](int, int c, int r) { return Ground(c, r); }));

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({QString::fromStdString(dsm), QString::fromStdString(dem)});
    ASSERT_EQ(w.RasterList.size(), 2);
    ombrio_test::ToolDialogDriver driver;
    driver.Pick("DSMLine", 0).Pick("DEMLine", 1);
    driver.RunFromMenu(w.ui->actionCHM);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("bcts_dsm_5m_GenerateCHM.tif");
    EXPECT_TRUE(w.RasterList.contains(QString::fromStdString(out))) << w.RasterList.join(",").toStdString();

    const raster_fixture::Raster chm = raster_fixture::Read(out);
    ASSERT_TRUE(chm.ok);
    ASSERT_TRUE(chm.hasNoData);
    EXPECT_EQ(chm.wkt, surface.wkt) << "the DSM's coordinate system";
    long heights = 0, zeros = 0, empty = 0;
    for (int r = 0; r < chm.height; ++r)
        for (int c = 0; c < chm.width; ++c) {
            const double s = surface.at(c, r), v = chm.at(c, r);
            if (std::isnan(s)) {
                EXPECT_TRUE(v == chm.noData || (std::isnan(v) && std::isnan(chm.noData))) << c << "," << r;
                ++empty;
                continue;
            }
            const double expected = std::max(s - float(Ground(c, r)), 0.0);
            EXPECT_NEAR(v, expected, 1e-4) << c << "," << r;
            ++(expected > 0 ? heights : zeros);
        }
    EXPECT_GT(heights, 1000);
    EXPECT_GT(zeros, 0);
    EXPECT_GT(empty, 0);
}

// The real DSM against rasters on its grid that cannot make a CHM: one declared in another
// coordinate system, one of no data only, one whose grid has rotation terms. Each is refused
// from the menu with its reason and leaves no file behind.
TEST(CHMToolData, BctsDsmRefusals)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/bcts_dsm_5m.tif");
    ombrio_test::TempDir dir;
    const std::string dsm = dir.copy(sample);
    const raster_fixture::Raster surface = raster_fixture::Read(dsm);
    ASSERT_TRUE(surface.ok);
    raster_fixture::Grid g = GridOf(surface);
    g.wkt = ombrio_test::EpsgWkt(32611);
    ASSERT_TRUE(raster_fixture::Write(dir.file("utm.tif"), g, [](int, int c, int r) { return Ground(c, r); }));
    g.wkt = surface.wkt;
    g.hasNoData = true;
    g.noData = -9999;
    ASSERT_TRUE(raster_fixture::Write(dir.file("void.tif"), g, [](int, int, int) { return -9999.0; }));
    g.hasNoData = false;
    g.gt[2] = g.gt[4] = 0.8;
    const std::string turned = dir.file("turned.tif");
    ASSERT_TRUE(raster_fixture::Write(turned, g, [](int, int c, int r) { return Ground(c, r); }));

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({QString::fromStdString(dsm), QString::fromStdString(dir.file("utm.tif")),
                QString::fromStdString(dir.file("void.tif")), QString::fromStdString(turned)});
    const QString notNorthUp = QString::fromStdString(turned) +
                               " is not north-up: its grid has rotation or shear terms. Make it north-up first "
                               "(gdalwarp does).";
    const struct {
        int dem;
        QString message;
    } cases[] = {
        {1, "DSM and DEM aren't match!\nThe DSM is in \"NAD83 / BC Albers\" and the DEM in \"WGS 84 / UTM zone 11N\"."},
        {2, "Create CHM file failed!\nNo cell has data in both the DSM and the DEM: the CHM would hold no height."},
        {3, "DEM open failed!\n" + notNorthUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dem);
        ombrio_test::ToolDialogDriver driver;
        driver.Pick("DSMLine", 0).Pick("DEMLine", c.dem);
        driver.RunFromMenu(w.ui->actionCHM);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(w.RasterList.size(), 4) << "nothing added";
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
        EXPECT_EQ(files, 4u) << "no output, partial or temporary file";
    }
}

} // namespace
