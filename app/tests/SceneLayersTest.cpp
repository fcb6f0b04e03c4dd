// The scene's plan layers from small fixtures written in the test: raster limits and sample
// types, shapefiles the view cannot show, and table rows the chosen columns do not fit.
#include "ModalResponder.h"
#include "RasterIO.h"
#include "ScenceControl.h"
#include "SelectParamter.h"
#include "ShpIO.h"
#include "TestData.h"
#include "ui_SelectParamter.h"

#include <QFile>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A GeoTIFF of `bands` bands of `type`, north-up with 10 m pixels at (1000, 2000); band b
// pixel k (row by row) holds value(b, k).
template <class Fill>
std::string WriteRaster(const ombrio_test::TempDir& dir, const std::string& name, int w, int h, int bands,
                        GDALDataType type, Fill value, bool sparse = false)
{
    // GetDriverByName finds only registered drivers and returns null otherwise, so registration
    // comes first; repeating it for each file does no harm.
    GDALAllRegister();
    const std::string path = dir.file(name);
    char** options = nullptr;
    // SPARSE_OK leaves blocks that were never written out of the file, so a 100000 x 100000 raster
    // does not need its 10^10 bytes on disk. CSLSetNameValue returns the list to keep, and
    // CSLDestroy accepts the null left when this is skipped.
    if (sparse) options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), w, h, bands, type, options);
    CSLDestroy(options);
    double gt[6] = {1000, 10, 0, 2000, 0, -10};
    ds->SetGeoTransform(gt);
    if (!sparse) {
        std::vector<double> buffer(static_cast<size_t>(w) * h);
        for (int b = 1; b <= bands; ++b) {
            for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = value(b, k);
            if (ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, w, h, buffer.data(), w, h, GDT_Float64, 0, 0) != CE_None)
                ADD_FAILURE() << "raster write failed";
        }
    }
    // Closing flushes the pixels and the header, so the file is complete when the path is
    // returned.
    GDALClose(ds);
    return path;
}

// A scene together with the responder that answers its dialogs and records them in seen. A new one
// per case keeps layers, messages and DisplayMode from carrying over; lastMessage is empty when no
// dialog has appeared.
struct Scene {
    ScenceControl scene;
    ombrio_test::ModalResponder responder;
    QString lastMessage() const { return responder.seen.isEmpty() ? QString() : responder.seen.last().text; }
};

// The limit is on the product and is inclusive: 2000 x 2000 = 4,000,000 passes, 2001 x 2000 =
// 4,002,000 does not. 100000 x 100000 = 10^10 no longer fits a 32-bit integer.
TEST(SceneRaster, SizeLimitCountsPixelsIn64Bits)
{
    ombrio_test::TempDir dir;
    const struct {
        int w, h;
        bool accepted;
    } cases[] = {{2000, 2000, true}, {2001, 2000, false}, {100000, 100000, false}};
    for (const auto& c : cases) {
        // Refused sizes are written sparse, as their pixels are not needed; the accepted one needs
        // values, and k % 200 keeps them within a byte.
        const std::string path =
            WriteRaster(dir, "r.tif", c.w, c.h, 1, GDT_Byte, [](int, size_t k) { return double(k % 200); }, !c.accepted);
        Scene s;
        // Starts in another view, so that 2 proves a load and an unchanged 1 a refusal.
        s.scene.DisplayMode = 1;
        s.scene.LoadRasterFile(QString::fromStdString(path));
        EXPECT_EQ(s.scene.DisplayMode, c.accepted ? 2 : 1) << c.w << " x " << c.h;
        EXPECT_EQ(s.scene.RasterLayer != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(s.responder.seen.last().title, "Add Raster File");
            EXPECT_EQ(s.lastMessage(),
                      "Cannot open file! This version does not support Raster file larger than 2000*2000 pixels.");
        }
    }
}

