// The overlap display drawn for real (Xvfb + Mesa): canopy greys with no-data black, a
// constant raster, an empty table, tree tops in red on their crowns, and a screenshot of a
// real canopy height model with the trees its segmentation found.
#include "ChmSegment.h"
#include "DrawnScene.h"
#include "GLWidget.h"
#include "ModalResponder.h"
#include "Overlap.h"
#include "RasterFixture.h"
#include "RecordingProgress.h"
#include "ScenceControl.h"
#include "TestData.h"
#include "TreeFixtures.h"
#include "ui_Overlap.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The scene's view with the overlap of a raster and a table chosen in the overlap dialog.
struct Drawn : gl_fixture::DrawnScene {
    // The overlap of the first raster and the first table of the lists given.
    void Overlay(const std::string& raster, const std::string& table)
    {
        scene->OverlapRasters = QStringList{Q(raster)};
        scene->OverlapTables = QStringList{Q(table)};
        responder.push([](QWidget* w) {
            auto* o = qobject_cast<Overlap*>(w);
            ASSERT_NE(o, nullptr);
            o->ui->comboBoxchm->setCurrentIndex(0);
            o->ui->comboBoxcsv->setCurrentIndex(0);
            o->on_OkBtn_clicked();
        });
        scene->ShowOverlap();
    }
};

using gl_fixture::ScreenshotDir;
using gl_fixture::WindowOf;

QColor GlPixel(const QImage& image, QPoint p) { return QColor(image.pixel(p.x(), image.height() - 1 - p.y())); }

bool IsRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// A 20 x 20 raster of 10 m cells from (1000, 2000) with a ramp of values, a few no-data cells
// among them, and a table of two tops at its far corners so the scale fits the raster.
struct GreyFixture {
    static constexpr int kSide = 20;
    std::string raster, table;
    static double Value(int col, int row)
    {
        if (row == 5 && col == 3) return -1e7;
        if (row == 5 && col == 4) return 1e7;
        if (row == 5 && col == 5) return 3e7;
        if (row == 5 && col == 6) return -9999; // declared
        if (row == 5 && col == 7) return std::numeric_limits<double>::quiet_NaN();
        return row * kSide + col;
    }
    explicit GreyFixture(const ombrio_test::TempDir& dir)
    {
        raster_fixture::Grid g;
        g.width = g.height = kSide;
        g.gt[0] = 1000;
        g.gt[1] = 10;
        g.gt[3] = 2000;
        g.gt[5] = -10;
        g.hasNoData = true;
        g.noData = -9999;
        raster = dir.file("grey.tif");
        raster_fixture::Write(raster, g, [](int, int c, int r) { return Value(c, r); });
        table = dir.file("tops.csv");
        WriteText(table, "TreeLocationX,TreeLocationY,TreeHeight\n1000,2000,1\n1200,1800,1\n");
    }
    // Centre of cell (row, col) relative to the raster centre (1100, 1900).
    static std::pair<double, double> Centre(int row, int col) { return {10 * col + 5 - 100, 100 - 10 * row - 5}; }
};

TEST(OverlapDisplayDraw, GreysWithNoDataBlack)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    GreyFixture f(dir);
    d.Overlay(f.raster, f.table);
    ASSERT_EQ(d.scene->DisplayMode, 4);
    ASSERT_FLOAT_EQ(d.scene->ScaleRate, 5.0f);
    const QImage image = d.grab();
    const float low = d.scene->RasterLow, high = d.scene->RasterHigh;
    ASSERT_LT(low, high);
    for (int row : {0, 5, 9, 18})
        for (int col = 0; col < GreyFixture::kSide - 1; ++col) {
            const double v = GreyFixture::Value(col, row);
            int grey = 0;
            if (std::isnan(v) || v <= -1e7 || v >= 1e7 || v == -9999 || v < low) grey = 0;
            else if (v > high) grey = 255;
            else grey = static_cast<int>((static_cast<float>(v) - low) * 255 / (high - low));
            const auto c = GreyFixture::Centre(row, col);
            const QColor got = GlPixel(image, WindowOf(c.first, c.second, d.scene->ScaleRate));
            EXPECT_EQ(got, QColor(grey, grey, grey)) << "row " << row << " col " << col << " value " << v;
        }
}

