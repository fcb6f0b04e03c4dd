// The LAS boundary dialog from its menu entry on generated files: the sampling stride, the
// failure text for inputs that cannot be traced, the output names for one and several inputs,
// and the shapefile it writes as ogrinfo reads it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>

#include "Boundary.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::RunCommand;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// Input coordinate system for the single-polygon test. That test looks for "UTM zone 17N" in the
// ogrinfo output, so the PROJCS name has to keep that wording.
const char* kUtm17 =
    "PROJCS[\"NAD83 / UTM zone 17N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
    "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
    "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-81],PARAMETER["
    "\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
    "AUTHORITY[\"EPSG\",\"26917\"]]";

// A plot sampled every metre: an L-shaped stand of size x size with a quarter cut away.
std::vector<PointCloud> Plot(double x0, double y0, int size)
{
    // Both loops include size, so a full side has size + 1 points. A point is dropped only where i
    // and j both exceed size / 2: with size 40 that is 1681 - 400 = 1281 points. The two arms
    // still reach x0 + size and y0 + size, so the bounding box is that of the full square. The
    // height rises 0.1 per step of i.
    std::vector<PointCloud> pts;
    for (int i = 0; i <= size; ++i)
        for (int j = 0; j <= size; ++j)
            if (i <= size / 2 || j <= size / 2) pts.push_back(ombrio_test::LasPoint(x0 + i, y0 + j, 300 + 0.1 * i));
    return pts;
}

// Adds nothing of its own. The temporary folder dir, the main window and Make, which the tests
// below use, come from the base fixture.
class BoundaryTool : public ombrio_test::ProjectFixture {
protected:
};

TEST_F(BoundaryTool, StrideAndLongestEdgeFollowThePointCount)
{
    // Up to 100000 points nothing is skipped. From there to a million the stride grows so that the
    // sample stays within 100000, as 250000 points at stride 3 give 83334. Above a million the
    // cases expect a stride of 20, and the sample grows with the file again.
    struct Case {
        uint64_t n;
        int stride;
        float edge;
        uint64_t sample;
    } cases[] = {
        {0, 1, 3, 0},           {1, 1, 3, 1},           {100000, 1, 3, 100000},   {100001, 2, 6, 50001},
        {250000, 3, 9, 83334},  {1000000, 10, 30, 100000}, {1000001, 20, 60, 50001}, {4000000, 20, 60, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const int s = Boundary::Stride(c.n);
        EXPECT_EQ(s, c.stride);
        EXPECT_EQ(Boundary::MaxEdge(s), c.edge);
        // Rounds up because record 0 belongs to the sample: 100001 points at stride 2 give (100001
        // + 1) / 2 = 50001. With n = 0 and stride 1 the result is 0.
        EXPECT_EQ((c.n + s - 1) / s, c.sample);
    }
}

// The sample is exactly the records 0, s, 2s, ... below n, also past the first run of ids
// (2^20 records) that one read list covers; z carries each record's number.
TEST_F(BoundaryTool, SampleIsEveryStrideThRecordAcrossReadRuns)
{
    // 1048577 is one record more than 2^20. With 2000000 records the sample itself crosses that
    // boundary: entry 52429 is record 1048580, and the last entry is record 1999980.
    for (const int64_t n : {int64_t(1048577), int64_t(2000000)}) {
        SCOPED_TRACE(n);
        const std::string path = dir.file("sample" + std::to_string(n) + ".las");
        {
            // The inner block ends the writer's life before the same file is opened for reading.
            ombrio_test::LasFileWriter writer(path, ombrio_test::LasLayout().Format(0));
            // x and y wrap every 1000 records while z keeps counting, so record 1234567 lies at
            // (567, 1234) with z 1234567 and can be told apart by z alone.
            for (int64_t i = 0; i < n; ++i)
                ASSERT_TRUE(writer.Add(ombrio_test::LasPoint(double(i % 1000), double(i / 1000), double(i))));
            ASSERT_TRUE(writer.Close());
        }
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(path));
        const int stride = Boundary::Stride(uint64_t(n));
        // Both sizes are above a million. If the stride rule changes, this stops the test before
        // the sample is compared on a wrong assumption.
        ASSERT_EQ(stride, 20);
        std::vector<OmbrioIO::XYZ> sample;
        ASSERT_TRUE(Boundary::ReadSample(las, stride, sample));
        ASSERT_EQ(int64_t(sample.size()), (n + stride - 1) / stride);
        // ASSERT rather than EXPECT, so a shifted sample stops at its first wrong index k and does
        // not print up to 100000 failures.
        for (size_t k = 0; k < sample.size(); ++k) ASSERT_EQ(sample[k].z, double(k) * stride) << k;
        fs::remove(path);
    }
}