TEST(SceneRaster, SingleBandStretchAndCells)
{
    ombrio_test::TempDir dir;
    // 10 x 10 values 0..99: the 5 % sample is 5, the 95 % sample 95.
    const std::string path = WriteRaster(dir, "r.tif", 10, 10, 1, GDT_Float32, [](int, size_t k) { return double(k); });
    Scene s;
    s.scene.LoadRasterFile(QString::fromStdString(path));
    ASSERT_EQ(s.scene.DisplayMode, 2);
    EXPECT_EQ(s.scene.RasterLow, 5.0f);
    EXPECT_EQ(s.scene.RasterHigh, 95.0f);
    // The middle of the 100 m square: 1000 + 100 / 2 and 2000 - 100 / 2.
    EXPECT_EQ(s.scene.RasterCentreX, 1050.0f);
    EXPECT_EQ(s.scene.RasterCentreY, 1950.0f);
    EXPECT_FLOAT_EQ(s.scene.ScaleRate, 10.0f); // 1000 / 100 m
    const RasterCell* c = s.scene.RasterCells;
    ASSERT_NE(c, nullptr);
    // Cells hold their upper left corner relative to the raster's centre: 1000 - 1050 = -50 and
    // 2000 - 1950 = 50. Index 11 is row 1, column 1, one 10 m pixel right and down.
    EXPECT_EQ(c[0].X, -50);
    EXPECT_EQ(c[0].Y, 50);
    EXPECT_EQ(c[11].X, -40);
    EXPECT_EQ(c[11].Y, 40);
    EXPECT_EQ(c[4].Grey, 0);    // below the stretch
    EXPECT_EQ(c[50].Grey, 127); // trunc(45 * 255 / 90)
    EXPECT_EQ(c[99].Grey, 255); // above it
}

TEST(SceneRaster, SampleTypesNoDataAndNaNMended)
{
    ombrio_test::TempDir dir;
    struct Case {
        const char* name;
        GDALDataType type;
        double (*value)(int, size_t);
        float low, high;
    };
    // Each raster has 100 samples, so the limits start from sorted positions 5 and 95. When
    // no-data fills positions 0..9, the low limit moves up to position 10; when NaN fills 90..99,
    // the high limit moves down to 89. Read as signed, the 16-bit value 40005 would be -25531.
    const Case cases[] = {
        // Unsigned 16-bit values above 32767 stay positive.
        {"uint16", GDT_UInt16, [](int, size_t k) { return 40000.0 + double(k); }, 40005, 40095},
        // Unsigned 32-bit integers are integers, not float bits.
        {"uint32", GDT_UInt32, [](int, size_t k) { return 100000.0 + double(k); }, 100005, 100095},
        // The lowest 10 % are the float no-data value: the first proper sample above it.
        {"no-data at 5 %", GDT_Float32,
         [](int, size_t k) { return k < 10 ? -3.4028234663852886e38 : double(k); }, 10, 95},
        // NaN sorts after every number; the 95 % sample falls among them.
        {"NaN samples", GDT_Float32, [](int, size_t k) { return k >= 90 ? std::numeric_limits<double>::quiet_NaN() : double(k); },
         5, 89},
        // A Float64 no-data far beyond the float range.
        {"float64 no-data", GDT_Float64, [](int, size_t k) { return k < 10 ? -1.7e308 : double(k); }, 10, 95},
        {"signed 16-bit", GDT_Int16, [](int, size_t k) { return -100.0 + double(k); }, -95, -5},
    };
    for (const Case& c : cases) {
        const std::string path = WriteRaster(dir, "r.tif", 10, 10, 1, c.type, c.value);
        Scene s;
        s.scene.LoadRasterFile(QString::fromStdString(path));
        ASSERT_EQ(s.scene.DisplayMode, 2) << c.name << ": " << s.lastMessage().toStdString();
        EXPECT_EQ(s.scene.RasterLow, c.low) << c.name;
        EXPECT_EQ(s.scene.RasterHigh, c.high) << c.name;
        for (int k = 0; k < 100; ++k) EXPECT_LE(s.scene.RasterCells[k].Grey, 255) << c.name;
    }
}

