// Both segmentation tools from the menu on real files: Megaplot.las into a tree table that
// then colours the plot by tree, kootenayCHM.tif into its tree table; ogrinfo reads both.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>

#include <cmath>
#include <filesystem>
#include <string>

#include "CsvTable.h"
#include "LASIO.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "Overlap.h"
#include "RasterFixture.h"
#include "ScenceControl.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"
#include "ui_Overlap.h"

namespace {

namespace fs = std::filesystem;

// Runs two tools through their real menu actions and checks the CSV tables they leave beside a
// temporary copy of the input. Each test copies a sample, adds the copy to a fresh project, queues
// the dialog's answers and only then triggers the action. The table read back becomes the
// reference for later checks: tree colours are recomputed point by point from its rows, and raster
// tops are looked up in the cells under them. A shell call to ogrinfo gives a second count of the
// rows, independent of the CSV reader.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The feature count ogrinfo reports for a table, -1 when it cannot read it.
long OgrFeatureCount(const std::string& path)
{
    // Standard error is merged into the output, so a failed open yields text without the count,
    // and the caller's comparison with the row count then fails on -1.
    const std::string out = ombrio_test::RunCommand("ogrinfo -ro -so -al '" + path + "' 2>&1");
    const size_t at = out.find("Feature Count: ");
    // The label is 15 characters long, and stol stops at the first non-digit, so the lines that
    // follow don't matter.
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 15));
}

TEST(SegmentationToolsData, MegaplotSegmentedFromTheMenuThenColouredByTree)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const std::string las = dir.copy(sample);
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({Q(las)});
    ASSERT_EQ(w.LasList.size(), 1);

    ombrio_test::ToolDialogDriver driver;
    driver.Pick("comboBox", 0);
    driver.RunFromMenu(w.ui->actionPoint_Cloud_Segmentation_2);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string table = dir.file("Megaplot_PCS.csv");
    EXPECT_TRUE(w.TableList.contains(Q(table))) << w.TableList.join(",").toStdString();

    const ombrio_test::CsvTable trees = ombrio_test::ReadCsvTable(table);
    EXPECT_EQ(trees.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume");
    ASSERT_GT(trees.rows.size(), 20u);
    EXPECT_EQ(OgrFeatureCount(table), long(trees.rows.size()));

    // The plot shown again, then its tree colours: every point in the colour of its nearest top.
    w.Scene->LoadLasFile(Q(las));
    ASSERT_NE(w.Scene->PointLayer, nullptr);
    {
        ombrio_test::ModalResponder responder;
        w.isIDClick();
        EXPECT_TRUE(responder.seen.isEmpty()) << "the table beside the file is found";
    }
    EXPECT_EQ(w.Scene->ColourMode, 5);
    const auto& points = w.Scene->PointLayer->points;
    // The loop below indexes both arrays with the same i, so a difference in size has to end the
    // test here.
    ASSERT_EQ(w.Scene->TreeColours.size(), points.size());
    size_t right = 0, ground = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Rgb& got = w.Scene->TreeColours[i];
        Rgb want;
        // The mask drops the top two bits of the byte: 0x82 and 0x42 both count as class 2, which
        // is ground in LAS. A ground point expects a default-constructed colour, not a tree's.
        if ((points[i].classification & 0x3F) == 2) {
            ++ground;
        } else {
            size_t best = 0;
            double bestD = INFINITY;
            for (size_t t = 0; t < trees.rows.size(); ++t) {
                const double d = std::hypot(points[i].x - trees.rows[t][0], points[i].y - trees.rows[t][1]);
                // The strict comparison leaves a tie with the earlier row.
                if (d < bestD) {
                    bestD = d;
                    best = t;
                }
            }
            // Ten colours repeat over the rows: rows 3 and 13 share colour 3, so a mix-up between
            // those two would go unnoticed.
            want = w.Scene->RampColours[best % 10];
        }
        right += got.red == want.red && got.green == want.green && got.blue == want.blue;
    }
    EXPECT_EQ(ground, 7389u);
    // At most 5 points in 1000 may differ. The cast matters: integer division would give 0 unless
    // every point matched.
    EXPECT_GE(double(right) / points.size(), 0.995);
}

TEST(SegmentationToolsData, KootenayChmSegmentedFromTheMenu)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/kootenayCHM.tif");
    ombrio_test::TempDir dir;
    const std::string chm = dir.copy(sample);
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({Q(chm)});
    ASSERT_EQ(w.RasterList.size(), 1);

    ombrio_test::ToolDialogDriver driver;
    driver.Pick("comboBox", 0);
    driver.RunFromMenu(w.ui->actionCrownRaster_2);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string table = dir.file("kootenayCHM_OutPut.csv");
    EXPECT_TRUE(w.TableList.contains(Q(table))) << w.TableList.join(",").toStdString();

    // Only the table is left beside the raster.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "kootenayCHM.tif" || name == "kootenayCHM_OutPut.csv" || name == "kootenayCHM.tif.aux.xml")
            << name;
    }

    const ombrio_test::CsvTable trees = ombrio_test::ReadCsvTable(table);
    EXPECT_EQ(trees.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea");
    ASSERT_GT(trees.rows.size(), 50u);
    EXPECT_EQ(OgrFeatureCount(table), long(trees.rows.size()));

    // The overlap from its menu entry: the raster with the tops on it.
    {
        ombrio_test::ModalResponder responder;
        // Queued before the trigger, since the handler must be waiting when the window opens. A
        // failed ASSERT leaves just this lambda, not the test.
        responder.push([](QWidget* window) {
            auto* o = qobject_cast<Overlap*>(window);
            ASSERT_NE(o, nullptr) << window->metaObject()->className();
            o->ui->comboBoxchm->setCurrentIndex(0);
            o->ui->comboBoxcsv->setCurrentIndex(0);
            o->on_OkBtn_clicked();
        });
        w.ui->actionOverlap->trigger();
        // Exactly one window: a warning after OK would make it two.
        ASSERT_EQ(responder.seen.size(), 1) << responder.seen.last().text.toStdString();
    }
    EXPECT_EQ(w.Scene->DisplayMode, 4);
    EXPECT_EQ(w.Scene->TableRows.size(), trees.rows.size());
    EXPECT_NE(w.Scene->RasterCells, nullptr);

    // Every top lies on the canopy, at about the raster's height there.
    const raster_fixture::Raster r = raster_fixture::Read(chm);
    ASSERT_TRUE(r.ok);
    for (const auto& row : trees.rows) {
        ASSERT_GE(row.size(), 3u);
        // Inverts the geotransform, taking its rotation terms as zero. With origin y 2030 and row
        // height -1, y 2024.5 gives 5.5, so row 5. floor turns -0.4 into -1, which the range check
        // rejects; a plain cast would give 0.
        const int c = static_cast<int>(std::floor((row[0] - r.gt[0]) / r.gt[1]));
        const int l = static_cast<int>(std::floor((row[1] - r.gt[3]) / r.gt[5]));
        ASSERT_TRUE(c >= 0 && c < r.width && l >= 0 && l < r.height) << row[0] << "," << row[1];
        EXPECT_NEAR(r.at(c, l), row[2], 0.6) << row[0] << "," << row[1];
    }
}

} // namespace
