// The tile dialog from its menu entry on generated LAS files: its checks, the tile grid and
// names, every point in exactly one tile of its own cell, and the folder it writes into.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <map>

#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "LasTile.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// A w x h field every 25 m from (x0, y0), the far edges included; gps time numbers the points.
std::vector<PointCloud> Field(double x0, double y0, double w, double h)
{
    // The inner loop runs over y, so points are numbered northwards up each column; both loops
    // include their end. Field(x0, y0, 100, 100) gives 5 x 5 = 25 points, and 1200 x 700 gives 49
    // x 29 = 1421.
    std::vector<PointCloud> pts;
    for (double x = 0; x <= w; x += 25)
        for (double y = 0; y <= h; y += 25) {
            PointCloud p = ombrio_test::LasPoint(x0 + x, y0 + y, 50 + 0.01 * x);
            // The size before the push is the index of the point, so numbers start at 0 and do not
            // repeat within a field; the cell test identifies points by them.
            p.gpsTime = double(pts.size());
            pts.push_back(p);
        }
    return pts;
}

class TileTool : public ombrio_test::ProjectFixture {
protected:
};

TEST_F(TileTool, ChecksInTheirOrder)
{
    // The order of the two Make calls fixes the combo box indices that the cases pick: 0 is
    // plot.las, 1 the name ending in a non-ASCII letter.
    Make("plot.las", Field(1000, 2000, 1200, 700));
    Make(u8"plot\u00e8.las", Field(1000, 2000, 100, 100));
    // The folder has to exist, or its case would be refused for being missing and say nothing
    // about the non-ASCII name.
    fs::create_directories(dir.file(u8"caf\u00e9"));
    const QString folder = Path("");
    const QString invalid = "Output Path is invalid! Please reset!";
    struct Case {
        const char* name;
        int pick; // -1: none
        // A null string leaves the field alone while "" types an empty one, so {} and "" in the
        // rows below are different inputs.
        QString width, height, output; // null: as the dialog has it
        QString message;
        QString widthAfter, heightAfter, outputAfter;
    } cases[] = {
        {"no input", -1, {}, {}, {}, "Please add LAS File!", "500.0", "500.0", ""},
        {"width 0, the height not looked at", 0, "0", "", {},
         "Width is invalid!\nIt must be greater than 0.\nRestore to default value.", "500.0", "", folder},
        {"width empty", 0, "", {}, {}, "Width is empty! Please set!", "", "500.0", folder},
        {"height a lone point", 0, {}, ".", {},
         "Height is invalid!\nIt must be greater than 0.\nRestore to default value.", "500.0", "500.0", folder},
        {"height empty", 0, {}, "", {}, "Height is empty! Please set!", "500.0", "", folder},
        {"output empty", 0, {}, {}, "", "Output Path is empty! Please set!", "500.0", "500.0", ""},
        {"output relative", 0, {}, {}, "tiles/", invalid, "500.0", "500.0", ""},
        {"output folder missing", 0, {}, {}, Path("none/"), invalid, "500.0", "500.0", ""},
        {"a non-ASCII folder", 0, {}, {}, Path(u8"caf\u00e9/"), invalid, "500.0", "500.0", Path(u8"caf\u00e9/")},
        {"a non-ASCII last letter of the input's name", 1, {}, {}, {}, invalid, "500.0", "500.0", folder},
        {"more than a million tiles", 0, "1", "0.5", {},
         "Width and Height are too small for the extent of the LAS file:\nthere would be more than a million "
         "tiles.\nPlease reset!",
         "1", "0.5", folder},
    };
    // Each row is refused by one check, and the message expected shows which comes first. In the
    // second row both fields are bad, yet only the width is reported and the height stays empty.
    // In the last row 1200 / 1 columns by 700 / 0.5 rows is about 1.68 million tiles.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        QString current, opened, width, height, output;
        // This step is queued ahead of the picks and edits, so it reads the dialog as it opened;
        // after a pick the output field would already hold the input's folder.
        driver.Do([&](QDialog* d) {
            opened = d->findChild<QLineEdit*>("textEdit")->text();
            current = d->findChild<QComboBox*>("comboBox")->currentText();
        });
        if (c.pick >= 0) driver.Pick("comboBox", c.pick);
        // The test is isNull rather than isEmpty, because an empty text is one of the inputs to
        // try.
        if (!c.width.isNull()) driver.Set("WidthLine", c.width);
        if (!c.height.isNull()) driver.Set("HeightLine", c.height);
        if (!c.output.isNull()) driver.Set("textEdit", c.output);
        driver.Capture("WidthLine", &width).Capture("HeightLine", &height).Capture("textEdit", &output);
        driver.RunFromMenu(window.ui->actionTile);
        EXPECT_EQ(current, "") << "no current input at first";
        EXPECT_EQ(opened, "");
        // Comparing the whole list also proves that a refused run shows one message and does not
        // go on to the next check.
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(driver.Titles(), QStringList{"LasTile"});
        EXPECT_EQ(width, c.widthAfter);
        EXPECT_EQ(height, c.heightAfter);
        EXPECT_EQ(output, c.outputAfter);
        EXPECT_EQ(driver.Sightings("LasTile"), 2) << "the dialog stays open";
    }
    EXPECT_EQ(window.LasList.size(), 2) << "nothing written, nothing added";
}