// Cells of the band's declared no-data value (a DEM's lake) used to enter the stretch and be
// drawn black like the lowest ground.
TEST(SceneRaster, DeclaredNoDataIsLeftOutOfTheStretchAndDrawnApart_MendedFault)
{
    ombrio_test::TempDir dir;
    // 10 x 10: 20 cells of -9999, the others 0..79.
    const std::string path = WriteRaster(dir, "dem.tif", 10, 10, 1, GDT_Float64,
                                         [](int, size_t k) { return k < 20 ? -9999.0 : double(k - 20); });
    // The no-data value is metadata that WriteRaster does not set, so the file is reopened for
    // update. It reaches the disk by GDALClose, which must come before the load.
    GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE);
    ASSERT_NE(ds, nullptr);
    ds->GetRasterBand(1)->SetNoDataValue(-9999);
    GDALClose(ds);

    Scene s;
    s.scene.LoadRasterFile(QString::fromStdString(path));
    ASSERT_EQ(s.scene.DisplayMode, 2) << s.lastMessage().toStdString();
    // The positions are 80 * 5 / 100 = 4 and 80 * 95 / 100 = 76; the data start at 0 and rise by
    // 1, so position and value agree.
    EXPECT_EQ(s.scene.RasterLow, 4.0f) << "the 5 % sample of the 80 data cells";
    EXPECT_EQ(s.scene.RasterHigh, 76.0f);
    const RasterCell* c = s.scene.RasterCells;
    ASSERT_NE(c, nullptr);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(c[k].NoData, k < 20) << k;
    // Cell 60 holds 60 - 20 = 40, which is 36 above the low limit; 127.5 is cut to 127.
    EXPECT_EQ(c[60].Grey, 127); // trunc(36 * 255 / 72)

    // Only no data: nothing to show.
    const std::string empty = WriteRaster(dir, "empty.tif", 4, 4, 1, GDT_Float64, [](int, size_t) { return -9999.0; });
    ds = GDALDataset::Open(empty.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE);
    ds->GetRasterBand(1)->SetNoDataValue(-9999);
    GDALClose(ds);
    Scene e;
    e.scene.LoadRasterFile(QString::fromStdString(empty));
    EXPECT_EQ(e.lastMessage(), "Raster data is invalid!");
    EXPECT_EQ(e.scene.RasterLayer, nullptr);
}

// A refused file must leave neither layer nor cells and must not switch the view, hence the 3 that
// has to survive. The dialog title tells the stages apart: "Add Raster File" when the file cannot
// be opened, "Open Raster File" when its contents are turned down.
TEST(SceneRaster, RefusalsLeaveTheLayerEmpty)
{
    ombrio_test::TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::string path;
        const char* title;
        const char* text;
    } cases[] = {
        {"all NaN", WriteRaster(dir, "nan.tif", 4, 4, 1, GDT_Float32, [nan](int, size_t) { return nan; }),
         "Open Raster File", "Raster data is invalid!"},
        {"two bands", WriteRaster(dir, "two.tif", 4, 4, 2, GDT_Byte, [](int, size_t) { return 1.0; }),
         "Open Raster File", "Open Raster File Failed!"},
        {"complex samples", WriteRaster(dir, "cplx.tif", 4, 4, 1, GDT_CFloat32, [](int, size_t) { return 1.0; }),
         "Open Raster File", "Raster data is invalid!"},
        {"not a raster", dir.file("missing.tif"), "Add Raster File", "Open Raster file Failed!"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.scene.DisplayMode = 3;
        s.scene.LoadRasterFile(QString::fromStdString(c.path));
        ASSERT_FALSE(s.responder.seen.isEmpty()) << c.name;
        EXPECT_EQ(s.responder.seen.last().title, c.title) << c.name;
        EXPECT_EQ(s.lastMessage(), c.text) << c.name;
        EXPECT_EQ(s.scene.RasterLayer, nullptr) << c.name;
        EXPECT_EQ(s.scene.RasterCells, nullptr) << c.name;
        EXPECT_EQ(s.scene.DisplayMode, 3) << c.name;
    }
}

