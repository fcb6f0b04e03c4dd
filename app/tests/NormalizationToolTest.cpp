// The height normalisation dialog from its menu entry on generated LAS files and DEMs: output
// naming and checks, heights against the DEM, the status codes and the closing warning.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "EpsgWkt.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "LasNormalization.h"
#include "LastDirectory.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ModalResponder;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// The DEM: 2 m cells whose edges coincide with the plot's 100 x 100 m extent.
double Ground(int c, int r) { return 40 + 0.25 * c + 0.5 * r; }
// A grid of 50 x 50 cells from (x0, y1), its north-west corner. The negative row step makes row 0
// the northern one: by default cell (0, 0) covers x 1000 to 1002 and y 2098 to 2100. No coordinate
// system is set; a test that needs one adds wkt itself.
raster_fixture::Grid DemGrid(GDALDataType type, double x0 = 1000, double y1 = 2100)
{
    raster_fixture::Grid g;
    g.width = g.height = 50;
    g.type = type;
    const double gt[6] = {x0, 2, 0, y1, 0, -2};
    std::copy(gt, gt + 6, g.gt);
    return g;
}

// Points on every 5 m of the plot, its far edges included, at heights -3 to 217 above the DEM.
std::vector<PointCloud> Plot(double x0 = 1000, double y0 = 2000)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double x = x0 + 5 * i, y = y0 + 5 * j;
            // A point on the far edge would fall past the grid: x = 1100 gives 50 and is held at
            // 49, as is y = 2000. A plot moved north gives negative rows, which Ground, a plain
            // formula, accepts.
            const int c = std::min(49, int((x - 1000) / 2)), r = std::min(49, int((2100 - y) / 2));
            // i * 21 + j numbers the points 0 to 440 and the remainder runs through 0 to 220, so
            // heights below 0 and above 200 both occur: point 0 stands at -3, point 203 at exactly
            // 200 and point 204 at 201.
            PointCloud p = ombrio_test::LasPoint(x, y, Ground(c, r) + double((i * 21 + j) % 221) - 3.0);
            // The running number travels in gpsTime, so a test can tell whether points were
            // dropped or reordered.
            p.gpsTime = double(pts.size());
            pts.push_back(p);
        }
    return pts;
}

// Puts the DEM into the project before each test, which makes it index 0 of the DEM list. LAS
// files get their combo box index from the order in which a test calls Make.
class NormalizationTool : public ombrio_test::ProjectFixture {
protected:
    void SetUp() override
    {
        dem = dir.file("dem.tif");
        ASSERT_TRUE(raster_fixture::Write(dem, DemGrid(GDT_Float32), [](int, int c, int r) { return Ground(c, r); }));
        window.AddFiles({Q(dem)});
    }
    // A DEM put into the DEM combo box as its picker would.
    static ToolDialogDriver::Step UseDem(const std::string& path)
    {
        // The path is captured by value because the step runs later, when the dialog is up. Here
        // textEdit is the DEM combo box; the output path is in textEdit_2. The new entry is
        // selected by position, so a path that is listed already does no harm.
        return [path](QDialog* d) {
            auto* combo = d->findChild<QComboBox*>("textEdit");
            combo->addItem(Q(path));
            combo->setCurrentIndex(combo->count() - 1);
        };
    }
    std::string dem;
};

