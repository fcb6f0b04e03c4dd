// A run that does not finish leaves no output under its final name: every tool family from its
// menu entry, cancelled halfway, over an output that was already there. Also the merge's refusal
// of inputs its header cannot hold, and results that are in the project already.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

#include "CProcessDlg.h"
#include "EpsgWkt.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

// Written to a case's output before its run, so an output that was truncated, replaced or deleted
// reads back as something else.
const QByteArray kPrevious = "an output of an earlier run\n";

void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    // The stream is a temporary, flushed and closed at the end of this statement, so the bytes are
    // in the file before a tool opens it. It truncates an existing file but creates no folder,
    // which is why `out` and `tiles` are made first.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray ReadBytes(const std::string& path)
{
    // A missing file gives empty bytes, not an error. As kPrevious is not empty, a deleted output
    // fails the comparison just as an altered one does.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return QByteArray::fromStdString(s.str());
}

std::set<std::string> Listing(const fs::path& dir)
{
    // Names are relative to `dir`, and folders count too, so a leftover temporary folder shows as
    // well as a file. The set makes two listings comparable whatever order the iterator gives.
    std::set<std::string> names;
    // Spatial indexes that reading the inputs builds are no outputs.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() != ".ldx") names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Ground (class 2) on a 0.5 m lattice over 200 x 200 m with a first return 10 m above each.
std::vector<PointCloud> Plot(double x0, double y0)
{
    std::vector<PointCloud> pts;
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 400; ++c) {
            // Positions run from 0.25 to 199.75 m past the origin, so a plot begun 200 m further
            // east adjoins this one without overlap. At c = 100 and r = 50 the ground is 100 + 1 +
            // 1 = 102 m.
            const double x = x0 + 0.5 * c + 0.25, y = y0 + 0.5 * r + 0.25, g = 100 + 0.01 * c + 0.02 * r;
            pts.push_back(ombrio_test::LasPoint(x, y, g, 2, 2, 2));
            // Sine times cosine stays between -1 and 1, so the canopy lies 5 to 15 m above the
            // ground.
            pts.push_back(ombrio_test::LasPoint(x - 0.1, y, g + 10 + std::sin(0.3 * c) * std::cos(0.2 * r) * 5, 5, 1, 2));
        }
    return pts;
}

// Presses the progress dialog's Cancel once the run has passed half of its way; a tool dialog
// left open by a silent cancel is then closed.
class CancelHalfway {
public:
    // `during`, when given, is the progress message of the stage to cancel in.
    explicit CancelHalfway(std::string during = {}) : during_(std::move(during))
    {
        // Progress windows of earlier runs (a finished message left open) are not this run's.
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<CProcessDlg*>(w)) earlier_.insert(w);
        // A zero timeout fires whenever the event loop is idle, the nested loops of modal dialogs
        // included, so this runs while the tool's menu handler has not returned yet. The timer is
        // a member, hence the connection that captures `this` ends with the object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!done_) {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* p = qobject_cast<CProcessDlg*>(w);
                        p && !earlier_.count(w) && p->isVisible() && p->Position > 0.5 &&
                        (during_.empty() || p->GetMessageText() == during_)) {
                        // Set before cancel(), so that a tick arriving while cancel() is still at
                        // work does not cancel again. The return then drops the widget list, which
                        // may be stale by now.
                        done_ = true;
                        p->cancel();
                        return;
                    }
                // Until the cancel is done no dialog is rejected, as that would close the tool
                // before its run.
                return;
            }
            // Message boxes are passed over, so the text a cancel shows is left for the driver to
            // record.
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d && d->isVisible() && !qobject_cast<QMessageBox*>(d) && !qobject_cast<CProcessDlg*>(d)) d->reject();
        });
        timer_.start(0);
    }
    // The test checks this, as a run that never got going would also leave the old output
    // untouched.
    bool done() const { return done_; }

private:
    QTimer timer_;
    bool done_ = false;
    // Compared as addresses and never dereferenced, since these dialogs may be deleted while this
    // object lives.
    std::set<QWidget*> earlier_;
    std::string during_;
};

class UnfinishedOutputs : public ombrio_test::ProjectFixture {};