TEST(SceneRaster, ConstantAndThreeBandRasters)
{
    ombrio_test::TempDir dir;
    Scene s;
    s.scene.LoadRasterFile(QString::fromStdString(WriteRaster(dir, "c.tif", 5, 4, 1, GDT_Int16, [](int, size_t) { return 7.0; })));
    ASSERT_EQ(s.scene.DisplayMode, 2);
    // With both limits at 7 the stretch has no width, so a grey cannot come from dividing by it;
    // the cells take 0 instead.
    EXPECT_EQ(s.scene.RasterLow, s.scene.RasterHigh);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(s.scene.RasterCells[k].Grey, 0);

    // Cleared so that the next assertion tests the second load and not the 2 left by the first.
    s.scene.DisplayMode = 0;
    s.scene.LoadRasterFile(QString::fromStdString(
        WriteRaster(dir, "rgb.tif", 7, 5, 3, GDT_Byte, [](int b, size_t) { return b * 60.0; })));
    ASSERT_EQ(s.scene.DisplayMode, 2) << s.lastMessage().toStdString();
    EXPECT_EQ(s.scene.RasterCentreX, 3.0f); // pixel units, whatever the georeference
    EXPECT_EQ(s.scene.RasterCentreY, 2.0f);
    EXPECT_FLOAT_EQ(s.scene.ScaleRate, 1000.0f / 7);
    // The constant raster gave this same scene a cell array; a three-band raster has none, so the
    // old one must not remain.
    EXPECT_EQ(s.scene.RasterCells, nullptr);
}

// A shapefile written with OGR: each feature one geometry given as WKT.
std::string WriteShapefile(const ombrio_test::TempDir& dir, const std::string& name, OGRwkbGeometryType type,
                           const std::vector<std::string>& wkts)
{
    GDALAllRegister();
    const std::string path = dir.file(name);
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = ds->CreateLayer("layer", nullptr, type, nullptr);
    for (const std::string& wkt : wkts) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        OGRGeometry* g = nullptr;
        OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g);
        // Ownership of g passes to the feature, and DestroyFeature below frees both; CreateFeature
        // only writes the feature to the layer.
        f->SetGeometryDirectly(g);
        if (layer->CreateFeature(f) != OGRERR_NONE) ADD_FAILURE() << "feature not written";
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return path;
}

