// The four extract tools from their menu entries on generated files: the class and return
// choices, the range fields, the output names, what each tool does when nothing is found, and
// the failures and cancels of a run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "CProcessDlg.h"
#include "ExtractByClass.h"
#include "ExtractByElevation.h"
#include "ExtractByIntensity.h"
#include "ExtractByReturn.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "PickedPoints.h"
#include "ProjectFixture.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::Where;
using ombrio_test::SameRecord;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// Drives the four extract tools on LAS files generated by the tests, so the expected records are
// known from the vector that was written. Most tests queue dialog steps on a ToolDialogDriver,
// start the tool from its menu action, then check messages, the output file and the project's
// LasList; a few build a dialog directly and work its widgets. Mixed supplies points,
// ExpectFileHolds reads an output back, Watch records how the dialog closed, and DuringRun steps
// in while a run is under way. Combo item numbers follow LasList, so an input is looked up by path
// once outputs have been added.
const QString kNoPoint = "No point is found!";
const QString kAdd = "Do you want to add results into the project?";
const QString kRange = "Min and Max are invalid!\nMax must be greater than Min.\nRestore to default value.";

// Points of every class 0 to 9, returns 1 to 7 of 1 to 7, intensities and heights in steps.
std::vector<PointCloud> Mixed(int count)
{
    // Each field is derived from the index, and gpsTime alone makes every record different. The
    // return number never exceeds the number of returns: i = 8 gives returns 2 and number 1 + 1 %
    // 2 = 2, a last return, while i = 15 gives returns 2 and number 1 + 2 % 2 = 1.
    std::vector<PointCloud> pts;
    for (int i = 0; i < count; ++i) {
        const uint16_t returns = static_cast<uint16_t>(1 + i % 7);
        const uint16_t number = static_cast<uint16_t>(1 + (i / 7) % returns);
        // Heights repeat after 41 points and run from 0 to 10 in quarters, which a double holds
        // exactly, so a bound such as 5 really meets points.
        PointCloud p = ombrio_test::LasPoint(100 + (i % 300) * 0.5, 200 + (i / 300) * 0.5, (i % 41) * 0.25,
                                             static_cast<uint8_t>(i % 10), number, returns);
        // 7 and 300 share no factor, so 300 points in a row take each intensity from 0 to 299
        // once.
        p.intensity = static_cast<uint16_t>((i * 7) % 300);
        p.gpsTime = i;
        pts.push_back(p);
    }
    return pts;
}

void ExpectFileHolds(const std::string& path, const std::vector<PointCloud>& expected)
{
    SCOPED_TRACE(path);
    const auto back = ReadAllPoints(path);
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) ASSERT_TRUE(SameRecord(back[i], expected[i])) << "record " << i;
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, expected.size());
    const std::string check = LasCheck(path);
    // LasCheck gives an empty text when the checker is missing; the comparison above then has to
    // do.
    if (!check.empty()) {
        EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
    }
}

// Runs `action` whenever the visible progress dialog has gone past `from` of the run, once.
class DuringRun {
public:
    // A run blocks the test inside the menu action, so the way in is the event loop: the
    // zero-interval timer fires whenever the run lets events through. The tool creates the
    // progress dialog itself, which is why it is searched for among all widgets. Position is a
    // fraction of the run, 0.85 meaning 85 %.
    DuringRun(double from, std::function<void(CProcessDlg*)> action) : from_(from), action_(std::move(action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_) return;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* p = qobject_cast<CProcessDlg*>(w); p && p->isVisible() && p->Position > from_) {
                    // Set before the action, because an action that processes events could let the
                    // timer enter here again.
                    done_ = true;
                    action_(p);
                    return;
                }
        });
        timer_.start(0);
    }
    // Tests check this at the end: if the run finished before the timer caught it, they fail
    // instead of passing without the intended event.
    bool done() const { return done_; }

private:
    double from_;
    std::function<void(CProcessDlg*)> action_;
    // Declared after action_ and so destroyed before it, which means the timer cannot fire once
    // the action is gone.
    QTimer timer_;
    bool done_ = false;
};

