// Height normalisation from the menu on the real pair Topography2016.las + its Int16 DEM: the
// DEM grown to cover the file in its own type and as a Float32 copy, with holes of no data, and
// with its values on a rotated grid.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "LasFileContents.h"
#include "MainWindow.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

namespace fs = std::filesystem;
using raster_fixture::Grid;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class NormalizationToolData : public ::testing::Test {
protected:
    void SetUp() override
    {
        las = ombrio_test::DataFile("las/Topography2016.las");
        sample = ombrio_test::DataFile("raster/Topography2016_dem.tif");
        if (las.empty() || sample.empty())
            GTEST_SKIP() << "sample data absent, skipped: "
                         << (ombrio_test::DataDir() / "las/Topography2016.las").string() << " or its DEM";
        las = dir.copy(las);
        sample = dir.copy(sample);
        dem = raster_fixture::Read(sample);
        ASSERT_TRUE(dem.ok);
        ASSERT_EQ(dem.type, GDT_Int16);
        // One more column to the west and one more row to the south, repeating the edge values,
        // so the grid covers the file's whole extent.
        grown.width = dem.width + 1;
        grown.height = dem.height + 1;
        grown.type = GDT_Int16;
        const double gt[6] = {dem.gt[0] - dem.gt[1], dem.gt[1], 0, dem.gt[3], 0, dem.gt[5]};
        std::copy(gt, gt + 6, grown.gt);
        grown.wkt = dem.wkt;
        grown.hasNoData = dem.hasNoData;
        grown.noData = dem.noData;
        window.AddFiles({Q(las)});
    }
    // The sample's value under a cell of the grown grid.
    double Ground(int c, int r) const { return dem.at(std::max(c - 1, 0), std::min(r, dem.height - 1)); }
    std::string Raster(const std::string& name, const Grid& g, const std::function<double(int, int)>& value)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(raster_fixture::Write(path, g, [&](int, int c, int r) { return value(c, r); }));
        return path;
    }
    // Normalises the project's LAS file from the menu against a DEM added to the project.
    QStringList Normalise(const std::string& demPath)
    {
        window.AddFiles({Q(demPath)});
        ombrio_test::ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("textEdit", window.RasterList.indexOf(Q(demPath)));
        driver.RunFromMenu(window.ui->actionNormalization);
        return driver.Messages();
    }
    std::string Output() const { return dir.file("Topography2016_Normalization.las"); }
    QString NotMatched(const std::string& why) const
    {
        return "The " + Q(las) + " file don't match DEM file! " + Q(why) + "\n";
    }

    ombrio_test::TempDir dir;
    std::string las, sample;
    raster_fixture::Raster dem;
    Grid grown;
    MainWindow window{nullptr, {"Ombrio"}};
};

// The Int16 DEM grown to cover the file and its Float32 copy (by gdal_translate) give the same
// heights, each the point's z less its cell's value.
TEST_F(NormalizationToolData, IntegerAndFloatDemsGiveTheSameHeights)
{
    const std::string int16 = Raster("grown16.tif", grown, [&](int c, int r) { return Ground(c, r); });
    const std::string float32 = dir.file("grown32.tif");
    ombrio_test::RunCommand("gdal_translate -q -ot Float32 '" + int16 + "' '" + float32 + "'");
    ASSERT_EQ(raster_fixture::Read(float32).type, GDT_Float32) << "gdal_translate did not run";

    const QStringList done{"Do you want to add results into the project?"};
    ASSERT_EQ(Normalise(int16), done);
    const std::string fromInt16 = dir.file("int16.las");
    fs::rename(Output(), fromInt16);
    ASSERT_EQ(Normalise(float32), done);

    const auto points = ombrio_test::ReadAllPoints(las);
    const auto a = ombrio_test::ReadAllPoints(fromInt16), b = ombrio_test::ReadAllPoints(Output());
    ASSERT_EQ(a.size(), points.size());
    ASSERT_EQ(b.size(), points.size());
    size_t raised = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(a[i].z, b[i].z) << i;
        const int c = int((points[i].x - grown.gt[0]) / grown.gt[1]);
        const int r = int((points[i].y - grown.gt[3]) / grown.gt[5]);
        double h = points[i].z - Ground(std::min(c, grown.width - 1), std::min(r, grown.height - 1));
        if (h < 0 || h > 200) h = 0;
        ASSERT_NEAR(a[i].z, h, 0.0051) << i;
        raised += h > 2;
    }
    EXPECT_GT(raised, points.size() / 4) << "trees stand above the ground";
}

// Holes of NaN, and of a declared -9999, refuse the file with the number of points over them;
// nothing is written.
TEST_F(NormalizationToolData, HolesInTheDemRefuseTheFileWithTheirPointCount)
{
    const int c0 = 100, c1 = 200, r0 = 100, r1 = 250; // a 100 x 150-cell hole
    const auto inHole = [&](int c, int r) { return c >= c0 && c < c1 && r >= r0 && r < r1; };
    size_t over = 0;
    for (const auto& p : ombrio_test::ReadAllPoints(las))
        over += inHole(int((p.x - grown.gt[0]) / grown.gt[1]), int((p.y - grown.gt[3]) / grown.gt[5]));
    ASSERT_GT(over, 1000u);

    Grid g = grown;
    g.type = GDT_Float32;
    g.hasNoData = false;
    const std::string nan =
        Raster("nan.tif", g, [&](int c, int r) { return inHole(c, r) ? std::nan("") : Ground(c, r); });
    g.hasNoData = true;
    g.noData = -9999;
    const std::string declared = Raster("declared.tif", g, [&](int c, int r) { return inHole(c, r) ? -9999 : Ground(c, r); });
    const std::string why = std::to_string(over) +
                            " points lie over DEM cells without data. Fill the DEM's holes first (for example with "
                            "gdal_fillnodata).";
    for (const std::string& holed : {nan, declared}) {
        SCOPED_TRACE(holed);
        EXPECT_EQ(Normalise(holed), QStringList{NotMatched(why)});
        EXPECT_FALSE(fs::exists(Output()));
    }
}

// The same values on a grid with rotation terms are refused by name; north-up they pass.
TEST_F(NormalizationToolData, ARotatedDemIsRefused)
{
    Grid g = grown;
    g.type = GDT_Float32;
    const std::string northUp = Raster("north.tif", g, [&](int c, int r) { return Ground(c, r); });
    g.gt[2] = g.gt[4] = 0.1;
    const std::string rotated = Raster("rotated.tif", g, [&](int c, int r) { return Ground(c, r); });

    EXPECT_EQ(Normalise(rotated), QStringList{"Read DEM file failed!\n" + Q(rotated) +
                                              " is not north-up: its grid has rotation or shear terms. Make it "
                                              "north-up first (gdalwarp does)."});
    EXPECT_FALSE(fs::exists(Output()));
    EXPECT_TRUE(window.OutputLog()->toPlainText().contains(
        Q(rotated) + " is not north-up: its grid has rotation or shear terms. Make it north-up first (gdalwarp "
                     "does). The tools that read its grid refuse it."))
        << "the project said so when the raster was added";
    EXPECT_EQ(Normalise(northUp), QStringList{"Do you want to add results into the project?"});
}

} // namespace