TEST(SceneVector, LoadsLayerAndRefusesMultiPartMended)
{
    ombrio_test::TempDir dir;
    Scene s;
    // Together the two polygons span 0..300 by 0..50, so the centre is (150, 25) and the scale
    // comes from the longer side, 300.
    s.scene.LoadShapeFile(QString::fromStdString(WriteShapefile(
        dir, "square.shp", wkbPolygon, {"POLYGON((0 0,100 0,100 50,0 50,0 0))", "POLYGON((200 0,300 0,300 50,200 0))"})));
    ASSERT_EQ(s.scene.DisplayMode, 1);
    EXPECT_EQ(s.scene.VectorCentreX, 150.0f);
    EXPECT_EQ(s.scene.VectorCentreY, 25.0f);
    EXPECT_FLOAT_EQ(s.scene.ScaleRate, 1000.0f / 300);
    EXPECT_TRUE(s.responder.seen.isEmpty());

    // Loaded into the scene that already holds the two polygons: the refusal drops that layer too,
    // so VectorLayer becomes null while DisplayMode keeps its 1.
    s.scene.LoadShapeFile(QString::fromStdString(WriteShapefile(
        dir, "multi.shp", wkbMultiPolygon,
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", "MULTIPOLYGON(((10 10,11 10,11 11,10 10)),((2 2,3 2,3 3,2 2)))"})));
    ASSERT_FALSE(s.responder.seen.isEmpty());
    EXPECT_EQ(s.responder.seen.last().title, "Add Shape File");
    EXPECT_EQ(s.lastMessage(), "Open shape file failed!");
    EXPECT_EQ(s.scene.VectorLayer, nullptr);
    EXPECT_EQ(s.scene.DisplayMode, 1);
}

// Answers the column dialog: the type, the X and Y columns, then OK.
ombrio_test::ModalResponder::Handler Columns(int type, int x, int y, int r = 2)
{
    // Captured by value, because the handler runs inside a later load, when the arguments of
    // Columns no longer exist.
    return [=](QWidget* w) {
        auto* d = qobject_cast<SelectParamter*>(w);
        if (!d) {
            // Another dialog, such as a message box, is dismissed; left open, it would block the
            // load that waits for it.
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            return;
        }
        // Indexes count from 0: type 0 is points and 1 circles, and r picks the diameter column,
        // the third one by default.
        d->ui->comboBox_Type->setCurrentIndex(type);
        d->ui->comboBox_X->setCurrentIndex(x);
        d->ui->comboBox_Y->setCurrentIndex(y);
        d->ui->comboBox_R->setCurrentIndex(r);
        d->ui->pushButton_ok->click();
    };
}

std::string WriteText(const ombrio_test::TempDir& dir, const std::string& name, const QByteArray& text)
{
    const std::string path = dir.file(name);
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // The QFile destructor closes and flushes the file on return, before the caller loads it.
    return path;
}

TEST(SceneTable, RowsColumnsAndWhatEndsATable)
{
    ombrio_test::TempDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        int type, x, y;
        bool shown;
        size_t rows;
    };
    // A row that does not fit ends the reading: the rows before it stay in TableRows, but the
    // table is not shown. "short row" keeps row 1, stops at "2,30" and does not reach "3,5,5",
    // hence 1. In the case after it three fields are too few, because X is column 3. A blank last
    // line counts as such a row, even after two good ones.
    const Case cases[] = {
        {"points", "id,x,y\n1,10,20\n2,30,60\n", 0, 1, 2, true, 2},
        {"circles", "x,y,d\n10,20,4\n30,60,8\n", 1, 0, 1, true, 2},
        {"trailing blank line", "id,x,y\n1,10,20\n2,30,60\n\n", 0, 1, 2, false, 2},
        {"short row", "id,x,y\n1,10,20\n2,30\n3,5,5\n", 0, 1, 2, false, 1},
        {"row shorter than the chosen column, mended", "a,b,c,x\n1,2,3,4\n1,2,3\n", 0, 3, 1, false, 1},
        {"not a number reads as 0", "id,x,y\n1,abc,20\n2,30,60\n", 0, 1, 2, true, 2},
        {"header only", "id,x,y\n", 0, 1, 2, false, 0},
    };
    for (const Case& c : cases) {
        Scene s;
        s.scene.DisplayMode = 1;
        s.responder.push(Columns(c.type, c.x, c.y));
        s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "t.csv", c.text)));
        EXPECT_EQ(s.scene.DisplayMode, c.shown ? 3 : 1) << c.name;
        EXPECT_EQ(s.scene.TableRows.size(), c.rows) << c.name;
        // The kind follows the dialog's answer even when the table ends up not shown.
        EXPECT_EQ(s.scene.TableKind, c.type) << c.name;
    }

    Scene s;
    // The centre is (10 + 30) / 2 = 20 and (20 + 60) / 2 = 40, and the scale uses the longer
    // range, 60 - 20 = 40. The diameters play no part in it: counting them would widen that range
    // to 18..64.
    s.responder.push(Columns(1, 0, 1));
    s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "c.csv", "x,y,d\n10,20,4\n30,60,8\n")));
    ASSERT_EQ(s.scene.TableRows.size(), 2u);
    EXPECT_EQ(s.scene.TableRows[1].Diameter, 8.0f);
    EXPECT_EQ(s.scene.TableCentreX, 20.0f);
    EXPECT_EQ(s.scene.TableCentreY, 40.0f);
    EXPECT_FLOAT_EQ(s.scene.ScaleRate, 900.0f / 40);
}

