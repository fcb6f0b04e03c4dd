// The DEM and DSM road from the menu on a real terrain file (Topography.las), and on a real
// plot merged with a copy of it labelled in another coordinate system.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "LASIO.h"
#include "LasFileContents.h"
#include "MainWindow.h"
#include "ScenceControl.h"
#include "SurfaceRoad.h"
#include "TestData.h"
#include "ui_CDEM.h"
#include "ui_CDSM.h"
#include "ui_MainWindow.h"

namespace {

TEST(SurfaceToolsData, TopographyDemAndDsmFromTheMenu)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Topography.las");
    ombrio_test::TempDir dir;
    const QString las = QString::fromStdString(dir.copy(sample));
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(las.toStdString()));
    const OmbrioIO::PointHeader& h = file.header;

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({las});
    struct Road {
        QAction* action;
        const char* cell;
        int method;
        QString suffix;
    } roads[] = {{w.ui->actionDEM, "1.0", 0, "_GenerateDEM.tif"}, {w.ui->actionDSM, "2.0", 1, "_GenerateDSM.tif"}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.suffix.toStdString());
        surface_road::RunFromMenu(road.action, road.cell, road.method);
        const QString out = QString::fromStdString(dir.file("Topography")) + road.suffix;
        ASSERT_TRUE(w.RasterList.contains(out));
        const double cell = QString(road.cell).toDouble();
        const std::string size = "\"size\":[" + std::to_string(int(std::ceil((h.maxX - h.minX) / cell))) + "," +
                                 std::to_string(int(std::ceil((h.maxY - h.minY) / cell))) + "]";
        const std::string info = surface_road::Compact(surface_road::Run("gdalinfo -json '" + out.toStdString() + "'"));
        EXPECT_NE(info.find(size), std::string::npos) << info.substr(0, 300);
        EXPECT_NE(info.find("\"type\":\"Float64\""), std::string::npos);

        // The lake holds no ground point: its cells are declared no data, so the statistics
        // see only the terrain, at 789 m and above; the raster lies in the file's EPSG 2949.
        const std::string stats = surface_road::Run("gdalinfo -stats '" + out.toStdString() + "' 2>&1");
        EXPECT_NE(stats.find("NoData Value=-9999"), std::string::npos) << stats;
        EXPECT_NE(stats.find("Coordinate System is:\nPROJCRS[\"NAD83(CSRS) / MTM zone 7\""), std::string::npos)
            << stats.substr(0, 600);
        EXPECT_NE(stats.find("ID[\"EPSG\",2949]]"), std::string::npos);
        const size_t at = stats.find("STATISTICS_MINIMUM=");
        ASSERT_NE(at, std::string::npos) << stats;
        EXPECT_GT(std::stod(stats.substr(at + 19)), 700.0);
    }
}

// Megaplot.las (NAD83 / UTM zone 17N) and its points written by another writer labelled BC Albers
// cannot make one raster: both roads refuse them, naming both files and systems, before any work.
TEST(SurfaceToolsData, MegaplotWithARelabelledCopyIsRefused)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const QString las = QString::fromStdString(dir.copy(sample));
    const std::string copy = dir.file("Megaplot_albers.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(copy, ombrio_test::ReadAllPoints(las.toStdString()),
                                          ombrio_test::LasLayout().Offset(684000, 5017000).Scale(0.01).ProjectedKey(3005)));

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({las, QString::fromStdString(copy)});
    ASSERT_EQ(w.LasList.size(), 2);
    const QString refusal = las + " is in \"NAD83 / UTM zone 17N\" and " + QString::fromStdString(copy) +
                            " in \"NAD83 / BC Albers\": files in different coordinate systems cannot make one raster.";
    for (QAction* road : {w.ui->actionDSM, w.ui->actionDEM}) {
        SCOPED_TRACE(road->text().toStdString());
        EXPECT_EQ(surface_road::RunFromMenu(road, "2.0", 0), QStringList{refusal});
        EXPECT_EQ(w.RasterList.size(), 0);
    }
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().extension() == ".tif";
    EXPECT_EQ(files, 0u) << "no raster written";
}

} // namespace
