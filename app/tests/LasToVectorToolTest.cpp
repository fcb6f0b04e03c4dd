// The LAS to vector dialog on generated files: the shared attribute boxes and the fields they
// give, the coordinate system beside each shapefile, replacement of an existing shapefile, the
// failures, the refusal of a file too large for a shapefile, and the hand-back from the menu.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <ogrsf_frmts.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

#include "EpsgWkt.h"
#include "LasFileWriter.h"
#include "LasToVector.h"
#include "MainWindow.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ToolDialogSession.h"
#include "ui_MainWindow.h"

#include "QStringPrinter.h"

namespace {

using OmbrioIO::PointCloud;
QString Q(const std::string& s) { return QString::fromStdString(s); }

// What a shapefile holds, read through OGR.
struct Layer {
    // Stays false when the file cannot be opened or has no layer, so a test can tell that from a
    // layer without features.
    bool ok = false;
    OGRwkbGeometryType geometry = wkbUnknown;
    QStringList fields;
    GIntBig features = 0;
    std::vector<std::vector<std::string>> values; // per feature, per field
    std::vector<std::array<double, 3>> points;
    std::string wkt;
};

// Copies everything into plain values before the dataset is closed, because layers, features and
// the spatial reference belong to it. Meant for point layers only: each feature must have a point
// geometry.
Layer ReadLayer(const QString& path)
{
    Layer l;
    GDALAllRegister();
    // GDAL takes file names as UTF-8 by default, whatever the local encoding.
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) return l;
    OGRLayer* layer = ds->GetLayer(0);
    l.ok = layer != nullptr;
    if (layer) {
        l.geometry = layer->GetGeomType();
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        for (int i = 0; i < defn->GetFieldCount(); ++i) l.fields << defn->GetFieldDefn(i)->GetNameRef();
        l.features = layer->GetFeatureCount();
        // The reference belongs to the layer and is not released here, unlike the exported text,
        // which the caller must free with CPLFree. A layer without one leaves wkt empty.
        if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
            char* text = nullptr;
            srs->exportToWkt(&text);
            l.wkt = text ? text : "";
            CPLFree(text);
        }
        for (auto& f : *layer) {
            std::vector<std::string> row;
            // Read as text, so the decimals and leading zeros written to the table can be compared
            // too.
            for (int i = 0; i < defn->GetFieldCount(); ++i) row.push_back(f->GetFieldAsString(i));
            l.values.push_back(row);
            const OGRPoint* p = f->GetGeometryRef()->toPoint();
            l.points.push_back({p->getX(), p->getY(), p->getZ()});
        }
    }
    GDALClose(ds);
    return l;
}

std::vector<PointCloud> Points(int n)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < n; ++i) {
        // The first point has class 2 and the rest class 5. Return numbers cycle 1, 2, 3 of 3, so
        // point 3 is a first return again.
        PointCloud p = ombrio_test::LasPoint(500000 + i * 0.5, 6000000.25, 100 + i, uint8_t(i == 0 ? 2 : 5),
                                             uint16_t(1 + i % 3), 3);
        // An eighth of a second is exact in binary even at this size, so the time can be compared
        // as text to its last decimal.
        p.gpsTime = 250000000.125 + i;
        p.intensity = uint16_t(10 * i);
        p.scanAngleRank = int8_t(-i);
        p.userData = 7;
        p.red = 1, p.green = 2, p.blue = uint16_t(3 + i);
        p.pointSourceId = 11;
        p.flightLineEdge = 1;
        pts.push_back(p);
    }
    return pts;
}

class LasToVectorTool : public ::testing::Test {
protected:
    // Format 3 is the default because it stores both GPS time and colour, which gives each
    // attribute box a value to export.
    QString Make(const std::string& name, const std::vector<PointCloud>& pts,
                 const ombrio_test::LasLayout& layout = ombrio_test::LasLayout().Format(3))
    {
        const std::string p = dir.file(name);
        EXPECT_TRUE(ombrio_test::WriteLasFile(p, pts, layout));
        project << Q(p);
        return Q(p);
    }
    std::unique_ptr<LasToVector> Open(std::initializer_list<int> picks = {})
    {
        return tool_session::Open<LasToVector>(project, picks);
    }
    // Ends in a slash, so a file name can be appended directly, and the dialog can take it as a
    // folder.
    QString Folder() const { return Q(dir.path().string()) + "/"; }

    ombrio_test::TempDir dir;
    QStringList project;
};

