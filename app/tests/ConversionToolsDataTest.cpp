// The three conversion tools from their menu entries on copies of the real samples: rasters
// read back by gdalinfo and compared cell by cell with a brute-force computation, a CSV and a
// shapefile compared column by column with an independent LAS reader (testing/las_columns.py),
// and a shapefile's coordinate system as ogrinfo reads it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QRadioButton>

#include <ogrsf_frmts.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CsvTable.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "MainWindow.h"
#include "PointRasterReference.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// Each of the four tests runs this before it copies a sample.
#define REQUIRE_DATA() OMBRIO_REQUIRE_SAMPLE("las/Megaplot.las")

// The columns of the independent reader: x y z t i a r c u n R G B p e d and the class bits.
struct Columns {
    // Digits after the decimal point for x, y and z, taken from the reader's first line; they set
    // the rounding tolerance of the comparisons below. They stay 0 if that line doesn't parse.
    int decimals[3] = {0, 0, 0};
    // Fields stay as text, indexed 0 to 16 in the order above, so that the class bits at index 16
    // keep their leading zeros.
    std::vector<std::vector<std::string>> rows;
};

// Runs the script on `las`, then parses what it wrote to `out`: one "decimals" line, then one line
// per point. A failure returns empty rows, so callers must assert the row count before indexing.
Columns IndependentColumns(const std::string& las, const std::string& out)
{
    Columns c;
    const fs::path script = fs::path(OMBRIO_SOURCE_DIR) / "testing" / "las_columns.py";
    // The error stream is folded into the log so that a Python traceback shows up in the failure
    // message.
    const std::string log = ombrio_test::RunCommand("python3 " + script.string() + " " + las + " " + out + " 2>&1");
    std::ifstream in(out);
    std::string line;
    // A missing file and an empty one both end here. ADD_FAILURE is used because the ASSERT macros
    // can't return from a function with a result.
    if (!std::getline(in, line)) {
        ADD_FAILURE() << "the independent reader failed: " << log;
        return c;
    }
    std::sscanf(line.c_str(), "decimals,%d,%d,%d", &c.decimals[0], &c.decimals[1], &c.decimals[2]);
    while (std::getline(in, line)) c.rows.push_back(ombrio_test::SplitFields(line));
    return c;
}

class ConversionToolsData : public ombrio_test::ProjectFixture {};