// The cases share one window, and their fixed combo box indexes hold only as long as a cancelled
// run adds nothing to the project. Each case writes the old output, lists the folder, arms the
// cancel, fills in the dialog and runs it, then compares messages, bytes, listing and project.
TEST_F(UnfinishedOutputs, ACancelHalfwayLeavesThePreviousOutputOfEveryFamily)
{
    Make("plot.las", Plot(500000, 5200000));
    Make("east.las", Plot(500200, 5200000));
    // A canopy height raster of 1100 x 1000 cells of 0.5 m: large enough to be segmented in
    // tiles, which is where a cancel is heard. A crown every 10 m.
    raster_fixture::Grid chm;
    chm.width = 1100;
    chm.height = 1000;
    // North-up, with the corner at (500000, 5200500): 1100 x 0.5 = 550 m to the east and 1000 x
    // 0.5 = 500 m to the south, down to y = 5200000.
    const double gt[6] = {500000, 0.5, 0, 5200500, 0, -0.5};
    std::copy(gt, gt + 6, chm.gt);
    const std::string chmPath = dir.file("chm.tif");
    ASSERT_TRUE(raster_fixture::Write(chmPath, chm, [](int, int c, int r) {
        const double dx = std::fmod(c * 0.5, 10.0) - 5, dy = std::fmod(r * 0.5, 10.0) - 5;
        const double d = std::hypot(dx, dy);
        // A crown falls from 20 m at its middle through 17.5 m at d = 2 towards 10 m at the rim,
        // and is 0 from d = 4 on. Middles lie at c = 10, 30, 50 and so on, and likewise for r.
        return d < 4 ? 20 * (1 - 0.5 * (d / 4) * (d / 4)) : 0.0;
    }));
    window.AddFiles({Q(chmPath)});
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "tiles");
    // Plots of 2 m squares over the first file for the regression, whose report stays with the
    // earlier map.
    const std::string plots = dir.file("plots.csv");
    {
        // The enclosing block closes the stream, which flushes the table before a tool reads it.
        std::ofstream table(plots);
        table << "X,Y,Height\n";
        for (int k = 0; k < 40; ++k) {
            // Eight columns by five rows: k = 39 gives c = 20 + 7 * 45 = 335 and r = 20 + 4 * 80 =
            // 340, still inside Plot's 400 x 400 lattice.
            const int c = 20 + (k % 8) * 45, r = 20 + (k / 8) * 80;
            table << 500000 + 0.5 * c + 0.25 << "," << 5200000 + 0.5 * r + 0.25 << ","
                  << 10 + std::sin(0.3 * c) * std::cos(0.2 * r) * 5 << "\n";
        }
    }

    auto plotOnly = [](ToolDialogDriver& d) { d.Pick("comboBox", 0); };
    // The members with defaults come last, so a case can leave them out. `name` is more than a
    // label: the loop compares it with "tile" to pass a folder instead of a file.
    struct Case {
        const char* name;
        QAction* action;
        std::string output; // relative to the temporary folder; written beforehand
        std::function<void(ToolDialogDriver&)> setUp;
        // Only messages holding both "Failed" and "!" are compared with this list, so an empty one
        // means a cancel that reports no failure.
        QStringList messages; // what the cancel shows
        std::vector<std::string> sideFiles = {}; // suffixes of the output's other files, written beforehand
        const char* outputField = "textEdit";
        // Compared with the whole progress text, so it has to match the stage's message to the
        // last dot.
        std::string during = {}; // the stage cancelled, when not the first past half way
    } cases[] = {
        {"DEM", window.ui->actionDEM, "out/dem.tif",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("lineEdit", "1.0").Set("lineEdit_2", "1.0"); }, {}},
        {"extract by return", window.ui->actionExtract_by_return, "out/extract.las", plotOnly, {}},
        {"merge", window.ui->actionLAS_Merge, "out/merged.las",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Pick("comboBox", 1); }, {}},
        {"tile", window.ui->actionTile, "tiles/plot_0_0.las",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("WidthLine", "20").Set("HeightLine", "20"); }, {}},
        {"clip by circle", window.ui->actionClip_by_Circle, "out/clip.las",
         [](ToolDialogDriver& d) {
             // The circle is centred on the plot, whose corners are about 141 m away, so a radius
             // of 300 m takes in all of its points.
             d.Pick("comboBox", 0).Do([](QDialog* dlg) {
                 dlg->findChild<QLineEdit*>("lineEdit")->setText("500100");
                 dlg->findChild<QLineEdit*>("lineEdit_2")->setText("5200100");
                 dlg->findChild<QLineEdit*>("lineEdit_3")->setText("300");
                 dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
             });
         },
         {}},
        {"LAS to raster", window.ui->actionLasToRaster, "out/raster.tif",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("X", "0.5").Set("Y", "0.5"); }, {}},
        {"canopy cover", window.ui->actionCanpoy_Cover, "out/cover.tif",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("lineEdit", "1").Set("lineEdit_2", "1"); }, {}},
        {"metrics table", window.ui->actionPercentiles, "out/metrics.csv",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("lineEdit", "1").Set("lineEdit_2", "1"); }, {}},
        {"point cloud segmentation", window.ui->actionPoint_Cloud_Segmentation_2, "out/trees.csv",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("lineEdit", "1.5"); },
         {"Point Cloud Segmentation Failed!"}},
        {"CHM segmentation", window.ui->actionCrownRaster_2, "out/crowns.csv",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0); }, {"CHM Segmentation Failed!"}},
        {"boundary", window.ui->actionLAS_Boundary, "out/outline.shp", plotOnly, {}, {".shx", ".dbf", ".prj"}},
        {"regression map", window.ui->actionSupport_Vector_Regression, "out/regression.tif",
         [plots](ToolDialogDriver& d) {
             d.Pick("comboBox", 0)
                 .Do([plots](QDialog* dlg) {
                     ombrio_test::ModalResponder picker; // the plot table through its own button
                     // Queued before the click, which does not return until the file dialog it
                     // opens has been answered.
                     picker.push(ombrio_test::ModalResponder::chooseFile(Q(plots)));
                     dlg->findChild<QPushButton*>("OutputBtn")->click();
                     dlg->findChild<QComboBox*>("X")->setCurrentIndex(0);
                     dlg->findChild<QComboBox*>("Y")->setCurrentIndex(1);
                     dlg->findChild<QComboBox*>("DependentValue")->setCurrentIndex(2);
                 })
                 .Set("Radius", "2")
                 .Press("OK");
         },
         {}, {".html"}, "OutputPath", "Predicting....."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.output);
        WriteBytes(out, kPrevious);
        std::vector<std::string> sides;
        for (const std::string& suffix : c.sideFiles) {
            // out/outline.shp gives out/outline.shx here. The suffix is also added to the bytes,
            // so two side files written over each other would show.
            sides.push_back(fs::path(out).replace_extension(suffix).string());
            WriteBytes(sides.back(), kPrevious + suffix.c_str());
        }
        const std::set<std::string> before = Listing(dir.path());
        const int projectFiles = window.LasList.size() + window.RasterList.size() + window.TableList.size();

        // Built afresh for each case and before its run, so progress windows left by the cases
        // before it count as earlier ones.
        CancelHalfway cancel(c.during);
        ToolDialogDriver driver;
        c.setUp(driver);
        // Converted to a string because comparing two `const char*` would compare addresses, not
        // text.
        const bool folder = std::string(c.name) == "tile";
        driver.Set(c.action == window.ui->actionCrownRaster_2 ? "textEdit_2" : c.outputField,
                   folder ? Q(fs::path(out).parent_path().string()) + "/" : Q(out));
        driver.RunFromMenu(c.action);

        EXPECT_TRUE(cancel.done()) << "the run never passed half of its way";
        EXPECT_EQ(driver.Messages().filter("Failed").filter("!"), c.messages);
        EXPECT_TRUE(driver.Messages().filter("add results").isEmpty()) << "nothing offered";
        EXPECT_EQ(ReadBytes(out), kPrevious) << "the previous output is untouched";
        for (size_t k = 0; k < sides.size(); ++k)
            EXPECT_EQ(ReadBytes(sides[k]), kPrevious + c.sideFiles[k].c_str()) << sides[k];
        // Only plot_0_0.las is written beforehand for the tile case, so this is the check that
        // catches any other tile left behind.
        EXPECT_EQ(Listing(dir.path()), before) << "no partial or temporary file is left";
        EXPECT_EQ(window.LasList.size() + window.RasterList.size() + window.TableList.size(), projectFiles);
    }
}