// Cells are numbered column by column from the minimum X, rows from the minimum Y; a cell
// without points gives no file; the last column holds the points on the maximum X alone.
TEST_F(TileTool, EveryPointInTheTileOfItsCell)
{
    struct Case {
        const char* name;
        double w, h;
        bool hole;                 // no points west of x + 500 and north of y + 500
        // Cells count up the rows first. 1200 x 700 gives 3 columns of 2 rows, so cell 1 is column
        // 0, row 1: the one the hole empties.
        std::vector<size_t> cells; // the files expected, in cell order
    } cases[] = {
        {"1200 x 700 m in 500 m tiles", 1200, 700, false, {0, 1, 2, 3, 4, 5}},
        {"a cell without points gives no file", 1200, 700, true, {0, 2, 3, 4, 5}},
        {"exactly 1000 m wide: a third column for the maximum X", 1000, 300, false, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps tiles of the case before out of the file count and
        // avoids the replace question.
        ombrio_test::TempDir local;
        auto pts = Field(1000, 2000, c.w, c.h);
        // The points left keep their gps numbers, which then have gaps; the checks below therefore
        // compare counts and do not expect a run of numbers.
        if (c.hole)
            pts.erase(std::remove_if(pts.begin(), pts.end(),
                                     [](const PointCloud& p) { return p.x < 1500 && p.y >= 2500; }),
                      pts.end());
        const std::string in = local.file("plot.las");
        ASSERT_TRUE(ombrio_test::WriteLasFile(in, pts));
        window.AddFiles({Q(in)});
        // The project is shared by the cases and keeps growing, so only the entries after this
        // mark are this run's tiles.
        const int before = window.LasList.size();
        fs::create_directories(local.file("tiles"));
        ToolDialogDriver driver;
        // The input just added is the last entry. The path ends in a slash because the tool would
        // otherwise write into the parent folder.
        driver.Pick("comboBox", window.LasList.size() - 1).Set("textEdit", Q(local.file("tiles/")));
        driver.RunFromMenu(window.ui->actionTile);
        ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});

        QStringList names;
        for (size_t cell : c.cells) names << Q(local.file("tiles/plot_" + std::to_string(cell) + ".las"));
        EXPECT_EQ(window.LasList.mid(before), names) << "the tiles, in cell order";
        size_t files = 0;
        // The list check above covers what the project was told; counting on disk also finds a
        // tile that was written but not reported.
        for (const auto& e : fs::directory_iterator(local.file("tiles"))) files += e.path().extension() == ".las";
        EXPECT_EQ(files, c.cells.size());

        const int rows = int(c.h / 500) + 1;
        std::map<double, int> seen;
        for (size_t cell : c.cells) {
            const std::string tile = local.file("tiles/plot_" + std::to_string(cell) + ".las");
            // With 2 rows, cell 5 is column 5 / 2 = 2 and row 5 % 2 = 1.
            const int col = int(cell) / rows, row = int(cell) % rows;
            const auto tilePts = ReadAllPoints(tile);
            ASSERT_FALSE(tilePts.empty());
            OmbrioIO::CLASIO las;
            ASSERT_TRUE(las.LoadFile(tile));
            EXPECT_EQ(las.header.pointRecordsCount, tilePts.size());
            for (const PointCloud& p : tilePts) {
                // A point on a border belongs to the cell that starts there: x = 1500 gives column
                // 1, and x = 2000 in the 1000 m case gives column 2.
                EXPECT_EQ(std::min(int((p.x - 1000) / 500), int(c.w / 500)), col) << p.x;
                EXPECT_EQ(std::min(int((p.y - 2000) / 500), rows - 1), row) << p.y;
                EXPECT_TRUE(p.x >= las.header.minX && p.x <= las.header.maxX && p.y >= las.header.minY &&
                            p.y <= las.header.maxY);
                ++seen[p.gpsTime];
            }
        }
        // The size shows that no point was lost, as a lost one has no entry at all; the counts
        // below show that none was written twice.
        EXPECT_EQ(seen.size(), pts.size());
        for (const auto& [gps, n] : seen) EXPECT_EQ(n, 1) << "point " << gps;
    }
}

