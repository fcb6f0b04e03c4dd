// The hill shade of a real DEM (Int16, no data -32768) against gdaldem's Horn hill shade, and
// from the menu over an earlier shade when the DEM has become all no data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HillShadeParams.h"
#include "MainWindow.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

// Two tests work on a temporary copy of the sample DEM, so the sample itself is never written. The
// first calls the shading function directly and compares its raster cell by cell with one that the
// gdaldem command makes from the same copy. The second goes through the main window twice with the
// same dialog steps, overwriting the DEM between the runs, so the second run meets both an
// existing shade and an input without values.
TEST(HillShadeToolData, Topography2016MatchesGdaldem)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/Topography2016_dem.tif");
    ombrio_test::TempDir dir;
    const std::string dem = dir.copy(sample), ours = dir.file("ours.tif"), theirs = dir.file("gdaldem.tif");
    ASSERT_TRUE(HillShadeParams().CreateHillShade(dem.c_str(), ours.c_str(), GDT_Unknown, "GTiff", nullptr));
    ombrio_test::RunCommand("gdaldem hillshade -q -alg Horn '" + dem + "' '" + theirs + "'");
    const raster_fixture::Raster a = raster_fixture::Read(ours), b = raster_fixture::Read(theirs), in = raster_fixture::Read(dem);
    ASSERT_TRUE(b.ok) << "gdaldem did not run";
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.type, GDT_Int16);
    EXPECT_EQ(a.wkt, in.wkt);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.gt[i], in.gt[i]);
    // The loop below indexes both rasters by the size of the first, so unequal sizes must stop the
    // test here.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    long shaded = 0, dark = 0, off = 0;
    for (int r = 0; r < a.height; ++r)
        for (int c = 0; c < a.width; ++c) {
            const double x = a.at(c, r), y = b.at(c, r);
            // A 0 in the reference must be matched exactly, while shaded cells may differ by 1 for
            // rounding: 181 against 180 passes, 1 against 0 counts as off.
            if (y == 0) {
                ++dark;
                if (x != 0) ++off;
            } else {
                ++shaded;
                if (std::abs(x - y) > 1) ++off;
            }
        }
    EXPECT_EQ(off, 0) << "cells that differ from gdaldem";
    EXPECT_GT(shaded, 50000);
    // The outermost ring, with its four corners counted once: a 10 by 8 raster has 2 * 18 - 4 = 32
    // such cells.
    EXPECT_GE(dark, 2 * (a.width + a.height) - 4) << "at least the frame";
}

// A DEM of no data only is a failure with its reason: the earlier shade stays byte for byte and
// nothing is offered to the project.
TEST(HillShadeToolData, AnEmptyDemLeavesTheEarlierShade)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/Topography2016_dem.tif");
    ombrio_test::TempDir dir;
    const std::string dem = dir.copy(sample), shade = dir.file("Topography2016_dem_HillShade.tif");
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({QString::fromStdString(dem)});
    const auto run = [&w] {
        ombrio_test::ToolDialogDriver driver;
        driver.Pick("CHM_comboBox", 0).Press("OkBtn");
        driver.RunFromMenu(w.ui->actionGenerate_HillShade);
        return driver.Messages();
    };
    ASSERT_EQ(run(), QStringList{"Do you want to add results into the project?"});
    const std::string before = raster_fixture::Bytes(shade);
    // Without this check, two empty reads would pass as an unchanged shade.
    ASSERT_FALSE(before.empty());

    const raster_fixture::Raster in = raster_fixture::Read(dem);
    raster_fixture::Grid empty;
    empty.width = in.width;
    empty.height = in.height;
    empty.type = in.type;
    std::copy(in.gt, in.gt + 6, empty.gt);
    empty.hasNoData = true;
    empty.noData = in.noData;
    ASSERT_TRUE(raster_fixture::Write(dem, empty, [&](int, int, int) { return in.noData; }));
    // Counted after the first run, so that only an addition by the failing run can change it.
    const int rasters = w.RasterList.size();
    EXPECT_EQ(run(), QStringList({QString::fromStdString(shade) + " already exists. Replace it?",
                                  "HillShade Failed!\n" + QString::fromStdString(dem) +
                                      " has no data inside its frame: the hill shade would hold no value."}));
    EXPECT_EQ(raster_fixture::Bytes(shade), before);
    EXPECT_EQ(w.RasterList.size(), rasters);
}

} // namespace