TEST_F(UnfinishedOutputs, MergeRefusesInputsTheFirstHeaderCannotHold)
{
    auto pts = [](uint8_t cls) {
        std::vector<PointCloud> p;
        for (int i = 0; i < 20; ++i) p.push_back(ombrio_test::LasPoint(500000 + i, 5200000 + i, 100 + i, cls));
        return p;
    };
    // Near the points, so that a scale of 0.001 holds them.
    auto at = [] { return ombrio_test::LasLayout().Offset(500000, 5200000); };
    const std::string utm10 = ombrio_test::EpsgWkt(32610), utm11 = ombrio_test::EpsgWkt(32611);
    // The cases stand on both sides of each rule. Point format 1 has five bits for the class, so
    // 31 is the last that fits and 129 does not, while format 6 has eight bits and takes 143.
    // Values in steps of 0.01 are whole multiples of 0.001, but not the other way round.
    struct Case {
        const char* name;
        std::vector<PointCloud> second;
        ombrio_test::LasLayout first, other;
        QString reason; // empty: merged
    } cases[] = {
        {"class 129 into format 1", pts(129), at().Format(1), at().Format(6),
         "it has classes above 31, which point format 1 of the first file cannot hold."},
        {"class 31 into format 1", pts(31), at().Format(1), at().Format(6), {}},
        {"class 143 into format 6", pts(143), at().Format(6), at().Format(6), {}},
        {"a finer scale", pts(2), at().Scale(0.01), at().Scale(0.001),
         "its scale (0.001, 0.001, 0.001) is finer than the first file's (0.01, 0.01, 0.01)."},
        {"a coarser scale", pts(2), at().Scale(0.001), at().Scale(0.01), {}},
        {"another coordinate system", pts(2), at().Wkt(utm10), at().Wkt(utm11),
         "it is in another coordinate system than the first file."},
        {"the same coordinate system", pts(2), at().Wkt(utm10), at().Wkt(utm10), {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(n++);
        const std::string first = dir.file("first" + tag + ".las"), second = dir.file("second" + tag + ".las");
        ASSERT_TRUE(ombrio_test::WriteLasFile(first, pts(2), c.first));
        ASSERT_TRUE(ombrio_test::WriteLasFile(second, c.second, c.other));
        const std::string out = dir.file("merged" + tag + ".las");
        // Read anew for each case, since a merged result may have joined the list. The two files
        // appended next then have the indexes `before` and `before + 1`.
        const int before = window.LasList.size();
        window.LasList << Q(first) << Q(second);
        ToolDialogDriver driver;
        // The order of the picks matters: the first file's header sets the limits and the second
        // file is judged against them.
        driver.Pick("comboBox", before).Pick("comboBox", before + 1).Set("textEdit", Q(out));
        driver.RunFromMenu(window.ui->actionLAS_Merge);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
            EXPECT_TRUE(fs::exists(out));
        } else {
            // The whole list is compared, so a refusal followed by an offer to add results would
            // fail as well.
            EXPECT_EQ(driver.Messages(),
                      QStringList{QDir::toNativeSeparators(Q(second)) + " cannot be merged: " + c.reason});
            EXPECT_FALSE(fs::exists(out)) << "refused before anything is written";
        }
    }
}

TEST_F(UnfinishedOutputs, ARunOverAResultInTheProjectDoesNotListItTwice)
{
    Make("plot.las", Plot(500000, 5200000));
    const QString out = Path("again.las");
    // The second pass finds its output both on disk and in the project.
    for (int run = 0; run < 2; ++run) {
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("textEdit", out).RunFromMenu(window.ui->actionExtract_by_return);
    }
    // Exactly 1 also shows that the first run did add its result; the size of 2 below is plot.las
    // and again.las.
    EXPECT_EQ(window.LasList.count(out), 1);
    EXPECT_EQ(window.LasList.size(), 2);
}

} // namespace