TEST_F(TileTool, AFolderTypedWithoutSlashTilesIntoItsParent)
{
    Make("in/plot.las", Field(1000, 2000, 100, 100));
    // The folder exists, so it is the missing slash and not the state of the disk that sends the
    // tile to the parent.
    fs::create_directories(dir.file("out/tiles"));
    ToolDialogDriver driver;
    QString after;
    driver.Pick("comboBox", 0).Set("textEdit", Path("out/tiles")).Capture("textEdit", &after);
    driver.RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(after, Path("out/"));
    EXPECT_TRUE(fs::exists(dir.file("out/plot_0.las")));
    EXPECT_TRUE(fs::is_empty(dir.file("out/tiles")));
}

// A file without points gives no tile: the tool says so and offers nothing.
TEST_F(TileTool, AnInputWithoutPointsWritesNothingAndOffersNothing)
{
    Make("empty.las", {});
    fs::create_directories(dir.file("tiles"));
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Set("textEdit", Path("tiles/")).RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(driver.Messages(), QStringList{"no points to write"});
    EXPECT_EQ(driver.Titles(), QStringList{"LasTile"});
    EXPECT_EQ(driver.Sightings("LasTile"), 2) << "the dialog stays open";
    EXPECT_EQ(window.LasList.size(), 1);
    EXPECT_TRUE(fs::is_empty(dir.file("tiles")));
}

TEST_F(TileTool, TilesOfAnEarlierRunAreReplacedOnlyWhenConfirmed)
{
    // The sizes tell the files apart: the earlier tile has 2 x 2 = 4 points, the new one all 25.
    const auto pts = Field(1000, 2000, 100, 100);
    Make("plot.las", pts);
    fs::create_directories(dir.file("tiles"));
    const std::string earlier = dir.file("tiles/plot_0.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(earlier, Field(1000, 2000, 25, 25)));
    // No has to come first: it must find the 4-point tile still in place, which the Yes round then
    // overwrites.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("textEdit", Path("tiles/")).Answer(answer);
        driver.RunFromMenu(window.ui->actionTile);
        EXPECT_TRUE(driver.Messages().first().contains("already exists")) << driver.Messages().first().toStdString();
        EXPECT_EQ(ReadAllPoints(earlier).size(), answer == QMessageBox::No ? 4u : pts.size());
    }
}

} // namespace

namespace {

// A cancel ends the run without a message and leaves the dialog open; nothing is offered.
TEST_F(TileTool, ACancelledRunEndsQuietly)
{
    Make("plot.las", Field(1000, 2000, 1200, 700));
    ToolDialogDriver driver;
    // The start value is neither Rejected (0) nor Accepted (1), so a finished signal that never
    // came would fail the check below.
    int result = -1;
    driver.Do([&](QDialog* d) { QObject::connect(d, &QDialog::finished, [&](int r) { result = r; }); });
    driver.Pick("comboBox", 0).CancelProgress().RunFromMenu(window.ui->actionTile);
    EXPECT_EQ(driver.Messages(), QStringList{});
    EXPECT_EQ(result, QDialog::Rejected) << "not accepted: the dialog stayed open";
    EXPECT_EQ(window.LasList.size(), 1);
}

} // namespace
