// The overlap display's reading offscreen: the chooser run over the project lists, the tree
// table's chosen columns, the canopy raster and its refusals, and the common origin.
#include "ModalResponder.h"
#include "Overlap.h"
#include "RasterFixture.h"
#include "RasterIO.h"
#include "ScenceControl.h"
#include "TestData.h"
#include "TreeFixtures.h"
#include "ui_Overlap.h"

#include <QComboBox>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Binary mode writes each \n as a single byte on every platform. The temporary stream is destroyed
// at the end of the statement, so the file is flushed and closed before a test hands its path on.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Chooses raster `chm` and table `csv` (-1: none) with the preselected columns, or columns
// `x` and `y` when given, and presses OK.
ModalResponder::Handler Choose(int chm, int csv, int x = -1, int y = -1)
{
    // Captures by value, because the handler runs later, when the chooser is open and Choose has
    // already returned.
    return [=](QWidget* w) {
        auto* o = qobject_cast<Overlap*>(w);
        // A failed ASSERT returns from this lambda only, so the later steps never touch a null
        // pointer; the test body itself carries on.
        ASSERT_NE(o, nullptr) << w->metaObject()->className();
        o->ui->comboBoxchm->setCurrentIndex(chm);
        o->ui->comboBoxcsv->setCurrentIndex(csv);
        // The columns come after the table, so that they override the preselected ones. An index
        // of -1 leaves the preselection alone, which also means this helper cannot express "no
        // column".
        if (x >= 0) o->ui->comboBox_X->setCurrentIndex(x);
        if (y >= 0) o->ui->comboBox_Y->setCurrentIndex(y);
        o->on_OkBtn_clicked();
    };
}

// Gives each test its own folder, scene and recorder. Members are destroyed in reverse order, so
// the folder outlives the scene that holds paths into it.
class OverlapDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree_fixture::WriteChm(dir.file("chm.tif"), tree_fixture::ThreeTrees()));
        std::string t = "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea\n";
        // std::to_string writes six decimals, so 500025 becomes 500025.000000 and reads back
        // exactly. The rows follow the order of ThreeTrees(), which the index checks on TableRows
        // rely on.
        for (const auto& top : tree_fixture::ThreeTrees())
            t += std::to_string(top.x) + "," + std::to_string(top.y) + ",20,5,20\n";
        WriteText(dir.file("trees.csv"), t);
        // Chooser indexes are positions in these two lists: 0 is chm.tif here and trees.csv in the
        // next. Tests that append files count on from 1.
        scene.OverlapRasters = QStringList{Q(dir.file("chm.tif"))};
        scene.OverlapTables = QStringList{Q(dir.file("trees.csv"))};
    }
    // Runs the overlap with the chooser driven by `choice`; the message boxes that follow are
    // recorded after the chooser.
    void Run(ModalResponder::Handler choice)
    {
        // Queued before the call, since ShowOverlap opens the chooser and the handler has to be
        // waiting for it.
        responder.push(std::move(choice));
        scene.ShowOverlap();
    }
    // Filters by class name, which leaves out the chooser itself. It covers everything seen so
    // far, so a test with several runs clears responder.seen to look at one of them.
    QStringList Messages() const
    {
        QStringList m;
        for (const auto& s : responder.seen)
            if (s.className == "QMessageBox") m << s.title + " / " + s.text;
        return m;
    }

    ombrio_test::TempDir dir;
    ScenceControl scene;
    ModalResponder responder;
};

