// Plan layers drawn for real (Xvfb + Mesa): raster cells, polygon outlines, a colour raster
// and table points read back from the frame buffer; screenshots of real rasters and vectors.
#include "DrawnScene.h"
#include "GLWidget.h"
#include "ModalResponder.h"
#include "ScenceControl.h"
#include "TestData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>


namespace {

using Drawn = gl_fixture::DrawnScene;
using gl_fixture::WindowOf;

// Reads a pixel by GL window coordinates, where y counts up from the bottom, while QImage rows
// count down from the top: y = 0 is row height - 1. QColor(QRgb) drops the alpha, so the result
// compares equal to plain QColor(r, g, b) values.
QColor GlPixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, image.height() - 1 - y)); }

// Writes a Float32 GeoTIFF and returns its path. value gets the band counted from 1 and the row
// counted from the top; being a plain function pointer, it takes only lambdas without captures.
std::string WriteRaster(const ombrio_test::TempDir& dir, const std::string& name, int w, int h, int bands,
                        double pixel, double (*value)(int band, int row, int col))
{
    GDALAllRegister();
    const std::string path = dir.file(name);
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), w, h, bands, GDT_Float32, nullptr);
    // North-up: the upper left corner is at (5000, 9000), and the negative last term makes the
    // rows run south.
    double gt[6] = {5000, pixel, 0, 9000, 0, -pixel};
    ds->SetGeoTransform(gt);
    std::vector<float> buffer(static_cast<size_t>(w) * h);
    for (int b = 1; b <= bands; ++b) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) buffer[static_cast<size_t>(r) * w + c] = static_cast<float>(value(b, r, c));
        if (ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, w, h, buffer.data(), w, h, GDT_Float32, 0, 0) != CE_None)
            ADD_FAILURE() << "raster write failed";
    }
    GDALClose(ds);
    return path;
}

TEST(SceneLayersDraw, SingleBandCellsInTheirGreys)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    // 4 x 3 cells of 100 m, values 10, 20, ... 120: stretch 10..120.
    d.scene->LoadRasterFile(QString::fromStdString(
        WriteRaster(dir, "r.tif", 4, 3, 1, 100, [](int, int r, int c) { return 10.0 * (r * 4 + c + 1); })));
    ASSERT_EQ(d.scene->DisplayMode, 2);
    const QImage image = d.grab();
    const float s = d.scene->ScaleRate;
    // Coordinates are relative to the raster's centre. The 400 x 300 m raster spans -200..200
    // across and 150..-150 down, so cell (0, 0) has its centre at (-150, 100).
    auto cellCentre = [&](int row, int col) { return WindowOf(-150 + 100 * col, 100 - 100 * row, s); };
    // Grey is trunc((v - 10) * 255 / 110): cell (1, 0) holds 50, giving 92.7 and so 92; cell (1,
    // 2) holds 70, giving 139.
    const struct {
        int row, col, grey;
    } cells[] = {{0, 0, 0}, {0, 1, 23}, {0, 2, 46}, {1, 0, 92}, {1, 2, 139}};
    for (const auto& c : cells) {
        const QPoint p = cellCentre(c.row, c.col);
        EXPECT_EQ(GlPixel(image, p.x(), p.y()), QColor(c.grey, c.grey, c.grey)) << c.row << "," << c.col;
    }
    // The last row and column are cells like the others.
    const struct {
        int row, col, grey;
    } last[] = {{0, 3, 69}, {2, 1, 208}, {2, 3, 255}};
    for (const auto& c : last) {
        const QPoint p = cellCentre(c.row, c.col);
        EXPECT_EQ(GlPixel(image, p.x(), p.y()), QColor(c.grey, c.grey, c.grey)) << c.row << "," << c.col;
    }
}