TEST_F(NormalizationTool, OutputNamesAndChecks)
{
    // Picks 0, 1 and 2 below. plot and c/plot share a file name for the clash case, and plot2.x
    // shows that the output name stops at the first dot: plot2_Normalization.las.
    const std::string plot = Make("plot.las", Plot());
    Make("b/plot2.x.las", Plot());
    Make("c/plot.las", Plot());
    fs::create_directories(dir.file("out"));
    const QString ask = "Do you want to add results into the project?";
    const QString invalid = "Output Path is invalid! Please reset!";
    struct Case {
        const char* name;
        // In picking order, which matters: the default folder is that of the last pick.
        std::vector<int> picks;
        bool chooseDem;
        QString typed; // null: the default the picks left
        QString message;
        // The output field once the run has corrected or cleared it, as with result.txt turned
        // into result.las.
        QString fieldAfter;
        QStringList written;
    } cases[] = {
        {"one input: named after it", {0}, true, {}, ask, Path("plot_Normalization.las"),
         {Path("plot_Normalization.las")}},
        {"one input: another extension becomes .las", {0}, true, Path("out/result.txt"), ask, Path("out/result.las"),
         {Path("out/result.las")}},
        {"one input: a folder", {0}, true, Path("out/"), ask, Path("out/plot_Normalization.las"),
         {Path("out/plot_Normalization.las")}},
        {"several: the folder of the last input", {0, 1}, true, {}, ask, Path("b/"),
         {Path("b/plot_Normalization.las"), Path("b/plot2_Normalization.las")}},
        {"several: a file name is dropped", {1, 0}, true, Path("out/x.las"), ask, Path("out/"),
         {Path("out/plot2_Normalization.las"), Path("out/plot_Normalization.las")}},
        {"several: a folder without a slash is its parent", {1, 0}, true, Path("out"), ask, Path(""),
         {Path("plot2_Normalization.las"), Path("plot_Normalization.las")}},
        {"no input", {}, true, Path("out/x.las"), "Please add LAS File!", Path("out/x.las"), {}},
        {"no DEM chosen", {0}, false, {}, "Please add DEM File!", Path("plot_Normalization.las"), {}},
        {"no output", {0}, true, "", "Output Path is empty! Please set!", "", {}},
        {"the output is the input", {0}, true, Q(plot), invalid, "", {}},
        {"two inputs, one output name", {0, 2}, true, Path("out/"),
         Q(plot) + " and " + Path("c/plot.las") + " would both be written to " + Path("out/plot_Normalization.las") +
             "!\nPlease rename one of them.",
         Path("out/"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        for (int i : c.picks) driver.Pick("comboBox", i);
        if (c.chooseDem) driver.Pick("textEdit", 0);
        // A null text leaves the default alone; an empty one is typed, as the case without output
        // needs.
        if (!c.typed.isNull()) driver.Set("textEdit_2", c.typed);
        QString after;
        driver.Capture("textEdit_2", &after);
        const int before = window.LasList.size();
        const QStringList known = window.LasList;
        driver.RunFromMenu(window.ui->actionNormalization);
        ASSERT_FALSE(driver.Messages().isEmpty());
        EXPECT_EQ(driver.Messages().last(), c.message);
        EXPECT_EQ(driver.Titles().last(), "LasNormalization");
        EXPECT_EQ(after, c.fieldAfter);
        // A file the project lists already is not listed again.
        QStringList added;
        // The case that types out without a slash writes plot_Normalization.las again, listed
        // since the first case, so only plot2_Normalization.las counts as added.
        for (const QString& f : c.written)
            if (!known.contains(f)) added << f;
        EXPECT_EQ(window.LasList.mid(before), added);
        for (const QString& f : c.written) EXPECT_EQ(ReadAllPoints(f.toStdString()).size(), Plot().size());
        if (c.message != ask) {
            EXPECT_EQ(driver.Sightings("LasNormalization"), 2) << "the dialog stays open";
        }
    }
}

// Each z less the DEM cell under it, out-of-range heights 0, in input order; the points on the
// DEM's right and bottom edges read its last column and row.
TEST_F(NormalizationTool, HeightsAboveTheDem)
{
    const auto pts = Plot();
    Make("plot.las", pts);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("textEdit", 0).RunFromMenu(window.ui->actionNormalization);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("plot_Normalization.las");
    const auto back = ReadAllPoints(out);
    ASSERT_EQ(back.size(), pts.size());
    double minZ = 1e300, maxZ = -1e300;
    for (size_t i = 0; i < pts.size(); ++i) {
        const int c = std::min(49, int((pts[i].x - 1000) / 2)), r = std::min(49, int((2100 - pts[i].y) / 2));
        double h = pts[i].z - Ground(c, r);
        // Both limits are kept: 200 stays 200, while -3 and 201 become 0.
        if (h < 0 || h > 200) h = 0;
        ASSERT_NEAR(back[i].z, h, 0.0051) << i;
        // Many heights are 0, so z alone would not show two points swapped; the number in gpsTime
        // does.
        ASSERT_EQ(back[i].gpsTime, pts[i].gpsTime);
        ASSERT_EQ(back[i].x, pts[i].x);
        minZ = std::min(minZ, back[i].z), maxZ = std::max(maxZ, back[i].z);
    }
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(out));
    EXPECT_EQ(las.header.pointRecordsCount, pts.size());
    EXPECT_NEAR(las.header.minZ, minZ, 1e-9);
    EXPECT_NEAR(las.header.maxZ, maxZ, 1e-9);
}

TEST_F(NormalizationTool, StatusCodes)
{
    using S = LasNormalization::Status;
    // Two codes, 0.1 and 0.5, both read as DemFailed, so a Status does not tell which one was
    // returned.
    const std::pair<float, S> cases[] = {{0.1f, S::DemFailed}, {0.2f, S::LasFailed},  {0.3f, S::NotCovered},
                                         {0.4f, S::Cancelled}, {0.5f, S::DemFailed},  {0.6f, S::WriteFailed},
                                         {1.9f, S::Done}};
    for (const auto& [status, read] : cases) EXPECT_EQ(LasNormalization::ReadStatus(status), read) << status;
}

// The outcomes of a run: what is warned, what is written, what is offered.
TEST_F(NormalizationTool, FailuresAndTheClosingWarning)
{
    const std::string inside = Make("inside.las", Plot());
    // Reaches to x 1150 and y 2150 while the DEM ends at 1100 and 2100, hence the 50 to the east
    // and north in the message.
    const std::string outside = Make("outside.las", Plot(1050, 2050));
    const std::string empty = Make("empty.las", {});
    // Made as a valid file first, then overwritten with text, so it can be picked like the others
    // but fails once the dialog opens it.
    const std::string broken = Make("broken.las", Plot());
    std::ofstream(broken, std::ios::trunc) << "no longer a LAS file";
    const std::string text = dir.file("text.tif");
    std::ofstream(text) << "no raster";
    const std::string complex = dir.file("complex.tif");
    ASSERT_TRUE(raster_fixture::Write(complex, DemGrid(GDT_CInt16), [](int, int c, int r) { return Ground(c, r); }));
    // An output gets the extension .las, so it can name the DEM only if the DEM has that extension
    // too.
    const std::string demLas = dir.file("ground.las"); // a DEM under a LAS name
    fs::copy_file(dem, demLas);
    fs::create_directories(dir.file("locked"));
    ombrio_test::ReadOnlyFolder lock(dir.file("locked"));
    // Coordinate systems as other writers declare them: a WKT record, GeoTIFF keys, a GeoTIFF DEM.
    const std::string utm11 = Make("utm11.las", Plot(), ombrio_test::LasLayout().Wkt(ombrio_test::EpsgWkt(32611)));
    Make("albers.las", Plot(), ombrio_test::LasLayout().ProjectedKey(3005));
    const std::string albersDem = dir.file("dem3005.tif");
    raster_fixture::Grid albersGrid = DemGrid(GDT_Float32);
    // The one DEM here that declares a system. Against it utm11 is refused and albers, with the
    // same code 3005, passes; the plain DEM accepts utm11.
    albersGrid.wkt = ombrio_test::EpsgWkt(3005);
    ASSERT_TRUE(raster_fixture::Write(albersDem, albersGrid, [](int, int c, int r) { return Ground(c, r); }));
    const QString ask = "Do you want to add results into the project?";
    const QString mismatch = "The " + Q(outside) +
                             " file don't match DEM file! The DEM falls short of the file's extent: its east edge by "
                             "50, its north edge by 50.\n";
    // An input that is not covered, has no points or is in another system is reported and the
    // others go on. One that cannot be opened ends the run: inside.las is picked first there, yet
    // nothing is offered.
    struct Case {
        const char* name;
        std::vector<int> picks; // 0 inside, 1 outside, 2 empty, 3 broken, 4 utm11, 5 albers
        std::string demPath;
        QString output; // null: the default
        QStringList messages;
        QStringList offered;
    } cases[] = {
        {"one covered, one not", {0, 1}, dem, Path("out/"), {mismatch, ask}, {Path("out/inside_Normalization.las")}},
        {"none covered: no question", {1}, dem, {}, {mismatch}, {}},
        {"an input without points", {2, 0}, dem, Path("out2/"),
         {"The " + Q(empty) + " file has no points!\n", ask}, {Path("out2/inside_Normalization.las")}},
        {"an input the dialog cannot open stops the run", {0, 3}, dem, Path("out3/"), {"Open LAS file failed!"}, {}},
        {"a DEM that is no raster", {0}, text, {}, {"Read DEM file failed!"}, {}},
        {"a DEM of complex samples", {0}, complex, {}, {"Read DEM file failed!"}, {}},
        {"an output that cannot be written", {0}, dem, Path("locked/"), {"Write LAS file failed!"}, {}},
        {"an output that would replace the DEM", {0}, demLas, Q(demLas), {"Output Path is invalid! Please reset!"}, {}},
        {"a LAS file in another coordinate system than the DEM's", {4, 5}, albersDem, Path("out4/"),
         {"The " + Q(utm11) +
              " file don't match DEM file! The LAS file is in \"WGS 84 / UTM zone 11N\" and the DEM in \"NAD83 / BC "
              "Albers\".\n",
          ask},
         {Path("out4/albers_Normalization.las")}},
        {"a DEM that declares no coordinate system", {4}, dem, Path("out5/"), {ask}, {Path("out5/utm11_Normalization.las")}},
    };
    // Each case that writes has a folder of its own: an output listed already would not be added
    // again, and the comparison with offered would fail.
    for (const char* sub : {"out", "out2", "out3", "out4", "out5"}) fs::create_directories(dir.file(sub));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Left out where the folder stays writable in spite of the lock, as for an account that
        // permission bits do not bind.
        if (c.output == Path("locked/") && !lock.locked()) continue;
        ToolDialogDriver driver;
        for (int i : c.picks) driver.Pick("comboBox", i);
        driver.Do(UseDem(c.demPath));
        if (!c.output.isNull()) driver.Set("textEdit_2", c.output);
        const int before = window.LasList.size();
        driver.RunFromMenu(window.ui->actionNormalization);
        EXPECT_EQ(driver.Messages(), c.messages);
        EXPECT_EQ(window.LasList.mid(before), c.offered);
        if (!c.messages.contains(ask)) {
            EXPECT_EQ(driver.Sightings("LasNormalization"), 2);
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("inside_Normalization.las"))) << "the refused DEMs wrote nothing";
    EXPECT_FALSE(fs::exists(dir.file("out2/empty_Normalization.las")));
    EXPECT_FALSE(fs::exists(dir.file("out4/utm11_Normalization.las"))) << "nothing of the refused input";
}