class ExtractTools : public ombrio_test::ProjectFixture {
protected:
    // The dialog's result and the texts of the named fields when it closed.
    struct Closing {
        // Neither Rejected (0) nor Accepted (1), so a dialog that never finished fails either
        // check.
        int result = -1;
        QStringList fields;
    };
    ToolDialogDriver::Step Watch(Closing& closing, QStringList names = {})
    {
        // The fields are read in the finished signal, while the dialog's widgets still exist.
        // closing is held by reference and must outlive the dialog; names is copied. Each name
        // must be that of a line edit in the dialog, as the result of findChild is used unchecked.
        return [&closing, names](QDialog* d) {
            QObject::connect(d, &QDialog::finished, [d, &closing, names](int result) {
                closing.result = result;
                for (const QString& n : names) closing.fields << d->findChild<QLineEdit*>(n)->text();
            });
        };
    }
    struct RangeCase {
        const char* min;
        const char* max;
        QString message;
        QStringList after; // Min and Max when the dialog closed
    };
    // Each case on the first project file: its one message, titled after the tool, and the
    // fields left; only a run that finds nothing closes the dialog.
    void ExpectRangeChecks(QAction* action, const QString& title, std::initializer_list<RangeCase> cases)
    {
        // A refused range leaves the dialog open, so it ends as Rejected when it is dismissed
        // after the message. kNoPoint comes after a finished run, which accepts the dialog.
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(std::string(c.min) + " " + c.max);
            Closing closing;
            ToolDialogDriver driver;
            driver.Pick("comboBox", 0).Set("Min", c.min).Set("Max", c.max).Do(Watch(closing, {"Min", "Max"}));
            driver.RunFromMenu(action);
            EXPECT_EQ(driver.Messages(), QStringList{c.message});
            EXPECT_EQ(driver.Titles(), QStringList{title});
            EXPECT_EQ(closing.fields, c.after);
            EXPECT_EQ(closing.result, c.message == kNoPoint ? QDialog::Accepted : QDialog::Rejected);
        }
    }
    // A run of the first project file with the bounds into a fresh `out`, which must hold `expected`.
    void ExpectRangeRun(QAction* action, const char* min, const char* max, const std::string& out,
                        const std::vector<PointCloud>& expected)
    {
        SCOPED_TRACE(std::string(min) + " " + max);
        // A file left by an earlier run could pass the check, so it goes first; removing a missing
        // file is no error. Answering No below keeps the output out of the project, so LasList and
        // the combo stay the same between runs.
        fs::remove(out);
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Set("Min", min).Set("Max", max).Answer(QMessageBox::No).RunFromMenu(action);
        EXPECT_EQ(driver.Messages(), QStringList{kAdd});
        ExpectFileHolds(out, expected);
    }

};

TEST_F(ExtractTools, ClassesAreChosenOnceAndRemovedWithTheirCodes)
{
    ExtractByClass d;
    // The order matters: filling an empty combo box selects its first item, which the dialog takes
    // as a choice, and ClearInputs then drops it.
    d.InitComboBoxes();
    d.ClearInputs();
    auto* combo = d.findChild<QComboBox*>("GetReturnNum");
    auto* chosen = d.findChild<QListWidget*>("listWidget_2");
    ASSERT_EQ(combo->count(), 9);
    EXPECT_EQ(combo->itemText(8), "Water(ID=9)");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(d.ClassCodes.empty()) << "the choice made while filling the combo is cleared";
    EXPECT_EQ(chosen->count(), 0);

    combo->setCurrentIndex(1);
    // A new choice sets the combo back to -1, so choosing the same item again counts as a change.
    // The repeat is not added, and the combo is left showing it.
    combo->setCurrentIndex(1);
    EXPECT_EQ(chosen->count(), 1) << "Ground(ID=2) chosen twice";
    EXPECT_EQ(combo->currentText(), "Ground(ID=2)");
    combo->setCurrentIndex(0);
    combo->setCurrentIndex(7);
    // Codes stand in the order of choice. Items 1, 0 and 7 make three rows but four codes, as
    // Default stands for 0 and 1.
    EXPECT_EQ(d.ClassCodes, (std::vector<unsigned char>{2, 0, 1, 8}));
    EXPECT_EQ(combo->currentIndex(), -1);

    chosen->item(1)->setSelected(true); // Default(ID=0,1)
    QMetaObject::invokeMethod(d.findChild<QObject*>("DeleteBtn_2"), "click");
    // Removing the single row of Default must take out both its codes, so row numbers cannot serve
    // as positions in ClassCodes.
    EXPECT_EQ(d.ClassCodes, (std::vector<unsigned char>{2, 8}));
    ASSERT_EQ(chosen->count(), 2);
    EXPECT_EQ(chosen->item(0)->text(), "Ground(ID=2)");
    chosen->selectAll();
    QMetaObject::invokeMethod(d.findChild<QObject*>("DeleteBtn_2"), "click");
    EXPECT_TRUE(d.ClassCodes.empty());
    EXPECT_EQ(chosen->count(), 0);
}