TEST(SceneLayersDraw, PolygonOutlineAndTablePoints)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    GDALAllRegister();
    const std::string shp = dir.file("square.shp");
    {
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(shp.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayer* layer = ds->CreateLayer("square", nullptr, wkbPolygon, nullptr);
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        OGRGeometry* g = nullptr;
        OGRGeometryFactory::createFromWkt("POLYGON((1000 1000,1100 1000,1100 1100,1000 1100,1000 1000))", nullptr, &g);
        // The feature takes ownership of g, so destroying the feature frees both.
        f->SetGeometryDirectly(g);
        EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
        OGRFeature::DestroyFeature(f);
        GDALClose(ds);
    }
    d.scene->LoadShapeFile(QString::fromStdString(shp));
    ASSERT_EQ(d.scene->DisplayMode, 1);
    QImage image = d.grab();
    const float s = d.scene->ScaleRate;
    // The square is 100 wide about (1050, 1050), so (-50, 0) is the middle of its left edge and
    // (0, 50) the middle of its top edge.
    const QPoint left = WindowOf(-50, 0, s), centre = WindowOf(0, 0, s), top = WindowOf(0, 50, s);
    // A line may be rasterised a pixel to either side of the computed place, so the 3 x 3 block
    // around it is searched.
    auto greenNear = [&image](QPoint p) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (GlPixel(image, p.x() + dx, p.y() + dy) == QColor(0, 255, 0)) return true;
        return false;
    };
    EXPECT_TRUE(greenNear(left));
    EXPECT_TRUE(greenNear(top));
    EXPECT_EQ(GlPixel(image, centre.x(), centre.y()), QColor(0, 0, 0)); // outline only

    const std::string csv = dir.file("t.csv");
    QFile f(QString::fromStdString(csv));
    f.open(QIODevice::WriteOnly);
    f.write("x,y,z\n0,0,0\n100,50,0\n");
    f.close();
    d.responder.push(ombrio_test::ModalResponder::accept());
    d.scene->LoadTableFile(QString::fromStdString(csv));
    ASSERT_EQ(d.scene->DisplayMode, 3);
    image = d.grab();
    // The rows centre on (50, 25), which puts the point (0, 0) at (-50, -25). ScaleRate is read
    // again because the table load sets its own; s belongs to the shapefile.
    const QPoint corner = WindowOf(-50, -25, d.scene->ScaleRate);
    EXPECT_EQ(GlPixel(image, corner.x(), corner.y()), QColor(255, 0, 0));
    EXPECT_EQ(GlPixel(image, 200, 150), QColor(0, 0, 0));
}

TEST(SceneLayersDraw, ThreeBandRasterAsTexture)
{
    Drawn d;
    REQUIRE_GL(d);
    ombrio_test::TempDir dir;
    // Left half red, right half blue; the top two rows green (the strips end at row h - 1,
    // so the topmost row itself is not shown).
    d.scene->LoadRasterFile(QString::fromStdString(WriteRaster(dir, "rgb.tif", 40, 20, 3, 1, [](int b, int r, int c) {
        if (r <= 1) return b == 2 ? 255.0 : 0.0;
        // Band 2 stays 0 here, and the comparison lights band 1 for c < 20 and band 3 for the
        // rest: at c = 30, band 3 gives false == false, hence 255.
        return (c < 20) == (b == 1) && b != 2 ? 255.0 : 0.0;
    })));
    ASSERT_EQ(d.scene->DisplayMode, 2) << (d.responder.seen.isEmpty() ? "" : d.responder.seen.last().text.toStdString());
    const QImage image = d.grab();
    const float s = d.scene->ScaleRate;
    // Offsets are in raster pixels from the middle; 8.5 up in a raster 20 rows high falls in row
    // 1, the green row that is shown.
    const QPoint left = WindowOf(-10, -5, s), right = WindowOf(10, -5, s), top = WindowOf(0, 8.5, s);
    EXPECT_EQ(GlPixel(image, left.x(), left.y()), QColor(255, 0, 0));
    EXPECT_EQ(GlPixel(image, right.x(), right.y()), QColor(0, 0, 255));
    EXPECT_EQ(GlPixel(image, top.x(), top.y()), QColor(0, 255, 0)); // the picture is upright
}