TEST_F(LasToVectorTool, FieldsFollowTheBoxesInLetterOrder)
{
    Make("plot.las", Points(4));
    const QString out = Folder() + "plot_LasToVector.shp";
    auto d = Open({0});
    EXPECT_EQ(d->windowTitle(), "LasToVector");
    EXPECT_EQ(d->findChild<QLineEdit*>("textEdit")->text(), out);
    EXPECT_EQ(d->findChild<QComboBox*>("ExportFormat"), nullptr);
    // The disabled box cannot be switched off, which is why X, Y and Z remain after All_off.
    EXPECT_FALSE(d->findChild<QCheckBox*>("Z")->isEnabled());
    d->findChild<QRadioButton*>("All_off")->click();
    EXPECT_EQ(tool_session::PressOk(*d, {QMessageBox::No}),
              QStringList{"Do you want to add results into the project?"});
    Layer l = ReadLayer(out);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.geometry, wkbPoint25D);
    EXPECT_EQ(l.fields, (QStringList{"X", "Y", "Z"}));
    EXPECT_EQ(l.features, 4);

    // Every box, over the shapefile just written: replaced after the question.
    d = Open({0});
    EXPECT_EQ(tool_session::PressOk(*d, {QMessageBox::Yes, QMessageBox::Yes}),
              (QStringList{out + " already exists. Replace it?", "Do you want to add results into the project?"}));
    EXPECT_EQ(d->ResultList, QStringList{out});
    l = ReadLayer(out);
    // A new dialog starts with all boxes on, so none is clicked here. Names in a .dbf hold at most
    // ten characters, the length of asprsclass.
    EXPECT_EQ(l.fields, (QStringList{"X", "Y", "Z", "GpsTime", "Intensity", "ScanAngle", "ReturnNum", "asprsclass",
                                     "UserData", "return_tot", "R", "G", "B", "PSourceID", "FLineEdge", "ScanDirect"}));
    ASSERT_EQ(l.values.size(), 4u);
    // The class is written as eight binary digits, so 2 becomes 00000010 and the 5 of the other
    // points 00000101.
    EXPECT_EQ(l.values[0][7], "00000010") << "class 2 without flags";
    // Traced for i = 3: X is 500000 + 3 * 0.5, Z 100 + 3, intensity 10 * 3, scan angle -3, return
    // 1 + 3 % 3 = 1 and blue 3 + 3 = 6.
    EXPECT_EQ(l.values[3], (std::vector<std::string>{"500001.50", "6000000.25", "103.00", "250000003.12500000", "30",
                                                     "-3", "1", "00000101", "7", "3", "1", "2", "6", "11", "1", "0"}));
    // Z is stored twice, as a field and in the geometry, and the two are checked separately.
    EXPECT_DOUBLE_EQ(l.points[3][2], 103.0);
    EXPECT_FALSE(QFileInfo::exists(Folder() + "plot_LasToVector.prj")) << "the input has no coordinate system";
}

TEST_F(LasToVectorTool, EachShapefileCarriesItsInputsCoordinateSystem)
{
    QDir(Folder()).mkdir("out");
    const QString out = Folder() + "out/";
    // One input names its system by a projected EPSG code, one by WKT text and one has none; the
    // different codes show that none is carried over from another input.
    Make("utm.las", Points(2), ombrio_test::LasLayout().Format(3).ProjectedKey(26917));
    Make("wkt.las", Points(2), ombrio_test::LasLayout().Format(3).Wkt(ombrio_test::EpsgWkt(32611)));
    Make("local.las", Points(2));
    auto d = Open({0, 1, 2});
    EXPECT_EQ(d->findChild<QLineEdit*>("textEdit")->text(), Folder() + "local_LasToVector.shp");
    // With several inputs only the folder of this path is used: the field is cut back to it, and
    // each shapefile is named after its own input.
    d->findChild<QLineEdit*>("textEdit")->setText(out + "ignored.shp");
    tool_session::PressOk(*d, {QMessageBox::Yes});
    EXPECT_EQ(d->findChild<QLineEdit*>("textEdit")->text(), out);
    EXPECT_EQ(ombrio_test::EpsgCode(ReadLayer(out + "utm_LasToVector.shp").wkt), 26917);
    EXPECT_EQ(ombrio_test::EpsgCode(ReadLayer(out + "wkt_LasToVector.shp").wkt), 32611);
    EXPECT_TRUE(QFileInfo::exists(out + "utm_LasToVector.prj"));
    EXPECT_FALSE(QFileInfo::exists(out + "local_LasToVector.prj"));
    EXPECT_EQ(d->ResultList.size(), 3);

    // Replaced by a shapefile of an input without one, the old .prj goes with it.
    QFile::copy(project[2], out + "utm.las");
    d = tool_session::Open<LasToVector>({out + "utm.las"}, {0});
    EXPECT_EQ(d->findChild<QLineEdit*>("textEdit")->text(), out + "utm_LasToVector.shp");
    tool_session::PressOk(*d, {QMessageBox::Yes, QMessageBox::Yes});
    EXPECT_EQ(ReadLayer(out + "utm_LasToVector.shp").features, 2);
    EXPECT_FALSE(QFileInfo::exists(out + "utm_LasToVector.prj"));
}