TEST_F(ExtractTools, ClassChecksAndAnEmptyRunKeepTheDialogOpen)
{
    const auto pts = Mixed(200);
    const std::string in = Make("plot.las", pts);
    struct Case {
        const char* what;
        std::function<void(ToolDialogDriver&)> setUp;
        QStringList messages;
    } cases[] = {
        {"no input", [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 1); }, {"Please add LAS file!"}},
        {"no class", [](ToolDialogDriver& d) { d.Pick("comboBox", 0); }, {"Please add Export Class!"}},
        {"empty output",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Pick("GetReturnNum", 1).Set("textEdit", ""); },
         {"Please reset output file!"}},
        {"missing folder",
         [&](ToolDialogDriver& d) {
             d.Pick("comboBox", 0).Pick("GetReturnNum", 1).Set("textEdit", Q(dir.file("none/x.las")));
         },
         {"Please reset output file!"}},
        {"relative output",
         [](ToolDialogDriver& d) { d.Pick("comboBox", 0).Pick("GetReturnNum", 1).Set("textEdit", "x.las"); },
         {"Output Path is invalid! Please reset!"}},
        {"output over the input",
         [&](ToolDialogDriver& d) { d.Pick("comboBox", 0).Pick("GetReturnNum", 1).Set("textEdit", Q(in)); },
         {"Output Path is invalid! Please reset!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolDialogDriver driver;
        c.setUp(driver);
        driver.RunFromMenu(window.ui->actionExtract_by_Class);
        EXPECT_EQ(driver.Messages(), c.messages);
        EXPECT_EQ(driver.Titles().value(0), "Extract by Class");
    }

    // No point of class 9 (Water) in a file whose classes stop at 8: the dialog stays open.
    const std::string noWater = Make("dry.las", Where(pts, [](const PointCloud& p) { return p.classification < 9; }));
    // Dropping class 9 leaves 180 of the 200 points, none of which matches item 8, Water.
    Closing closing;
    ToolDialogDriver driver;
    driver.Pick("comboBox", 1).Pick("GetReturnNum", 8).Do(Watch(closing));
    driver.RunFromMenu(window.ui->actionExtract_by_Class);
    EXPECT_EQ(driver.Messages(), QStringList{kNoPoint});
    // The other three tools differ here: they accept the dialog when nothing is found.
    EXPECT_EQ(closing.result, QDialog::Rejected) << "left open after the message";
    EXPECT_FALSE(fs::exists(dir.file("dry_ExtractByClass.las")));
    EXPECT_EQ(window.LasList.size(), 2);
}