TEST(OverlapDisplayDraw, ConstantRasterBlackAndTopsRed)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    raster_fixture::Grid g;
    g.width = g.height = 10;
    g.gt[0] = 1000;
    g.gt[1] = 20;
    g.gt[3] = 2000;
    g.gt[5] = -20;
    ASSERT_TRUE(raster_fixture::Write(dir.file("flat.tif"), g, [](int, int, int) { return 5.0; }));
    WriteText(dir.file("t.csv"), "x,y,h\n1050,1950,5\n1150,1850,5\n");
    d.Overlay(dir.file("flat.tif"), dir.file("t.csv"));
    ASSERT_EQ(d.scene->DisplayMode, 4);
    const QImage image = d.grab();
    const float s = d.scene->ScaleRate;
    // Tops relative to the raster centre (1100, 1900).
    EXPECT_TRUE(IsRed(GlPixel(image, WindowOf(-50, 50, s))));
    EXPECT_TRUE(IsRed(GlPixel(image, WindowOf(50, -50, s))));
    EXPECT_EQ(GlPixel(image, WindowOf(-10, -10, s)), QColor(0, 0, 0));
}

TEST(OverlapDisplayDraw, HeaderOnlyTableDrawsNothing)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    GreyFixture f(dir);
    WriteText(f.table, "TreeLocationX,TreeLocationY,TreeHeight\n");
    d.Overlay(f.raster, f.table);
    ASSERT_EQ(d.scene->DisplayMode, 4);
    const QImage image = d.grab();
    EXPECT_EQ(d.scene->RasterCells, nullptr);
    // Where the raster would be (the axes gizmo keeps its corner).
    long lit = 0;
    for (int y = 30; y < 270; ++y)
        for (int x = 80; x < 320; ++x) lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0);
}

TEST(OverlapDisplayDraw, TopsFallOnTheirCrowns)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    const auto tops = tree_fixture::ThreeTrees();
    ASSERT_TRUE(tree_fixture::WriteChm(dir.file("chm.tif"), tops));
    std::string t = "TreeLocationX,TreeLocationY,TreeHeight\n";
    for (const auto& top : tops) t += std::to_string(top.x) + "," + std::to_string(top.y) + ",1\n";
    WriteText(dir.file("t.csv"), t);
    d.scene->TableCentreX = d.scene->TableCentreY = 0; // as after no table layer
    d.Overlay(dir.file("chm.tif"), dir.file("t.csv"));
    ASSERT_EQ(d.scene->DisplayMode, 4);
    const QImage image = d.grab();
    const float s = d.scene->ScaleRate;
    for (const auto& top : tops) {
        const double x = top.x - d.scene->RasterCentreX, y = top.y - d.scene->RasterCentreY;
        EXPECT_TRUE(IsRed(GlPixel(image, WindowOf(x, y, s)))) << top.x;
        // Just beside the top, past the point's 3 pixels, the crown is bright.
        const QPoint p = WindowOf(x, y, s);
        EXPECT_GT(GlPixel(image, p + QPoint(4, 0)).red(), 150) << top.x;
        EXPECT_GT(GlPixel(image, p + QPoint(0, -4)).red(), 150) << top.x;
    }
}

TEST(OverlapDisplayDraw, ScreenshotOfARealCanopyWithItsTrees)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/kootenayCHM.tif");
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    const std::string chm = dir.copy(sample);
    Cchm_segment seg;
    seg.chmPath = chm;
    seg.minHeight = 2;
    seg.maxHeight = 60;
    seg.csvPath = dir.file("kootenay_trees.csv");
    seg.labelPath = seg.csvPath + ".tif";
    seg.shpPath = seg.csvPath + ".shp";
    seg.maskPath = seg.csvPath + "masktemp.tif";
    ombrio_test::RecordingProgress progress;
    ASSERT_TRUE(seg.raster_input());
    ASSERT_TRUE(seg.seed_location(&progress));

    d.Overlay(chm, seg.csvPath);
    ASSERT_EQ(d.scene->DisplayMode, 4);
    ASSERT_GT(d.scene->TableRows.size(), 10u);
    const QImage image = d.grab();
    ASSERT_TRUE(image.save(ScreenshotDir(dir) + "/overlap_kootenay.png"));

    // Most tops are drawn red, and the canopy around them is brighter than the picture's grey.
    const float s = d.scene->ScaleRate;
    int red = 0, shown = 0;
    double besideTops = 0, overall = 0;
    long cells = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (!IsRed(c)) {
                overall += c.red();
                ++cells;
            }
        }
    for (const TableRow& r : d.scene->TableRows) {
        const QPoint p = WindowOf(r.X - d.scene->TableCentreX, r.Y - d.scene->TableCentreY, s);
        if (p.x() < 4 || p.y() < 4 || p.x() > 395 || p.y() > 295) continue;
        ++shown;
        red += IsRed(GlPixel(image, p));
        besideTops += GlPixel(image, p + QPoint(3, 0)).red();
    }
    ASSERT_GT(shown, 10);
    EXPECT_GT(red, shown * 9 / 10);
    EXPECT_GT(besideTops / shown, 1.5 * overall / cells) << "tops are not on bright crowns";
}

} // namespace