TEST_F(OverlapDisplay, TopsAndRasterShareTheRasterOrigin)
{
    scene.TableCentreX = 123; // left by an earlier table layer
    Run(Choose(0, 0));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("; ").toStdString();
    ASSERT_EQ(scene.DisplayMode, 4);
    ASSERT_NE(scene.RasterLayer, nullptr);
    ASSERT_NE(scene.RasterCells, nullptr);
    EXPECT_EQ(scene.RasterWidth, 80);
    // 80 x 80 cells of 0.5 m from (500000, 5200040): centre (500020, 5200020).
    EXPECT_FLOAT_EQ(scene.RasterCentreX, 500020.0f);
    // Exact in a float: between 2^22 and 2^23 neighbouring floats are 0.5 apart, so 5200020 is
    // stored without rounding.
    EXPECT_FLOAT_EQ(scene.RasterCentreY, 5200020.0f);
    // Compared exactly, not approximately: both layers must be drawn about the same origin, and
    // the stale 123 must be gone.
    EXPECT_EQ(scene.TableCentreX, scene.RasterCentreX);
    EXPECT_EQ(scene.TableCentreY, scene.RasterCentreY);
    ASSERT_EQ(scene.TableRows.size(), 3u);
    // Rows keep full map coordinates in double precision; the common origin is not subtracted from
    // them.
    EXPECT_DOUBLE_EQ(scene.TableRows[1].X, 500025);
    EXPECT_DOUBLE_EQ(scene.TableRows[1].Y, 5200012);
    // The table has a CrownDiameter of 5 in every row, yet the overlap reads positions only and
    // leaves the diameter at 0.
    EXPECT_EQ(scene.TableRows[1].Diameter, 0.0f);
    // The scale fits the tops: 15 m across, 18 m high.
    EXPECT_FLOAT_EQ(scene.ScaleRate, 900.0f / 18.0f);
    EXPECT_EQ(scene.TableKind, 0);
}

TEST_F(OverlapDisplay, ChosenColumnsAndAHeaderOnlyTable)
{
    // X and Y stand in the opposite order behind an id, so columns taken by position would give
    // wrong coordinates. With X = column 2 and Y = column 1, the first row reads as (500010,
    // 5200010).
    WriteText(dir.file("swapped.csv"), "id,Y,X\n1,5200010,500010\n2,5200028,500015\n");
    WriteText(dir.file("empty.csv"), "TreeLocationX,TreeLocationY,TreeHeight\n");
    scene.OverlapTables << Q(dir.file("swapped.csv")) << Q(dir.file("empty.csv"));

    Run(Choose(0, 1, 2, 1));
    ASSERT_EQ(scene.DisplayMode, 4);
    ASSERT_EQ(scene.TableRows.size(), 2u);
    EXPECT_DOUBLE_EQ(scene.TableRows[0].X, 500010);
    EXPECT_DOUBLE_EQ(scene.TableRows[1].Y, 5200028);

    // Without rows the scale comes from the raster, 40 m square.
    scene.DisplayMode = 0;
    // Mode 0 was set just before, so finding 4 afterwards shows that this second run completed and
    // is not a leftover of the first.
    Run(Choose(0, 2));
    EXPECT_EQ(scene.DisplayMode, 4);
    // The two rows of the previous run must be dropped, not kept when the new table brings none.
    EXPECT_TRUE(scene.TableRows.empty());
    // 1000 / 40 = 25. The numerator differs from the 900 used when the tops set the scale.
    EXPECT_FLOAT_EQ(scene.ScaleRate, 1000.0f / 40.0f);
}

