// Failure messages that name their cause, and the order of a failure: the warning is shown
// while the run's progress dialog is still open, then the progress dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QSlider>

#include "CDEM.h"
#include "CHMSegment.h"
#include "CProcessDlg.h"
#include "CanpoyCover.h"
#include "DensityMetrics.h"
#include "ClipByPolygon.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "PointCloudSegment.h"
#include "PolygonUnionReference.h"
#include "QStringPrinter.h"
#include "ReadOnlyFolder.h"
#include "RegressionFixture.h"
#include "SurfaceRoad.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

// Drives tool dialogs into failure with files that are empty, unreadable or out of range, and
// checks the text of the message boxes that result. The first test builds each dialog directly
// through Ready, clicks its Ok button, and has Note record what each box said and whether a
// progress dialog was visible at that moment. The second starts the tools from the menu actions of
// a MainWindow, with ToolDialogDriver filling in the dialogs, and looks for a given text among the
// messages. Both use files written into the fixture's temporary folder.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// What a message box saw: its text, and whether a progress dialog was open behind it.
struct Box {
    QString text;
    bool progressOpen = false;
};

// Answers every message box with `button`, noting it.
ModalResponder::Handler Note(std::vector<Box>& boxes, QMessageBox::StandardButton button)
{
    // The returned handler keeps a reference to `boxes`, so the vector must outlive the responder
    // that holds the handler; `button` is copied.
    return [&boxes, button](QWidget* w) {
        Box b;
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box) b.text = box->text();
        // The scan has to happen here, while the box is still up: once it is answered the run goes
        // on and may close its progress dialog.
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* p = qobject_cast<CProcessDlg*>(widget)) b.progressOpen = b.progressOpen || p->isVisible();
        boxes.push_back(b);
        // A box without the wanted button is rejected, and so is any other dialog, so no modal
        // loop is left waiting for a user. button() returns null when the box lacks the button,
        // hence the test before the click.
        if (box && box->button(button)) box->button(button)->click();
        else if (box) box->reject();
        else if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
}

// Gives each test a fresh temporary folder with one usable plot and three failing inputs: a LAS
// file that holds no points, and two text files named as a LAS file and a raster.
class ToolFailureMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "out");
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("empty.las"), {}, ombrio_test::LasLayout()));
        surface_road::WritePlot(dir.file("plot.las"));
        // Plain text lacks the signature a LAS or TIFF reader looks for, so opening fails;
        // empty.las opens and only then proves to hold no points.
        std::ofstream(dir.file("broken.las")) << "not a LAS file";
        std::ofstream(dir.file("broken.tif")) << "not a raster";
    }