TEST_F(ExtractTools, ClassRunWritesOneFilePerInputWithPoints)
{
    // 3000 points hold 300 of each class, so classes 2 and 6 give 600 records; the second input is
    // filtered to hold neither.
    const auto pts = Mixed(3000);
    const std::string a = Make("a.las", pts);
    const auto noGround = Where(pts, [](const PointCloud& p) { return p.classification != 2 && p.classification != 6; });
    fs::create_directory(dir.file("sub"));
    const std::string b = dir.file("sub/b.x.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(b, noGround));
    window.AddFiles({Q(b)});
    fs::create_directory(dir.file("out"));

    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Pick("GetReturnNum", 1).Pick("GetReturnNum", 5);
    // With two inputs only the folder of this path counts, and each output is named after its
    // input.
    driver.Set("textEdit", Q(dir.file("out/named.las")));
    driver.RunFromMenu(window.ui->actionExtract_by_Class);
    EXPECT_EQ(driver.Messages(), QStringList{kAdd}) << "the input without those classes gives no message";
    const std::string out = dir.file("out/a_ExtractByClass.las");
    ExpectFileHolds(out, Where(pts, [](const PointCloud& p) { return p.classification == 2 || p.classification == 6; }));
    EXPECT_FALSE(fs::exists(dir.file("out/b_ExtractByClass.las")));
    EXPECT_FALSE(fs::exists(dir.file("out/named.las")));
    EXPECT_EQ(window.LasList.size(), 3);
    EXPECT_EQ(window.LasList.last(), Q(out));
}

TEST_F(ExtractTools, ReturnChoicesPickTheirReturns)
{
    {
        ExtractByReturn d;
        EXPECT_EQ(d.ReturnCode, 1) << "first returns unless changed";
        auto* combo = d.findChild<QComboBox*>("GetReturnNum");
        ASSERT_EQ(combo->count(), 6);
        // The codes do not follow the item order: item 1, last returns, is 5, and item 5, the
        // returns after the fourth, is 6. The runs below check which records four of these choices
        // pick.
        const int codes[] = {1, 5, 2, 3, 4, 6};
        for (int i = 0; i < 6; ++i) {
            combo->setCurrentIndex(i);
            EXPECT_EQ(d.ReturnCode, codes[i]) << combo->itemText(i).toStdString();
        }
    }
    const auto pts = Mixed(700);
    Make("returns.las", pts);
    struct Case {
        int item;
        std::function<bool(const PointCloud&)> picks;
        std::array<uint32_t, 5> byReturn;
    } cases[] = {
        {0, [](const PointCloud& p) { return p.returnNumber == 1; }, {}},
        {1, [](const PointCloud& p) { return p.returnNumber == p.numberOfReturns; }, {}},
        {4, [](const PointCloud& p) { return p.returnNumber == 4; }, {}},
        {5, [](const PointCloud& p) { return p.returnNumber > 4; }, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.item);
        const auto expected = Where(pts, c.picks);
        ASSERT_FALSE(expected.empty());
        // The array has five places, so returns 6 and 7 are kept in the output but counted
        // nowhere. For item 5 only the fifth place is filled.
        for (const PointCloud& p : expected)
            if (p.returnNumber >= 1 && p.returnNumber <= 5) ++c.byReturn[p.returnNumber - 1];
        const std::string out = dir.file("returns_ExtractByReturn.las");
        fs::remove(out);
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("GetReturnNum", c.item).Answer(QMessageBox::No);
        driver.RunFromMenu(window.ui->actionExtract_by_return);
        EXPECT_EQ(driver.Messages(), QStringList{kAdd});
        ExpectFileHolds(out, expected);
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(out));
        EXPECT_EQ(las.header.pointRecordsByReturn, c.byReturn);
    }
    // "Last Return" with a single return: 1 of 1 is both first and last; nothing else picked here.
    std::vector<PointCloud> single{ombrio_test::LasPoint(1, 1, 1, 2, 1, 1), ombrio_test::LasPoint(2, 2, 2, 2, 1, 2)};
    // The second record is return 1 of 2, a first return but not a last one, so only the first
    // record is expected.
    const std::string singlePath = Make("single.las", single);
    ToolDialogDriver last;
    last.Pick("comboBox", window.LasList.indexOf(Q(singlePath))).Pick("GetReturnNum", 1).RunFromMenu(window.ui->actionExtract_by_return);
    ExpectFileHolds(dir.file("single_ExtractByReturn.las"), {single[0]});

    // Nothing found: the dialog is accepted and nothing is added.
    const std::string firsts = Make("firsts.las", {ombrio_test::LasPoint(1, 1, 1, 2, 1, 1)});
    const int before = window.LasList.size();
    Closing closing;
    ToolDialogDriver none;
    none.Pick("comboBox", window.LasList.indexOf(Q(firsts))).Pick("GetReturnNum", 2).Do(Watch(closing)).RunFromMenu(window.ui->actionExtract_by_return);
    EXPECT_EQ(none.Messages(), QStringList{kNoPoint});
    EXPECT_EQ(closing.result, QDialog::Accepted);
    EXPECT_EQ(window.LasList.size(), before);
}

