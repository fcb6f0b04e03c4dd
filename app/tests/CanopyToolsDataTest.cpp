// The three canopy rasters of a real plot (Megaplot.las) from the menu, cell by cell against
// a recomputation from all the file's points.
#include <gtest/gtest.h>

#include <QAction>

#include <cmath>

#include "CanopyReference.h"
#include "LASIO.h"
#include "MainWindow.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

// Drives the main window's own menu actions on a temporary copy of the sample, so that the rasters
// land beside that copy. The test also loads the same file itself and derives the expected grid
// and cell values from its header extent and points. Each pass runs one action through its dialog,
// finds the output in the window's raster list, reads it back and compares the sizes before it
// indexes any cell.
TEST(CanopyToolsData, MegaplotRastersFromTheMenu)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const QString las = QString::fromStdString(dir.copy(sample));
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(las.toStdString()));
    ASSERT_TRUE(file.ReadData(nullptr));
    const OmbrioIO::PointHeader& h = file.header;

    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({las});
    struct Road {
        QAction* action;
        QString suffix;
        CanopyGrid grid;
    } roads[] = {{w.ui->actionCanpoy_Cover, "_CanopyCover.tif", CanopyGrid::Cover},
                 {w.ui->actionGAP, "_GapFraction.tif", CanopyGrid::GapFraction},
                 {w.ui->actionLAI, "_Lai.tif", CanopyGrid::Lai}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.suffix.toStdString());
        ombrio_test::ToolDialogDriver driver;
        // k is not set here, so the LAI pass relies on the form's default matching the 0.5f given
        // to Expected.
        driver.Pick("comboBox", 0).Set("lineEdit", "5").Set("lineEdit_2", "5").Set("lineEdit_3", "2");
        driver.RunFromMenu(road.action);
        const QString out = QString::fromStdString(dir.file("Megaplot")) + road.suffix;
        ASSERT_TRUE(w.RasterList.contains(out)) << driver.Messages().join(" | ").toStdString();

        const canopy_ref::Raster r = canopy_ref::Read(out.toStdString());
        ASSERT_TRUE(r.ok);
        const int W = canopy_ref::CellsAlong(h.maxX - h.minX, 5), H = canopy_ref::CellsAlong(h.maxY - h.minY, 5);
        ASSERT_EQ(r.width, W);
        ASSERT_EQ(r.height, H);
        const auto expected = canopy_ref::Expected(file.points, h.minX, h.maxY, W, H, 5, 5, 2, 0.5f, road.grid);
        int estimated = 0, wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] != kCanopyNoData) ++estimated;
            // Written as a negated "within tolerance" so that a NaN cell counts as wrong too;
            // after five mismatches the rest are counted but not printed.
            if (!(std::abs(r.values[i] - expected[i]) <= 1e-4f) && ++wrong <= 5)
                ADD_FAILURE() << "cell " << i << ": " << r.values[i] << " expected " << expected[i];
        }
        // If no cell had an estimate, two rasters of pure no-data would agree and the loop would
        // prove nothing.
        EXPECT_GT(estimated, 0);
    }
}

} // namespace