public:
    // Public because the case table calls it through a reference to ToolFailureMessages: the test
    // class derives from the fixture, and C++ gives a derived class no access to protected members
    // through a base reference.
    QString Path(const char* name) const { return Q(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
};

// A tool dialog with its project files, its inputs picked in the combo box and its output set.
template <class Dlg>
std::unique_ptr<QDialog> Ready(const QStringList& inputs, const QString& output)
{
    auto d = std::make_unique<Dlg>(nullptr);
    // The list goes in before InitComboBox, which takes no argument and must find it in the
    // dialog. The picks come after ClearInputs so that clearing cannot undo them.
    d->projectFiles = inputs;
    d->InitComboBox();
    d->ClearInputs();
    auto* combo = d->template findChild<QComboBox*>("comboBox");
    for (int i = 0; i < inputs.size(); ++i) combo->setCurrentIndex(i);
    auto* out = d->template findChild<QLineEdit*>("textEdit");
    if (!out) out = d->template findChild<QLineEdit*>("textEdit_2");
    out->setText(output);
    return d;
}

TEST_F(ToolFailureMessages, FailuresNameTheirCauseAndComeBeforeTheProgressCloses)
{
    const QString noPoints = "The " + QDir::toNativeSeparators(Path("empty.las")) + " file has no points!";
    const struct {
        const char* name;
        // A factory, not a finished dialog, so each dialog is created only when its case runs; the
        // fixture is passed in because the lambdas capture nothing.
        std::function<std::unique_ptr<QDialog>(const ToolFailureMessages&)> make;
        QString last;            // the last message box
        bool progressOpen;       // the progress dialog is open behind it
        int boxes;               // message boxes in all
    } cases[] = {
        {"DEM from a file without points",
         [](const ToolFailureMessages& f) { return Ready<CDEM>({f.Path("empty.las")}, f.Path("out/dem.tif")); },
         noPoints, false, 1},
        {"DEM from a file that cannot be opened: no question first",
         [](const ToolFailureMessages& f) { return Ready<CDEM>({f.Path("broken.las")}, f.Path("out/dem.tif")); },
         "The 1th file can't been opened!", false, 1},
        {"canopy cover from a file without points",
         [](const ToolFailureMessages& f) { return Ready<CanpoyCover>({f.Path("empty.las")}, f.Path("out/cover.tif")); },
         noPoints, true, 1},
        {"canopy cover from a file that cannot be opened",
         [](const ToolFailureMessages& f) { return Ready<CanpoyCover>({f.Path("broken.las")}, f.Path("out/cover.tif")); },
         "Open LAS file failed!", true, 1},
        {"elevation metrics from a file without points",
         [](const ToolFailureMessages& f) { return Ready<DensityMetrics>({f.Path("empty.las")}, f.Path("out/m.csv")); },
         noPoints, true, 1},
        {"point segmentation from a file without points",
         [](const ToolFailureMessages& f) { return Ready<PointCloudSegment>({f.Path("empty.las")}, f.Path("out/pcs.csv")); },
         noPoints, true, 1},
        {"CHM segmentation of a raster that cannot be opened",
         [](const ToolFailureMessages& f) { return Ready<CHMSegment>({f.Path("broken.tif")}, f.Path("out/trees.csv")); },
         "Open raster file failed!", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = c.make(*this);
        std::vector<Box> boxes;
        ModalResponder responder;
        // Four answers are queued though each case expects one box, so a surplus box is recorded
        // too and makes the count below fail.
        for (int i = 0; i < 4; ++i) responder.push(Note(boxes, QMessageBox::Ok));
        d->findChild<QPushButton*>("Ok")->click();
        // A fatal check, because back() on an empty vector is undefined and the lines below need
        // at least one entry.
        ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
        EXPECT_EQ(boxes.back().text, c.last);
        EXPECT_EQ(boxes.back().progressOpen, c.progressOpen);
        EXPECT_NE(d->result(), QDialog::Accepted);
        // Covers the progress dialogs that are children of the tool dialog, and passes when there
        // are none.
        for (auto* p : d->findChildren<CProcessDlg*>()) EXPECT_FALSE(p->isVisible()) << "progress closed afterwards";
    }
}

// Failures met from the menus, each with the message that names its file and its cause.
TEST_F(ToolFailureMessages, FailuresFromTheMenusSayWhy)
{
    using ombrio_test::ToolDialogDriver;
    namespace rt = regression_test;
    MainWindow window(nullptr, {"Ombrio"});
    const QString stand = Path("stand.las"), one = Path("one.las"), shp = Path("empty.shp");
    ASSERT_TRUE(rt::WriteStand(dir.file("stand.las")));
    ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("one.las"), {ombrio_test::LasPoint(500010, 5200010, 3, 2)},
                                          ombrio_test::LasLayout().Offset(500000, 5200000)));
    polygon_union::WriteShapes(dir.file("empty.shp"), {});
    fs::create_directories(dir.path() / "locked");
    // The order matters, as cases pick files by position: 0 is plot.las, 1 is one.las, 2 is
    // stand.las and 3 is empty.las. The check that follows stops the test if the project holds
    // another order.
    window.AddFiles({Path("plot.las"), one, stand, Path("empty.las")});
    ASSERT_EQ(window.LasList, (QStringList{Path("plot.las"), one, stand, Path("empty.las")}))
        << "the fixtures enter the project";
    const auto native = [](const QString& p) { return QDir::toNativeSeparators(p); };

    // A plot table over the stand; `edit` changes its text before it is written.
    const auto table = [this](const char* name, int plots, const std::function<QString(QString)>& edit) {
        QString text;
        {
            const QString tmp = Path("table.tmp");
            EXPECT_TRUE(rt::WritePlotTable(tmp, plots));
            QFile f(tmp);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            text = edit(QString::fromUtf8(f.readAll()));
        }
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return Path(name);
    };
    const QString headerOnly = table("header.txt", 0, [](QString t) { return t; });
    const QString shifted = table("shifted.txt", 40, [](QString t) {
        // With MultilineOption, ^ matches at the start of each line, so a leading 500012 becomes
        // 505012, which is 5000 m further east. The header does not start with 5000 and is left
        // alone.
        return t.replace(QRegularExpression("^5000(\\d\\d)", QRegularExpression::MultilineOption), "5050\\1");
    });
    const QString withNan = table("nan.txt", 40, [](QString t) {
        QStringList lines = t.split('\n');
        lines[4] = lines[4].section(',', 0, 2) + ",nan";
        return lines.join('\n');
    });
    const QString plots = table("plots.txt", 40, [](QString t) { return t; });

    // The linear regression dialog over `las` (its entry in the project) with the table given.
    const auto regression = [&](int las, const QString& sample, const char* radius) {
        // Captures by value because the returned function runs later, from the case loop, when the
        // parameters of this call are gone.
        return [=](ToolDialogDriver& d) {
            d.Pick("comboBox", las)
                .Do([sample](QDialog* dlg) {
                    dlg->findChild<QLineEdit*>("textEdit")->setText(sample);
                    for (const char* field : {"DependentValue", "X", "Y"})
                        dlg->findChild<QComboBox*>(field)->addItems({"X", "Y", "Plot", "Volume"});
                    dlg->findChild<QComboBox*>("X")->setCurrentIndex(0);
                    dlg->findChild<QComboBox*>("Y")->setCurrentIndex(1);
                    dlg->findChild<QComboBox*>("DependentValue")->setCurrentIndex(3);
                    dlg->findChild<QComboBox*>("PlotType")->setCurrentIndex(1);
                    // Fits the 32 training plots in the last case's message: 20 percent of 40
                    // plots is 8, which leaves 32.
                    dlg->findChild<QSlider*>("horizontalSlider")->setValue(20);
                })
                .Set("Radius", radius)
                .Set("OutputPath", Path("out/map.tif"))
                .Press("OK");
        };
    };

    const struct {
        const char* name;
        QAction* action;
        std::function<void(ToolDialogDriver&)> drive;
        // Matched as part of a box's text, so an entry may stop where the wording varies, such as
        // before the reason why a folder cannot be written.
        QString message; // a message box holds it
    } cases[] = {
        {"point segmentation into a folder that cannot be written", window.ui->actionPoint_Cloud_Segmentation_2,
         [&](ToolDialogDriver& d) { d.Pick("comboBox", 0).Set("textEdit", Path("locked/trees.csv")); },
         "Point Cloud Segmentation Failed!\nThe folder " + native(Path("locked")) + " cannot be written: "},
        {"point segmentation of a one-point file", window.ui->actionPoint_Cloud_Segmentation_2,
         [&](ToolDialogDriver& d) { d.Pick("comboBox", 1).Set("textEdit", Path("out/trees.csv")); },
         "Point Cloud Segmentation Failed!\nThe points of " + native(one) +
             " span no area (0 x 0 m): at least two points apart in X and in Y are needed."},
        {"DEM of a one-point file", window.ui->actionDEM,
         [&](ToolDialogDriver& d) { d.Pick("comboBox", 1).Set("textEdit", Path("out/dem.tif")); },
         ".tif file is created failed!\nThe points of " + native(one) +
             " span 0 x 0 m: their extent holds no cell, so no raster can be made. A raster needs points apart in X "
             "and in Y."},
        {"clip by an empty polygon layer", window.ui->actionClip_by_Polygon,
         [&](ToolDialogDriver& d) {
             d.Pick("comboBox", 0).Set("textEdit", Path("out/clip.las")).Do([&](QDialog* dlg) {
                 static_cast<ClipByPolygon*>(dlg)->ShapefilePath = shp;
             });
         },
         "The layer of " + native(shp) + " holds no polygon: there is nothing to clip with."},
        {"regression with a header-only table", window.ui->actionLinear_Regression, regression(2, headerOnly, "5"),
         "The sample table " + native(headerOnly) + " holds no plot: it has no line after the header."},
        {"regression with the plots 5 km off the data", window.ui->actionLinear_Regression,
         regression(2, shifted, "5"),
         "None of the 40 plots of " + native(shifted) + " held the 10 points a plot needs"},
        {"regression over a LAS without points", window.ui->actionLinear_Regression, regression(3, plots, "5"),
         "None of the 40 plots of " + native(plots) + " held the 10 points a plot needs"},
        {"regression with a value nan", window.ui->actionLinear_Regression, regression(2, withNan, "5"),
         "These plots were left out, as a value of theirs is not a number:\nline 5 (Volume: \"nan\")"},
        {"regression whose plots all cover the whole stand", window.ui->actionLinear_Regression,
         regression(2, plots, "100000"),
         "Regression refused: the 18 metrics are the same in all 32 training plots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, although only the first one writes into the folder, and checked
        // at once: without the lock that case would not meet its failure.
        ombrio_test::ReadOnlyFolder locked(dir.file("locked"));
        ASSERT_TRUE(locked.locked());
        ToolDialogDriver driver;
        c.drive(driver);
        driver.RunFromMenu(c.action);
        const QStringList messages = driver.Messages();
        // One match among the messages is enough, as a run may show others besides; on failure the
        // whole list is printed.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const QString& m) { return m.contains(c.message); }))
            << messages.join(" | ").toStdString();
    }
}

} // namespace