TEST_F(NormalizationTool, PickersFillTheDemListAndRememberTheOutput)
{
    LasNormalization d;
    d.ProjectRasterList = QStringList{Q(dem)};
    d.InitComboBoxes();
    auto* combo = d.findChild<QComboBox*>("textEdit");
    EXPECT_EQ(combo->currentIndex(), -1) << "no DEM chosen at first";
    ModalResponder r;
    // Both answers are queued before the clicks that open the file dialogs. The project's entry
    // and two picks make 3, with the last pick, index 2, current.
    r.push(ModalResponder::chooseFile(Q(dem)));
    r.push(ModalResponder::chooseFile(Q(dem)));
    d.findChild<QPushButton*>("OutputBtn")->click();
    d.findChild<QPushButton*>("OutputBtn")->click();
    EXPECT_EQ(combo->count(), 3) << "a DEM picked twice is listed twice";
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->currentText(), Q(dem));
    // After a DEM pick this holds the folder, after an output pick the whole path, so code that
    // reads it must take either.
    EXPECT_EQ(LastDirectory, Q(dir.path().string()));

    fs::create_directories(dir.file("out"));
    r.push(ModalResponder::chooseFile(Path("out/res.final.las")));
    d.findChild<QPushButton*>("OutputBtn_2")->click();
    EXPECT_EQ(d.findChild<QLineEdit*>("textEdit_2")->text(), Path("out/res.final.las"));
    EXPECT_EQ(LastDirectory, Path("out/res.final.las")) << "the chosen path itself";
}

} // namespace

namespace {

// A cancel ends the run without a message and leaves the dialog open; nothing is offered.
TEST_F(NormalizationTool, ACancelledRunEndsQuietly)
{
    // 40 copies of the 441 points, 17640 in all, give the run more work for the cancel to land in.
    std::vector<PointCloud> many;
    for (int k = 0; k < 40; ++k) {
        auto part = Plot();
        many.insert(many.end(), part.begin(), part.end());
    }
    Make("plot.las", many);
    ToolDialogDriver driver;
    // Neither Rejected (0) nor Accepted (1), so a finished signal that does not come shows up.
    int result = -1;
    // Connected from inside a step because that is where the test gets hold of the dialog. The
    // reference to result stays valid, as RunFromMenu returns before the variable goes out of
    // scope.
    driver.Do([&](QDialog* d) { QObject::connect(d, &QDialog::finished, [&](int r) { result = r; }); });
    driver.Pick("comboBox", 0).Pick("textEdit", 0).CancelProgress().RunFromMenu(window.ui->actionNormalization);
    EXPECT_EQ(driver.Messages(), QStringList{});
    EXPECT_EQ(result, QDialog::Rejected) << "not accepted: the dialog stayed open";
    EXPECT_EQ(window.LasList.size(), 1);
}

} // namespace