TEST_F(ConversionToolsData, MegaplotZAndIntensityRastersHoldTheirCellsPoints)
{
    REQUIRE_DATA();
    const std::string las = Copy("las/Megaplot.las");
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(las));
    const OmbrioIO::PointHeader h = file.header;
    const auto points = ombrio_test::ReadAllPoints(las);
    ASSERT_EQ(points.size(), 81590u);

    // `item` is the row in the dialog's Type box and `code` is the number point_raster::Compute
    // takes for the same quantity; the two numberings differ.
    const struct {
        int item;
        const char* name;
        const char* gdalType;
        int code;
    } runs[] = {{0, "z.tif", "Float64", 3}, {1, "intensity.tif", "UInt16", 0}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const QString out = Folder() + r.name;
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("textEdit", out).Do([&](QDialog* d) {
            d->findChild<QComboBox*>("Type")->setCurrentIndex(r.item);
        });
        driver.RunFromMenu(window.ui->actionLasToRaster);
        EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
        EXPECT_TRUE(window.RasterList.contains(out));

        const std::string info = ombrio_test::Compact(ombrio_test::RunCommand("gdalinfo -json " + out.toStdString()));
        // A partly covered cell at the edge counts as a whole one: an extent 101 wide gives
        // ceil(50.5) = 51 columns.
        const int64_t cols = int64_t(std::ceil((h.maxX - h.minX) / 2.0)), rows = int64_t(std::ceil((h.maxY - h.minY) / 2.0));
        EXPECT_NE(info.find("\"size\":[" + std::to_string(cols) + "," + std::to_string(rows) + "]"), std::string::npos)
            << info.substr(0, 300);
        EXPECT_NE(info.find("\"type\":\"" + std::string(r.gdalType) + "\""), std::string::npos);
        std::ostringstream gt;
        // With the default six digits 487654.25 would print as 487654, and this prefix search
        // would accept a wrong fraction.
        gt.precision(17);
        gt << "\"geoTransform\":[" << h.minX;
        EXPECT_NE(info.find(gt.str()), std::string::npos) << info.substr(info.find("geoTransform"), 120);
        EXPECT_NE(info.find(",2.0,0.0,"), std::string::npos);
        // The row step is negative because rows run from north to south, which is why the origin's
        // y is maxY below.
        EXPECT_NE(info.find(",0.0,-2.0]"), std::string::npos);
        EXPECT_NE(info.find("NAD83/UTMzone17N"), std::string::npos) << "the input's coordinate system";

        const raster_fixture::Raster raster = raster_fixture::Read(out.toStdString());
        ASSERT_TRUE(raster.ok);
        EXPECT_DOUBLE_EQ(raster.gt[3], h.maxY);
        const point_raster::Expected x =
            point_raster::Compute(points, {h.minX, h.maxX, h.minY, h.maxY}, 2.0, 2.0, r.code);
        ASSERT_EQ(raster.width, x.cols);
        ASSERT_EQ(raster.height, x.rows);
        int64_t wrong = 0, filled = 0;
        for (size_t k = 0; k < x.value.size(); ++k) {
            // Cells without points are left out, so the value the tool writes there is not tested
            // here.
            if (!x.count[k]) continue;
            ++filled;
            wrong += raster.samples[0][k] != x.value[k];
        }
        // More than half of the grid must have been compared; otherwise zero wrong cells could
        // simply mean that few were looked at.
        EXPECT_GT(filled, cols * rows / 2);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ConversionToolsData, AutzenToCsvWithEveryColumnEqualToAnIndependentReader)
{
    REQUIRE_DATA();
    const std::string las = Copy("las/autzen_trim.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Do([](QDialog* d) { d->findChild<QComboBox*>("ExportFormat")->setCurrentIndex(1); });
    driver.RunFromMenu(window.ui->actionFormat_Convert);
    // The test sets no output path, so this is the name the tool chooses itself.
    const QString csv = Folder() + "autzen_trim_LasToAscii.csv";
    EXPECT_EQ(window.TableList, QStringList{csv});

    const Columns expected = IndependentColumns(las, dir.file("expected.csv"));
    const ombrio_test::CsvTable table = ombrio_test::ReadCsvTable(csv.toStdString());
    EXPECT_EQ(table.header, "\"X\",\"Y\",\"Z\",\"Time\",\"Intensity\",\"Scan Angle\",\"Return Number\",\"Classification\","
                            "\"User Data\",\"Number of Returns\",\"Red\",\"Green\",\"Blue\",\"Point Source ID\","
                            "\"Flight Line Edge\",\"Scan Direction\"");
    // Both counts are asserted because the loop uses one index for the two tables.
    ASSERT_EQ(table.lines.size(), 110000u);
    ASSERT_EQ(expected.rows.size(), 110000u);
    int64_t wrong = 0;
    for (size_t i = 0; i < table.lines.size(); ++i) {
        const auto fields = ombrio_test::SplitFields(table.lines[i]);
        // A line with the wrong number of fields counts as one error and is skipped, as the loop
        // below reads indexes 0 to 15.
        if (fields.size() != 16) {
            ++wrong;
            continue;
        }
        for (int k = 0; k < 16; ++k) {
            // Coordinates at the file's decimals, GPS time at 8, the rest whole numbers.
            const int places = k < 3 ? expected.decimals[k] : k == 3 ? 8 : 0;
            const size_t dot = fields[size_t(k)].find('.');
            // For "12.50" the size is 5 and the dot is at 2, giving 5 - 2 - 1 = 2 places.
            const int written = dot == std::string::npos ? 0 : int(fields[size_t(k)].size() - dot - 1);
            const double a = std::stod(fields[size_t(k)]), b = std::stod(expected.rows[i][size_t(k)]);
            // Half a unit of the last place is allowed, plus a relative term for large values:
            // 640000 at two decimals may differ by 0.005 + 0.00064. Whole numbers get about 0.5,
            // so a difference of 1 still fails. A wrong number of places is an error even if the
            // values agree.
            if (written != places || std::fabs(a - b) > 0.5 * std::pow(10.0, -places) + 1e-9 * std::fabs(b)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ConversionToolsData, ColourSampleToAShapefileOfEveryPoint)
{
    REQUIRE_DATA();
    const std::string las = Copy("formats/1.2-with-color.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionLasToVector);
    // The expected name keeps the input's name only up to its first dot: "1.2-with-color" becomes
    // "1".
    const QString shp = Folder() + "1_LasToVector.shp";
    EXPECT_EQ(window.VectorList, QStringList{shp});

    const std::string info = ombrio_test::RunCommand("ogrinfo -so -al " + shp.toStdString());
    EXPECT_NE(info.find("Geometry: 3D Point"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: 1065"), std::string::npos) << info;
    // Shapefile attribute names hold at most ten characters, hence forms such as "return_tot".
    const char* names[] = {"X", "Y", "Z", "GpsTime", "Intensity", "ScanAngle", "ReturnNum", "asprsclass",
                           "UserData", "return_tot", "R", "G", "B", "PSourceID", "FLineEdge", "ScanDirect"};
    size_t at = 0;
    for (const char* n : names) {
        // Each search starts at the previous match, which tests the order too. The newline and
        // colon make the match a whole name, so "R" can't be found in "ReturnNum".
        at = info.find(std::string("\n") + n + ":", at);
        EXPECT_NE(at, std::string::npos) << n << " missing or out of order";
    }

    const Columns expected = IndependentColumns(las, dir.file("expected.csv"));
    ASSERT_EQ(expected.rows.size(), 1065u);
    // Drivers must be registered before GDALOpenEx can recognise the file.
    GDALAllRegister();
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(shp.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_NE(ds, nullptr);
    OGRLayer* layer = ds->GetLayer(0);
    size_t i = 0;
    int64_t wrong = 0, ground = 0;
    for (auto& f : *layer) {
        // Features and rows are paired by position, so the shapefile has to keep the order of the
        // points in the LAS file.
        const auto& row = expected.rows[i++];
        for (int k = 0; k < 16; ++k) {
            // Compared as text, since the leading zeros of the bits matter.
            if (k == 7) { // the class byte's bits
                wrong += f->GetFieldAsString(k) != row[16];
                ground += row[7] == "2" && std::string(f->GetFieldAsString(k)) == "00000010";
                continue;
            }
            // Fields and the reader's columns follow the same letters.
            const int column = k;
            // Half a unit of the last decimal for coordinates and of the eighth for GPS time; the
            // other fields must match, apart from the 1e-12 added below.
            const double tolerance = k < 3 ? 0.5 * std::pow(10.0, -expected.decimals[k]) : k == 3 ? 5e-9 : 0;
            wrong += std::fabs(f->GetFieldAsDouble(k) - std::stod(row[size_t(column)])) > tolerance + 1e-12;
        }
        // The geometry's height is stored apart from the Z attribute, so it gets its own check.
        const OGRPoint* p = f->GetGeometryRef()->toPoint();
        wrong += std::fabs(p->getZ() - std::stod(row[2])) > 1e-9;
    }
    // The layer belongs to the dataset and can't be used after this.
    GDALClose(ds);
    EXPECT_EQ(i, 1065u);
    EXPECT_EQ(wrong, 0);
    // A fixed non-zero count shows that the class comparison met real ground points.
    EXPECT_EQ(ground, 276) << "class 2 reads 00000010";
}

TEST_F(ConversionToolsData, MegaplotShapefileCarriesNad83Utm17N)
{
    REQUIRE_DATA();
    Copy("las/Megaplot.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Do([](QDialog* d) { d->findChild<QRadioButton*>("All_off")->click(); });
    driver.RunFromMenu(window.ui->actionLasToVector);
    const std::string shp = Folder().toStdString() + "Megaplot_LasToVector.shp";
    // A shapefile's coordinate system is kept in the .prj beside it, so its absence ends the test
    // before ogrinfo is asked.
    ASSERT_TRUE(fs::exists(Folder().toStdString() + "Megaplot_LasToVector.prj"));
    const std::string info = ombrio_test::RunCommand("ogrinfo -so -al " + shp);
    // This output isn't compacted, so the name is searched with its spaces, unlike in the raster
    // test.
    EXPECT_NE(info.find("NAD83 / UTM zone 17N"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: 81590"), std::string::npos);
}

} // namespace
