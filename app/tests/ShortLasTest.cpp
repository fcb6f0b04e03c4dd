// A LAS file whose record area ends before its header's point count, cut after it was added
// to the project: every tool that reads LAS refuses it from its menu entry with a warning,
// lists the file and the reason in the Output log, and writes nothing (no output, no report).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "ClipByPolygon.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "PolygonUnionReference.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::Q;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;

// Types the fields of a region and adds it to the list.
std::function<void(ToolDialogDriver&)> Region(std::vector<std::pair<const char*, QString>> fields)
{
    // Both lambdas copy the fields, because the steps run once the dialog is open, long after the
    // parameter is gone.
    return [fields](ToolDialogDriver& d) {
        d.Do([fields](QDialog* dlg) {
            for (const auto& f : fields) dlg->findChild<QLineEdit*>(f.first)->setText(f.second);
            dlg->findChild<QAbstractButton*>("AddXYRBtn")->click();
        });
    };
}

// A shapefile of one square polygon.
void WriteSquare(const std::string& path, double x0, double y0, double size)
{
    // One shape of one ring, its four corners listed counter-clockwise from the lower left,
    // without repeating the first.
    polygon_union::WriteShapes(path, {{{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}}});
}

// The regression form filled as a user would: the plot table through its button (the map is
// named beside it), its fields, circles of 3 m and OK.
std::function<void(ToolDialogDriver&)> RegressionForm(const QString& table)
{
    return [table](ToolDialogDriver& d) {
        d.Do([table](QDialog* dlg) {
             // The picker must be queued before the click, which opens the file dialog. It lives
             // for this step alone, so it can't answer windows of later steps.
             ombrio_test::ModalResponder picker;
             picker.push(ombrio_test::ModalResponder::chooseFile(table));
             dlg->findChild<QPushButton*>("OutputBtn")->click();
         })
            .Do([](QDialog* dlg) {
                // Indexes follow the header X,Y,Volume of the plot table, so this step has to come
                // after the one that chooses it.
                dlg->findChild<QComboBox*>("X")->setCurrentIndex(0);
                dlg->findChild<QComboBox*>("Y")->setCurrentIndex(1);
                dlg->findChild<QComboBox*>("DependentValue")->setCurrentIndex(2);
                dlg->findChild<QComboBox*>("PlotType")->setCurrentIndex(1);
            })
            .Set("Radius", "3")
            .Press("OK");
    };
}

// Full paths of everything below the folder, as a set, so that two snapshots compare whatever the
// listing order. Contents and sizes aren't covered.
std::set<std::string> FolderFiles(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
    return names;
}

class ShortLas : public ombrio_test::ProjectFixture {};