TEST_F(BoundaryTool, FailureTextNamesEachInputByItsBaseName)
{
    // The folder is dropped and the name is cut at its first dot, then ".las" is added in lower
    // case: "plot4.old.LAS" becomes "plot4.las". Neither path is created, as only the text is
    // under test.
    EXPECT_EQ(Boundary::FailureText({"/data/plot2.las", "/other/plot4.old.LAS"}),
              "\nplot2.las failed!\nplot4.las failed!\nData is too discrete\nor exist side by side points!");
}

TEST_F(BoundaryTool, OnePolygonWithoutFieldsClosedAndInTheInputsCoordinateSystem)
{
    const auto pts = Plot(600000, 5000000, 40);
    const std::string in = Make("plot.las", pts, ombrio_test::LasLayout().Wkt(kUtm17));
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0);
    driver.RunFromMenu(window.ui->actionLAS_Boundary);
    // Comparing the whole list also shows that no failure box came before the question.
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string shp = dir.file("plot_LasBoundary.shp");
    EXPECT_TRUE(window.VectorList.contains(Q(shp)));

    // 2>&1 puts ogrinfo's error stream into info. The search for "Non closed ring" depends on it,
    // because GDAL reports such warnings there and not in the normal output.
    const std::string info = RunCommand("ogrinfo -al " + shp + " 2>&1");
    EXPECT_NE(info.find("Geometry: Polygon"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: 1"), std::string::npos) << info;
    EXPECT_EQ(info.find("Non closed ring"), std::string::npos) << info;
    EXPECT_NE(info.find("UTM zone 17N"), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(dir.file("plot_LasBoundary.prj")));
    // No attribute fields of ours: a DBF needs one column, so GDAL keeps its "FID" placeholder.
    const size_t feature = info.find("OGRFeature(");
    ASSERT_NE(feature, std::string::npos);
    const size_t value = info.find(" = ", feature);
    ASSERT_NE(value, std::string::npos);
    // Cuts the line from its start through the one character after " = ", which is enough for the
    // single feature's id 0.
    EXPECT_EQ(info.substr(info.rfind('\n', value) + 1, value + 4 - info.rfind('\n', value) - 1), "  FID (Integer64) = 0");
    // Starting behind the first " = ", a second one would mean that another attribute was printed.
    EXPECT_EQ(info.find(" = ", value + 3), std::string::npos) << info;
    // The outline reaches the stand's corners and the inner corner of the cut-away quarter.
    const std::string extent = "Extent: (600000.000000, 5000000.000000) - (600040.000000, 5000040.000000)";
    // The plot starts at (600000, 5000000) with size 40, so the full extent is kept only if no
    // outer point is lost from either arm of the L.
    EXPECT_NE(info.find(extent), std::string::npos) << info;
}

TEST_F(BoundaryTool, FilesThatCannotBeTracedAreReportedTogether)
{
    const std::string good = Make("plot1.las", Plot(0, 0, 30));
    // Two points cannot form a triangle, and the next file has no points at all. Files are picked
    // by the order in which they were made, so these are indexes 1 and 2.
    const std::string two = Make("plot2.las", {ombrio_test::LasPoint(5, 5, 1), ombrio_test::LasPoint(6, 6, 1)});
    const std::string none = Make("plot3.las", {});
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Pick("comboBox", 2);
    driver.RunFromMenu(window.ui->actionLAS_Boundary);
    // Both failures share one box, which comes before the question about the shapefile that was
    // written.
    EXPECT_EQ(driver.Messages(),
              (QStringList{"\nplot2.las failed!\nplot3.las failed!\nData is too discrete\nor exist side by side points!",
                           "Do you want to add results into the project?"}));
    EXPECT_TRUE(fs::exists(dir.file("plot1_LasBoundary.shp")));
    EXPECT_FALSE(fs::exists(dir.file("plot2_LasBoundary.shp")));
    EXPECT_TRUE(window.VectorList.contains(Q(dir.file("plot1_LasBoundary.shp"))));

    // Every input untraceable: the failure text only, no question, the dialog stays open.
    ToolDialogDriver failed;
    failed.Pick("comboBox", 1);
    failed.RunFromMenu(window.ui->actionLAS_Boundary);
    EXPECT_EQ(failed.Messages(),
              QStringList{"\nplot2.las failed!\nData is too discrete\nor exist side by side points!"});
    EXPECT_EQ(failed.Titles(), QStringList{"LasBoundary"});
}

TEST_F(BoundaryTool, OutputNamesForOneAndForSeveralInputs)
{
    Make("a.las", Plot(0, 0, 20));
    fs::create_directory(dir.path() / "res");
    fs::create_directory(dir.path() / "data");
    const std::string b = dir.file("data/b.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(b, Plot(100, 0, 20)));
    // a.las was made first and is index 0; b.las joins the project here as index 1. The picks
    // below rely on this order.
    window.AddFiles({Q(b)});
    const QString res = Q(dir.file("res"));

    // For two inputs only the folder part of the output counts, and each file is named after its
    // input. The folder part ends at the last slash, so "res/b.shp" writes into res, while "res"
    // without a slash is read as a file name and the results land beside it.
    struct Case {
        const char* name;
        std::vector<int> picks;
        QString output;
        QStringList written;
    } cases[] = {
        {"one input, a folder", {0}, res + "/", {res + "/a_LasBoundary.shp"}},
        {"two inputs, a file name", {0, 1}, res + "/b.shp", {res + "/a_LasBoundary.shp", res + "/b_LasBoundary.shp"}},
        {"two inputs, a folder without slash", {0, 1}, res, {Q(dir.file("a_LasBoundary.shp")), Q(dir.file("b_LasBoundary.shp"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        for (int i : c.picks) driver.Pick("comboBox", i);
        // Has to follow the picks, since choosing an input fills in the output name and would
        // overwrite this text.
        driver.Set("textEdit", c.output);
        driver.RunFromMenu(window.ui->actionLAS_Boundary);
        EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
        for (const QString& w : c.written) {
            EXPECT_TRUE(fs::exists(w.toStdString())) << w.toStdString();
            EXPECT_TRUE(window.VectorList.contains(w));
            // The first two cases write the same a_LasBoundary.shp, so it must be gone before the
            // next case checks that the file exists.
            fs::remove(w.toStdString());
        }
    }

    // The default output: a file for one input, then the folder of the input added last.
    QStringList shown;
    ToolDialogDriver names;
    // Reads the output field after each selection, while the dialog is open. The lambda fills
    // shown by reference, so shown has to outlive the run.
    names.Do([&](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>("comboBox");
        auto* out = d->findChild<QLineEdit*>("textEdit");
        combo->setCurrentIndex(0);
        shown << out->text();
        combo->setCurrentIndex(1);
        shown << out->text();
    });
    names.RunFromMenu(window.ui->actionLAS_Boundary);
    EXPECT_EQ(shown, (QStringList{Q(dir.file("a_LasBoundary.shp")), Q(dir.file("data/"))}));

    ToolDialogDriver noInput;
    noInput.Do([](QDialog* d) { d->findChild<QAbstractButton*>("OutputBtn")->click(); });
    noInput.RunFromMenu(window.ui->actionLAS_Boundary);
    // The two texts differ only in capitals, so the exact comparison also fixes their order.
    EXPECT_EQ(noInput.Messages(), (QStringList{"Please add Las file!", "Please add LAS File!"}));
}

TEST_F(BoundaryTool, AShapefileThatCannotBeWrittenEndsTheRun)
{
    Make("plot.las", Plot(0, 0, 20));
    fs::create_directory(dir.path() / "locked");
    ombrio_test::ReadOnlyFolder locked(dir.file("locked"));
    // Some systems and accounts can write despite the folder's permissions. The failure could not
    // be provoked there, so the test is skipped.
    if (!locked.locked()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    const QString out = Q(dir.file("locked/plot.shp"));
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Set("textEdit", out);
    driver.RunFromMenu(window.ui->actionLAS_Boundary);
    // The failure is the only box: the question about adding results must not follow it.
    EXPECT_EQ(driver.Messages(), QStringList{"Create " + out + " Failed!"});
    EXPECT_TRUE(window.VectorList.isEmpty());
}

} // namespace