TEST_F(ExtractTools, ElevationFieldsAndInclusiveBounds)
{
    const auto pts = Mixed(500); // z from 0 to 10 in steps of 0.25
    Make("z.las", pts);
    QAction* action = window.ui->actionExtract_by_elevation;
    // An empty field is reported and both texts stay as typed, while a range that does not rise
    // sets both fields to their defaults. Equal bounds are refused even though bounds are
    // inclusive. 20 to 30 is a valid range above the highest point at 10, so the run starts and
    // finds nothing.
    ExpectRangeChecks(action, "Extract by Elevation",
                      {
                          {"", "5", "Min is empty! Please set!", {"", "5"}},
                          {"1", "", "Max is empty! Please set!", {"1", ""}},
                          {"150", "150", kRange, {"100.0", "200.0"}},
                          {"7", "3", kRange, {"100.0", "200.0"}},
                          {"20", "30", kNoPoint, {"20", "30"}},
                      });
    // 0 is a valid bound, a lone "." reads 0, and both bounds are included.
    for (const char* min : {"0", "."})
        ExpectRangeRun(action, min, "5", dir.file("z_ExtractByElevation.las"),
                       Where(pts, [](const PointCloud& p) { return p.z >= 0 && p.z <= 5; }));
}

TEST_F(ExtractTools, IntensityBoundsAreWholeSixteenBitNumbers)
{
    const auto pts = Mixed(900); // intensities 0 to 299
    Make("i.las", pts);
    QAction* action = window.ui->actionExtract_by_Intensity;
    // arg puts in the name of the field at fault, and only that field is restored to its default.
    const QString notAbove = "%1 is invalid!\nIt must be greater than 0.\nRestore to default value.";
    const QString tooLarge = "%1 is invalid!\nIt must be greater than 0 and at most 65535.\nRestore to default value.";
    // The lower limit is tested on the typed number and the fraction cut afterwards: 0 is refused,
    // while 0.5 is accepted below and becomes 0. 100.5 and 100.9 both become 100, an equal range.
    // With 65536 and 70000 both are too large, but only Min is reported and Max keeps its text, as
    // checking stops at the first fault.
    ExpectRangeChecks(action, "Extract by Intensity",
                      {
                          {"", "5", "Min is empty! Please set!", {"", "5"}},
                          {"0", "50", notAbove.arg("Min"), {"100.0", "50"}},
                          {"10", "0", notAbove.arg("Max"), {"10", "200.0"}},
                          {"10", "", "Max is empty! Please set!", {"10", ""}},
                          {"100.5", "100.9", kRange, {"100.0", "200.0"}},
                          {"10", "70000", tooLarge.arg("Max"), {"10", "200.0"}},
                          {"65536", "70000", tooLarge.arg("Min"), {"100.0", "70000"}},
                      });
    // 99.9 and 120.2 give 99 to 120, both included. 65535 is the largest bound allowed; with 1 as
    // Min it keeps 897 of the 900 points, leaving out the three of intensity 0.
    struct Run {
        const char* min;
        const char* max;
        int lo, hi;
    } runs[] = {{"0.5", "50", 0, 50}, {"99.9", "120.2", 99, 120}, {"1", "65535", 1, 65535}};
    for (const Run& r : runs)
        ExpectRangeRun(action, r.min, r.max, dir.file("i_ExtractByIntensity.las"),
                       Where(pts, [&](const PointCloud& p) { return p.intensity >= r.lo && p.intensity <= r.hi; }));
}