TEST(SceneTable, CancelShowsThePreviousTableAndShortHeadersAskNothing)
{
    ombrio_test::TempDir dir;
    Scene s;
    s.responder.push(Columns(0, 0, 1));
    s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "a.csv", "x,y,z\n1,1,0\n3,5,0\n")));
    ASSERT_EQ(s.scene.DisplayMode, 3);
    s.scene.DisplayMode = 2;
    s.responder.push(ombrio_test::ModalResponder::reject());
    s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "b.csv", "x,y,z\n7,7,7\n")));
    // After a cancel the earlier table is shown again: a.csv has two rows and b.csv one, so the
    // size tells which is held.
    EXPECT_EQ(s.scene.DisplayMode, 3);
    EXPECT_EQ(s.scene.TableRows.size(), 2u);

    // A header of two columns is turned away before the dialog opens: the count of dialogs does
    // not grow, so there is no message either.
    const int asked = s.responder.seen.size();
    s.scene.DisplayMode = 2;
    s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "two.csv", "x,y\n1,2\n")));
    EXPECT_EQ(s.responder.seen.size(), asked);
    EXPECT_EQ(s.scene.DisplayMode, 2);

    s.scene.LoadTableFile(QString());
    EXPECT_TRUE(s.scene.TableRows.empty());
}

TEST(SceneTable, RowLimitsByKind)
{
    ombrio_test::TempDir dir;
    // Places the circles on a grid 1000 wide, so i = 1001 becomes "1,1,2". A row takes at most 10
    // bytes here, so reserving 12 per row leaves room for the header.
    auto circles = [](int n) {
        QByteArray text("x,y,d\n");
        text.reserve(n * 12);
        for (int i = 0; i < n; ++i) text += QByteArray::number(i % 1000) + "," + QByteArray::number(i / 1000) + ",2\n";
        return text;
    };
    // The limit is inclusive: exactly 1,000,000 circles are shown and one more is refused.
    const struct {
        int rows;
        bool shown;
    } cases[] = {{1000000, true}, {1000001, false}};
    for (const auto& c : cases) {
        Scene s;
        s.responder.push(Columns(1, 0, 1));
        s.scene.DisplayMode = 1;
        s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "big.csv", circles(c.rows))));
        EXPECT_EQ(s.scene.DisplayMode, c.shown ? 3 : 1) << c.rows;
        if (!c.shown) {
            EXPECT_EQ(s.responder.seen.last().title, "Add Table File");
            EXPECT_EQ(s.lastMessage(), "Cannot open Table file! This version does not support table file containing "
                                       "more than 1,000,000points which it's data type is circle type.");
        }
    }
}

TEST(SceneTable, AllRowsAtOnePlaceGiveScaleOneMended)
{
    ombrio_test::TempDir dir;
    Scene s;
    s.responder.push(Columns(0, 0, 1));
    s.scene.LoadTableFile(QString::fromStdString(WriteText(dir, "p.csv", "x,y,z\n5,5,0\n5,5,0\n")));
    ASSERT_EQ(s.scene.DisplayMode, 3);
    // Both ranges are 0 here, and dividing by them as for other tables would give an infinite
    // scale; 1 takes its place and the table is still shown.
    EXPECT_EQ(s.scene.ScaleRate, 1.0f);
}

} // namespace