TEST_F(LasToVectorTool, FailuresAndFilesTooLargeForAShapefile)
{
    const QString missing = Make("missing.las", Points(1));
    // Removed only after it joined the project, so it can still be picked as input 0.
    QFile::remove(missing);
    const QString text = Make("notes.las", {});
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the dialog reads it.
    std::ofstream(text.toStdString(), std::ios::trunc) << "x,y,z\n";
    // A header of 8.1 million points over a sparse file: every field makes a .dbf past 2 GB.
    const QString huge = Make("huge.las", Points(1), ombrio_test::LasLayout().Format(1));
    {
        const uint32_t count = 8100000;
        std::fstream f(huge.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the 4-byte number of point records in the LAS header; the single real point
        // stays as it was.
        f.seekp(107);
        f.write(reinterpret_cast<const char*>(&count), 4);
        f.close();
        // The length is made to match the count: 227 header bytes and 28 per point of format 1, or
        // 226,800,227 in all. The stream is closed first so that the count is on disk.
        std::filesystem::resize_file(huge.toStdString(), 227 + uint64_t(count) * 28);
    }
    const struct {
        int pick;
        QString message;
    } cases[] = {
        {0, "Open LAS file failed!"},
        {1, "Open LAS file failed!"}, // the export cannot open it as a LAS file either
        {2, huge + " has too many points for a shapefile!"},
    };
    for (const auto& c : cases) {
        auto d = Open({c.pick});
        EXPECT_EQ(tool_session::PressOk(*d), QStringList{c.message});
        EXPECT_NE(d->result(), QDialog::Accepted);
    }
    // The refusal comes before any output is created, so no part of a shapefile is left behind.
    EXPECT_FALSE(QFileInfo::exists(Folder() + "huge_LasToVector.shp"));
    EXPECT_FALSE(QFileInfo::exists(Folder() + "huge_LasToVector.dbf"));
    auto d = Open();
    EXPECT_EQ(tool_session::PressOk(*d), QStringList{"Please add Las File!"});

    // A folder that cannot be written: any other failure names the input.
    QDir(Folder()).mkdir("locked");
    const QString good = Make("good.las", Points(2));
    ombrio_test::ReadOnlyFolder locked(Folder().toStdString() + "locked");
    // GTEST_SKIP ends the test at this point, so this case has to stay last, after the checks that
    // need no locked folder.
    if (!locked.locked()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    // Position 3 is good.las, after the three inputs made above.
    d = Open({3});
    d->findChild<QLineEdit*>("textEdit")->setText(Folder() + "locked/good.shp");
    EXPECT_EQ(tool_session::PressOk(*d), QStringList{good + "\n Convert to Shp Failed!"});
}

TEST_F(LasToVectorTool, FromTheMenuYesAddsOneVectorLayerPerInput)
{
    MainWindow window{nullptr, {"Ombrio"}};
    // A braced list is evaluated from left to right, so a.las is written and listed before b.las,
    // which the picks 0 and 1 rely on.
    window.AddFiles({Make("a.las", Points(3)), Make("b.las", Points(5))});
    ombrio_test::ToolDialogDriver driver;
    // The output is set after the picks, since adding an input fills in a default path. All steps
    // are given before the menu action opens the dialog.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Set("textEdit", Folder());
    driver.RunFromMenu(window.ui->actionLasToVector);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(window.VectorList, (QStringList{Folder() + "a_LasToVector.shp", Folder() + "b_LasToVector.shp"}));
    EXPECT_EQ(ReadLayer(Folder() + "b_LasToVector.shp").features, 5);
}

} // namespace