// All inputs are made first, then the LAS file is cut, then the folder is recorded, and each tool
// runs in turn on that one project. A refusal changes nothing, so every case starts from the same
// state.
TEST_F(ShortLas, EveryToolReadingLasRefusesItAndWritesNothing)
{
    std::vector<OmbrioIO::PointCloud> pts;
    // A lattice of 80 columns by 50 rows at half a metre: x 1000 to 1039.5, y 2000 to 2024.5.
    // Heights run from 0 to 19.9, and every third point is class 2.
    for (int i = 0; i < 4000; ++i)
        pts.push_back(ombrio_test::LasPoint(1000 + (i % 80) * 0.5, 2000 + (i / 80) * 0.5, (i * 37 % 200) * 0.1,
                                            uint8_t(i % 3 == 0 ? 2 : 1), 1, 1));
    const std::string las = Make("cut.las", pts, ombrio_test::LasLayout().Format(0));
    const std::string shp = dir.file("square.shp");
    WriteSquare(shp, 1005, 2005, 10);
    // A DEM under the points for the height normalisation, and a plot table for the regressions.
    raster_fixture::Grid demGrid;
    demGrid.width = 50;
    demGrid.height = 30;
    // The upper left corner is (995, 2030) with 1 m cells, so 50 by 30 cells span x 995 to 1045
    // and y 2000 to 2030.
    const double gt[6] = {995, 1, 0, 2030, 0, -1};
    std::copy(gt, gt + 6, demGrid.gt);
    const std::string dem = dir.file("dem.tif");
    ASSERT_TRUE(raster_fixture::Write(dem, demGrid, [](int, int, int) { return 0.0; }));
    window.AddFiles({Q(dem)});
    const std::string table = dir.file("plots.csv");
    {
        // The inner scope closes the file, so its rows are on disk before a form reads them.
        QFile f(Q(table));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("X,Y,Volume\n");
        // Twelve plots at x 1004 to 1031 and y 2004 to 2016. Circles of 3 m around them stay
        // within the lattice.
        for (int k = 0; k < 12; ++k)
            f.write(QString("%1,%2,%3\n").arg(1004 + (k % 4) * 9).arg(2004 + (k / 4) * 6).arg(50 + 3 * k).toUtf8());
    }
    // Taken before the cut, as the size expected after each tool is derived from it.
    const uintmax_t whole = fs::file_size(las);
    // Cuts 34007 bytes: 1700 whole records and 7 bytes of another. That leaves 2299 complete
    // records and 13 bytes of the next, while the header still says 4000.
    fs::resize_file(las, whole - 1700 * 20 - 7); // format 0: 20-byte records
    // Taken after the shapefile, DEM and plot table exist, so they belong to the expected
    // contents.
    const std::set<std::string> before = FolderFiles(dir.path());

    struct Case {
        const char* name;
        QAction* action;
        std::function<void(ToolDialogDriver&)> fields;
    };
    auto none = [](ToolDialogDriver&) {};
    const Ui::MainWindow& ui = *window.ui;
    // Cases with none get by on the first combo box, picked in the loop. The clip regions lie over
    // the points, so an empty selection can't be why nothing is written. The polygon path is set
    // directly on the dialog, and its cast is unchecked: that action must open a ClipByPolygon.
    const std::vector<Case> cases = {
        {"format convert", ui.actionFormat_Convert, none},
        {"LAS to vector", ui.actionLasToVector, none},
        {"LAS to raster", ui.actionLasToRaster, none},
        {"merge", ui.actionLAS_Merge, none},
        {"tile", ui.actionTile, none},
        {"ground filter", ui.actionFilter, none},
        {"outliers", ui.actionExcluding_the_error_point, none},
        {"extract by intensity", ui.actionExtract_by_Intensity, none},
        {"extract by return", ui.actionExtract_by_return, none},
        {"extract by elevation", ui.actionExtract_by_elevation, none},
        {"extract by class", ui.actionExtract_by_Class, [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 1); }},
        {"boundary", ui.actionLAS_Boundary, none},
        {"clip by circle", ui.actionClip_by_Circle, Region({{"lineEdit", "1010"}, {"lineEdit_2", "2010"}, {"lineEdit_3", "5"}})},
        {"clip by rectangle", ui.actionClip_by_Rectangle,
         Region({{"Top", "2020"}, {"Bottom", "2005"}, {"Left", "1005"}, {"Right", "1030"}})},
        {"clip by polygon", ui.actionClip_by_Polygon,
         [&](ToolDialogDriver& d) { d.Do([&](QDialog* dlg) { static_cast<ClipByPolygon*>(dlg)->ShapefilePath = Q(shp); }); }},
        {"DEM", ui.actionDEM, none},
        {"DSM", ui.actionDSM, none},
        {"density", ui.actionDensity_Metrics, none},
        {"percentiles", ui.actionPercentiles, none},
        {"canopy cover", ui.actionCanpoy_Cover, none},
        {"LAI", ui.actionLAI, none},
        {"gap", ui.actionGAP, none},
        {"point cloud segmentation", ui.actionPoint_Cloud_Segmentation_2, none},
        {"height normalisation", ui.actionNormalization, [](ToolDialogDriver& d) { d.Pick("textEdit", 0); }},
        {"linear regression", ui.actionLinear_Regression, RegressionForm(Q(table))},
        {"support vector regression", ui.actionSupport_Vector_Regression, RegressionForm(Q(table))},
        {"neural network regression", ui.actionArtificial_Neural_Network, RegressionForm(Q(table))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, refusals logged by earlier tools would add to the count below.
        window.OutputLog()->clear();
        const int listed = window.LasList.size();
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0);
        c.fields(driver);
        // Yes to any question, so a tool that wrongly offered its result would go on to add it and
        // show up in the checks below.
        driver.Answer(QMessageBox::Yes).RunFromMenu(c.action);
        const QStringList messages = driver.Messages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_FALSE(messages.contains("Do you want to add results into the project?")) << messages.join(" | ").toStdString();
        const QString log = window.OutputLog()->toPlainText();
        EXPECT_EQ(log.count("Refused " + Q(las) + ": the file is truncated: it holds 2299 of its 4000 point records"), 1)
            << "logged once, however often it was read: " << log.toStdString() << " / "
            << messages.join(" | ").toStdString();
        // Catches leftover temporary files and removed inputs as well as outputs.
        EXPECT_EQ(FolderFiles(dir.path()), before);
        EXPECT_EQ(window.LasList.size(), listed);
        // The snapshot holds names only, so a tool that rewrote the input under its own name at
        // another length is caught here.
        EXPECT_EQ(fs::file_size(las), whole - 1700 * 20 - 7);
    }
}

} // namespace