// Screenshots of real files. A vector layer is shown over a raster by drawing it in a second
// view at the raster's origin and scale and laying its lines over the raster picture.
QImage Overlay(Drawn& raster, const std::string& shp)
{
    QImage base = raster.grab();
    Drawn vector;
    vector.scene->LoadShapeFile(QString::fromStdString(shp));
    // Must follow LoadShapeFile, which centres the view on the layer; overwriting that centre puts
    // both pictures on the raster's origin. Nothing is reprojected here, so the two files need
    // matching coordinates.
    vector.scene->VectorCentreX = raster.scene->RasterCentreX;
    vector.scene->VectorCentreY = raster.scene->RasterCentreY;
    vector.widget.ResetView();
    // Set after ResetView, so that the raster's scale is the one in force when the lines are
    // drawn.
    vector.widget.ScaleRate = raster.widget.ScaleRate;
    // updateGL draws at once; update would only schedule a paint, and the grab follows directly.
    vector.widget.updateGL();
    const QImage lines = vector.widget.grabFrameBuffer();
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x) {
            // Only exact colours count, so blended line pixels are left out. The upper right
            // corner, 20 % of the width by 25 % of the height, keeps the raster's own pixels.
            const QColor c(lines.pixel(x, y));
            // Axis gizmo pixels are in both pictures; take the vector's outline colours only.
            if (c == QColor(0, 255, 0) || c == QColor(0, 0, 255) || c == QColor(255, 0, 0))
                if (x < base.width() * 0.8 || y > base.height() * 0.25) base.setPixel(x, y, c.rgb());
        }
    return base;
}

TEST(SceneLayersDraw, ScreenshotsOfRealRastersAndVectors)
{
    OMBRIO_SAMPLE_OR_SKIP(dem, "raster/Topography2016_dem.tif");
    OMBRIO_SAMPLE_OR_SKIP(lake, "vector/lake_polygons_UTM17.shp");
    OMBRIO_SAMPLE_OR_SKIP(chm, "raster/kootenayCHM.tif");
    OMBRIO_SAMPLE_OR_SKIP(blocks, "vector/kootenayBlocks.shp");
    ombrio_test::TempDir temp;
    QString out = QString::fromStdString(temp.path().string());
    const QByteArray env = qgetenv("OMBRIO_SCREENSHOT_DIR");
    // The temporary directory is replaced only if the variable is set and mkpath succeeds, which
    // it also does for a directory that already exists.
    if (!env.isEmpty() && QDir().mkpath(QString::fromLocal8Bit(env))) out = QString::fromLocal8Bit(env);

    Drawn d;
    REQUIRE_GL(d);
    d.scene->LoadRasterFile(QString::fromStdString(dem));
    ASSERT_EQ(d.scene->DisplayMode, 2);
    const QImage demImage = d.grab();
    ASSERT_TRUE(demImage.save(out + "/topography_dem.png"));
    // The DEM fills the view with a range of greys.
    QSet<int> greys;
    // Takes 40 samples along one row, x = 60, 67, ... 333; a blank or flat picture would give only
    // a grey or two.
    for (int x = 60; x < 340; x += 7) greys.insert(qGray(demImage.pixel(x, 150)));
    EXPECT_GT(greys.size(), 10);

    const QImage demLake = Overlay(d, lake);
    ASSERT_TRUE(demLake.save(out + "/topography_dem_lake.png"));

    Drawn k;
    k.scene->LoadRasterFile(QString::fromStdString(chm));
    ASSERT_EQ(k.scene->DisplayMode, 2);
    const QImage chmBlocks = Overlay(k, blocks);
    ASSERT_TRUE(chmBlocks.save(out + "/kootenay_chm_blocks.png"));
    int green = 0;
    // The right fifth of the picture is left out, so the axis gizmo there cannot add to the count.
    for (int y = 0; y < chmBlocks.height(); ++y)
        for (int x = 0; x < chmBlocks.width() * 0.8; ++x) green += QColor(chmBlocks.pixel(x, y)) == QColor(0, 255, 0);
    EXPECT_GT(green, 200);
}

} // namespace