TEST_F(OverlapDisplay, WhatLeavesTheDisplayAsItWas)
{
    // The second data row has two fields under a header of three.
    WriteText(dir.file("short.csv"), "TreeLocationX,TreeLocationY,H\n500010,5200010,5\n500011,5200011\n");
    // The second data row stops after three fields, so the chosen columns 3 and 4 do not exist in
    // it.
    WriteText(dir.file("narrow.csv"), "a,b,c,TreeLocationX,TreeLocationY\n1,2,3,500010,5200010\n1,2,3\n");
    WriteText(dir.file("two.csv"), "TreeLocationX,TreeLocationY\n500010,5200010\n");
    WriteText(dir.file("notraster.tif"), "not a raster");
    ASSERT_TRUE(raster_fixture::Write(dir.file("rgb.tif"), [] {
        raster_fixture::Grid g;
        g.width = g.height = 4;
        g.bands = 3;
        return g;
    }(), [](int, int, int) { return 1.0; }));
    {
        GDALAllRegister();
        // SPARSE_OK lets the driver leave out blocks that were never written, so the big raster
        // costs little disk space. 2001 x 2000 is 4,002,000 pixels, one column over the 4,000,000
        // limit.
        char** options = CSLSetNameValue(nullptr, "SPARSE_OK", "TRUE");
        GDALDataset* big = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            dir.file("big.tif").c_str(), 2001, 2000, 1, GDT_Float32, options);
        CSLDestroy(options);
        ASSERT_NE(big, nullptr);
        // Closing writes the header out; until then the file may be incomplete for whoever opens
        // it next.
        GDALClose(big);
    }
    raster_fixture::Grid turned;
    turned.width = turned.height = 4;
    // gt[2] makes x depend on the row, so any value other than 0 means the grid is not north-up.
    turned.gt[2] = 0.3;
    ASSERT_TRUE(raster_fixture::Write(dir.file("turned.tif"), turned, [](int, int, int) { return 1.0; }));
    const QString tables[] = {Q(dir.file("trees.csv")), Q(dir.file("short.csv")), Q(dir.file("narrow.csv")),
                              Q(dir.file("two.csv"))};
    scene.OverlapTables = QStringList(std::begin(tables), std::end(tables));
    // With chm.tif at 0, the raster indexes are 1 not a raster, 2 three bands, 3 too big and 4
    // turned. The cases below depend on this order.
    scene.OverlapRasters << Q(dir.file("notraster.tif")) << Q(dir.file("rgb.tif")) << Q(dir.file("big.tif"))
                         << Q(dir.file("turned.tif"));

    // An empty message means that the run must end without any message box.
    const struct Case {
        const char* name;
        int tableKind;
        ModalResponder::Handler choice; // null: the chooser is cancelled
        QString message;
    } cases[] = {
        {"cancelled", 0, nullptr, ""},
        {"after a circle table", 1, Choose(0, 0), "Segmentation Overlap Tool / Please select point type!"},
        {"no table chosen", 0, Choose(0, -1), ""},
        {"a short row", 0, Choose(0, 1), ""},
        {"a row without the chosen columns", 0, Choose(0, 2, 3, 4), ""},
        {"a header of two fields", 0, Choose(0, 3), ""},
        {"no raster chosen", 0, Choose(-1, 0), ""},
        {"not a raster", 0, Choose(1, 0), "Warning / Read  Raster data  Failed!"},
        {"three bands", 0, Choose(2, 0), "Open Raster File / This Version only Support one band of Raster File !"},
        {"over 4,000,000 pixels", 0, Choose(3, 0),
         "Add Raster File / Cannot open file! This version does not support Raster file larger than 2000*2000 "
         "pixels."},
        {"a grid with rotation terms", 0, Choose(4, 0),
         "Segmentation Overlap Tool / " + Q(dir.file("turned.tif")) +
             " is not north-up: its grid has rotation or shear terms. Make it north-up first (gdalwarp does)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        responder.seen.clear();
        // Mode 1 and scale 7 are markers that a successful run would replace, with mode 4 for one,
        // so finding them again proves the display was left alone.
        scene.DisplayMode = 1;
        scene.TableKind = c.tableKind;
        scene.ScaleRate = 7;
        if (c.choice) {
            Run(c.choice);
        } else {
            scene.ShowOverlap();
        }
        // Compares the whole list, so a second box after the expected one also fails the case.
        EXPECT_EQ(Messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(scene.DisplayMode, 1);
        EXPECT_EQ(scene.ScaleRate, 7.0f);
        // Picks out the cases where the raster itself was refused. The point type message shares
        // its title with the north-up one, hence the search for the words instead of the title.
        if (c.message.startsWith("Warning") || c.message.startsWith("Add") || c.message.startsWith("Open") ||
            c.message.contains("north-up")) {
            EXPECT_EQ(scene.RasterLayer, nullptr) << "a refused raster leaves the layer empty";
        }
    }
}

} // namespace