TEST_F(ExtractTools, OutputsAreNamedPerInputInTheChosenFolder)
{
    const auto pts = Mixed(100);
    Make("plot1.las", pts);
    Make("plot2.las", pts);
    fs::create_directory(dir.file("out"));
    const QString folder = Q(dir.file("out")) + "/";
    // 39 of the 100 points pass: those with i % 41 up to 12.
    const auto expected = Where(pts, [](const PointCloud& p) { return p.z <= 3; });

    // One input and an existing folder with a trailing "/": the input's name in that folder.
    ToolDialogDriver single;
    // The answer No keeps LasList at two entries, on which the mid(2) check further down depends.
    single.Pick("comboBox", 0).Set("Min", "0").Set("Max", "3").Set("textEdit", folder).Answer(QMessageBox::No);
    single.RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(single.Messages(), QStringList{kAdd});
    ExpectFileHolds(dir.file("out/plot1_ExtractByElevation.las"), expected);
    fs::remove(dir.file("out/plot1_ExtractByElevation.las"));

    // Two inputs: the field shows their folder; outputs are named after each input.
    QString shown;
    ToolDialogDriver two;
    two.Pick("comboBox", 0).Pick("comboBox", 1).Set("Min", "0").Set("Max", "3");
    // This step sits between the picks and the Set, so it sees the text the dialog put in by
    // itself.
    two.Do([&](QDialog* d) { shown = d->findChild<QLineEdit*>("textEdit")->text(); });
    two.Set("textEdit", folder + "ignored.las").RunFromMenu(window.ui->actionExtract_by_elevation);
    EXPECT_EQ(shown, Q(dir.path().string()) + "/");
    EXPECT_EQ(two.Messages(), QStringList{kAdd});
    ExpectFileHolds(dir.file("out/plot1_ExtractByElevation.las"), expected);
    ExpectFileHolds(dir.file("out/plot2_ExtractByElevation.las"), expected);
    EXPECT_FALSE(fs::exists(dir.file("out/ignored.las")));
    EXPECT_EQ(window.LasList.mid(2), (QStringList{folder + "plot1_ExtractByElevation.las",
                                                  folder + "plot2_ExtractByElevation.las"}));

    // Two inputs of one base name would write one file: refused before any work.
    fs::create_directory(dir.file("sub"));
    const std::string twin = dir.file("sub/plot1.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(twin, pts));
    window.AddFiles({Q(twin)});
    ToolDialogDriver clash;
    // LasList now holds two inputs and two outputs before the twin, which is therefore item 4. Its
    // folder differs, but with the base name plot1 both outputs would be
    // plot1_ExtractByElevation.las.
    clash.Pick("comboBox", 0).Pick("comboBox", window.LasList.indexOf(Q(twin))).Set("Min", "0").Set("Max", "3");
    clash.Set("textEdit", folder).RunFromMenu(window.ui->actionExtract_by_elevation);
    ASSERT_EQ(clash.Messages().size(), 1);
    EXPECT_TRUE(clash.Messages()[0].startsWith(Q(dir.file("plot1.las")) + " and " + Q(twin) + " would both be written to"))
        << clash.Messages()[0].toStdString();
}

TEST_F(ExtractTools, TheOutputPickerIsAFileOrAFolderByInputCount)
{
    const std::string in = Make("pick.las", Mixed(10));
    fs::create_directory(dir.file("out"));
    // Built by hand rather than by the menu, so the test hands over the project list and makes the
    // set-up calls itself, in the order that leaves no input chosen.
    ExtractByReturn d;
    d.ProjectLasList = window.LasList;
    d.InitComboBox();
    d.ClearInputs();
    auto* output = d.findChild<QLineEdit*>("textEdit");
    auto* picker = d.findChild<QAbstractButton*>("OutputBtn_2");
    auto* inputs = d.findChild<QComboBox*>("comboBox");
    ombrio_test::ModalResponder responder;

    inputs->setCurrentIndex(0);
    EXPECT_EQ(output->text(), Q(dir.file("pick_ExtractByReturn.las")));
    // Queued before the click, because the click does not return until the file dialog is
    // answered.
    responder.push(ombrio_test::ModalResponder::chooseFile(Q(dir.file("out/picked.old.las"))));
    picker->click();
    EXPECT_EQ(responder.seen.value(0).className, "QFileDialog");
    EXPECT_EQ(output->text(), Q(dir.file("out/picked.old.las")));

    inputs->setCurrentIndex(0); // the same file twice: a folder output
    EXPECT_EQ(output->text(), Q(dir.path().string()) + "/");
    responder.push(ombrio_test::ModalResponder::chooseFile(Q(dir.file("out"))));
    picker->click();
    // The folder is answered without a slash and the field gains one, the form that marks a
    // folder.
    EXPECT_EQ(output->text(), Q(dir.file("out")) + "/");
    (void)in;
}

// Each tool stops at a block it cannot read, keeping the blocks written before as a valid file
// that is not offered to the project.
TEST_F(ExtractTools, ABlockThatCannotBeReadStopsEveryTool)
{
    std::vector<PointCloud> pts = Mixed(250000);
    // Every record passes all four filters: 150 lies between the default bounds 100 and 200, class
    // 2 is the chosen Ground and return 1 is the default. So the blocks before the failure do have
    // records to write.
    for (PointCloud& p : pts) p.intensity = 150, p.z = 150, p.classification = 2, p.returnNumber = 1;
    struct Case {
        QAction* action;
        std::function<void(ToolDialogDriver&)> setUp;
    } cases[] = {
        {window.ui->actionExtract_by_Class, [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 1); }},
        {window.ui->actionExtract_by_return, [](ToolDialogDriver&) {}},
        {window.ui->actionExtract_by_elevation, [](ToolDialogDriver&) {}},
        {window.ui->actionExtract_by_Intensity, [](ToolDialogDriver&) {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        // A new input for each tool, since the run before has deleted its own.
        const std::string in = dir.file("big" + std::to_string(n++) + ".las");
        ASSERT_TRUE(ombrio_test::WriteLasFile(in, pts));
        window.AddFiles({Q(in)});
        const int before = window.LasList.size();
        fs::remove(dir.file("partial.las"));
        // Deleted once the run is past 10 %, normally in the first block. On Linux a file already
        // open can still be read after its removal, so the failure comes when the tool opens the
        // input again for a later block.
        DuringRun remove(0.1, [&](CProcessDlg*) { fs::remove(in); });
        ToolDialogDriver driver;
        driver.Pick("comboBox", before - 1);
        c.setUp(driver);
        // Set after the input is picked, because picking fills in an output name of its own.
        driver.Set("textEdit", Q(dir.file("partial.las"))).RunFromMenu(c.action);
        EXPECT_TRUE(remove.done());
        EXPECT_EQ(driver.Messages(), QStringList{"Read LAS file failed!"});
        EXPECT_EQ(window.LasList.size(), before) << "nothing offered";
        EXPECT_FALSE(fs::exists(dir.file("partial.las"))) << "no partial output";
    }
}

TEST_F(ExtractTools, ACancelDuringABlockIsSilentAndLeavesNoOutput)
{
    std::vector<PointCloud> pts = Mixed(250000);
    // Height 150 is inside the default range and class 2 is Ground, so both tools have records to
    // write by the time of the cancel.
    for (PointCloud& p : pts) p.z = 150, p.classification = 2;
    Make("big.las", pts);
    struct Case {
        QAction* action;
        const char* classItem;
        QStringList messages;
    } cases[] = {
        {window.ui->actionExtract_by_elevation, nullptr, {}},
        {window.ui->actionExtract_by_Class, "GetReturnNum", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        fs::remove(dir.file("big_cut.las"));
        // In the third block, which covers 80 to 100 % of the run.
        DuringRun cancel(0.85, [](CProcessDlg* p) { p->cancel(); });
        // A silent cancel leaves the tool dialog open with nothing new for the driver to answer.
        QTimer closer;
        // Waits for the cancel and passes over message boxes and the progress dialog, so that only
        // the tool dialog is rejected. The timer is declared after cancel, which its callback
        // refers to, and is destroyed before it.
        QObject::connect(&closer, &QTimer::timeout, [&cancel] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (cancel.done() && d && d->isVisible() && !qobject_cast<QMessageBox*>(d) && !qobject_cast<CProcessDlg*>(d))
                d->reject();
        });
        closer.start(20);
        Closing closing;
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0);
        if (c.classItem) driver.Pick(c.classItem, 1);
        driver.Set("textEdit", Q(dir.file("big_cut.las")));
        driver.Do(Watch(closing)).RunFromMenu(c.action);
        EXPECT_TRUE(cancel.done());
        EXPECT_EQ(driver.Messages(), c.messages);
        EXPECT_EQ(closing.result, QDialog::Rejected) << "the dialog stayed open";
        EXPECT_FALSE(fs::exists(dir.file("big_cut.las"))) << "no partial output";
    }
}

TEST_F(ExtractTools, AnOutputThatCannotBeWrittenIsReported)
{
    Make("w.las", Mixed(50));
    fs::create_directory(dir.file("locked"));
    ombrio_test::ReadOnlyFolder locked(dir.file("locked"));
    // In a folder that still takes files the run would succeed, so the test is skipped there.
    if (!locked.locked()) GTEST_SKIP() << "the folder cannot be made read-only here";
    ToolDialogDriver driver;
    // The folder exists, so the path check lets it through, and the 50 points include first
    // returns, so the run gets as far as writing.
    driver.Pick("comboBox", 0).Set("textEdit", Q(dir.file("locked/w.las"))).RunFromMenu(window.ui->actionExtract_by_return);
    EXPECT_EQ(driver.Messages(), QStringList{"Write LAS file failed!"});
    EXPECT_EQ(window.LasList.size(), 1);
}

} // namespace
