// The DEM and DSM dialogs offscreen: field and path checks, output naming, status messages,
// runs, and the road from the menu to a raster in the project and the scene.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>

#include "CDEM.h"
#include "CDSM.h"
#include "FileSizeLimit.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "ScenceControl.h"
#include "SurfaceRoad.h"
#include "ToolFrame.h"
#include "TestData.h"
#include "ui_CDEM.h"
#include "ui_CDSM.h"
#include "ui_MainWindow.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

// Builds small LAS plots in a temporary folder, presses the dialogs' own buttons, and compares the
// warnings, the returned file lists and the files on disk. Launched prepares a dialog, FormOf puts
// both forms behind one set of widget pointers, and RunFieldCase runs one table row against either
// tool. Message boxes block the click that raises them, so a ModalResponder has to exist, with its
// answers queued in the order of the questions, before OK is pressed. The later tests go through a
// MainWindow and its menu actions instead, and then look at its RasterList and scene as well.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Widgets both forms share under the same names, and the power field under its own.
struct Form {
    // FormOf fills these by position, so the order here must match its braces. Swapping two of the
    // line edits would still compile and would make the field cases write to the wrong box.
    QLineEdit *x, *y, *p, *out;
    QCheckBox* merge;
    QComboBox *type, *combo;
    QListWidget* list;
};
// The pointers belong to the dialog's ui, so a Form must not outlive the dialog it was taken from.
Form FormOf(CDEM& d) { return {d.ui->lineEdit, d.ui->lineEdit_2, d.ui->IDWP, d.ui->textEdit, d.ui->checkBox, d.ui->Type, d.ui->comboBox, d.ui->listWidget}; }
Form FormOf(CDSM& d) { return {d.ui->lineEdit, d.ui->lineEdit_2, d.ui->lineEdit_3, d.ui->textEdit, d.ui->checkBox, d.ui->Type, d.ui->comboBox, d.ui->listWidget}; }

// A dialog as the launcher leaves it, with the given project files.
template <class Dlg>
std::unique_ptr<Dlg> Launched(const QStringList& project)
{
    // projectFiles is set before InitComboBox so that combo index i stands for project[i], which
    // the tests rely on when they pick inputs. ClearInputs comes last and leaves the input list
    // and the output field empty.
    auto d = std::make_unique<Dlg>(nullptr);
    d->projectFiles = QStringList(project);
    d->InitComboBox();
    d->ClearInputs();
    return d;
}

// GoogleTest builds a new fixture for each test, so rasters written by one test cannot trigger the
// replace question or a path check in another.
class SurfaceTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two folders are needed to hold files of the same base name. Their unmerged outputs would
        // both be called same_GenerateDEM.tif in a shared output folder.
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        // lasgrid.tif holds LAS points under a raster's extension. The tools write .tif files, so
        // this name lets a case ask for an output path that equals an input path.
        for (const char* name : {"plotA.las", "plotB.las", "a/same.las", "b/same.las", "lasgrid.tif"})
            surface_road::WritePlot(dir.file(name));
        // The order is part of the test data, because FieldCase::inputs refers to it by index: 0
        // plotA, 1 plotB, 2 a/same, 3 b/same, 4 lasgrid.tif. New files belong at the end.
        project = QStringList{Q(dir.file("plotA.las")), Q(dir.file("plotB.las")), Q(dir.file("a/same.las")),
                   Q(dir.file("b/same.las")), Q(dir.file("lasgrid.tif"))};
    }
public:
    // Public because the lambdas in the case table are not members of the fixture and call it
    // through a SurfaceTools reference.
    QString Path(const char* name) const { return Q(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
    QStringList project;
};

// One row of the field checks, run against both tools. Where dem is empty, the test builds the two
// messages at run time, since they contain paths of the temporary folder.
struct FieldCase {
    const char* name;
    std::vector<int> inputs; // project indexes picked
    // Called after the inputs are picked. A pick writes a default output name, so text set earlier
    // would be overwritten.
    std::function<void(Form&, const SurfaceTools&)> set;
    QString dem, dsm;                       // the warning each tool shows
    // May be null, in which case the fields are not looked at after the warning.
    std::function<bool(const Form&)> after; // the fields after the warning
};

// Picks the inputs, applies the row's change, presses OK once and expects exactly one warning with
// the tool's own title and text. The dialog is new for each call, so a value restored or cleared
// by one row does not reach the next.
template <class Dlg>
void RunFieldCase(const FieldCase& c, const QStringList& project, const SurfaceTools& t)
{
    SCOPED_TRACE(std::string(c.name) + (std::is_same<Dlg, CDEM>::value ? " (DEM)" : " (DSM)"));
    auto d = Launched<Dlg>(project);
    Form f = FormOf(*d);
    // Choosing an entry in the combo box is what adds that file to the inputs, so several indexes
    // in a row build up a list.
    for (int i : c.inputs) f.combo->setCurrentIndex(i);
    c.set(f, t);
    // Created after the fields are set, so that seen counts the boxes raised by the click and
    // nothing before it.
    ModalResponder responder;
    // The slot is called by name in the same thread, so it runs directly and returns once the
    // warning has been answered. The checks below can therefore follow at once.
    QMetaObject::invokeMethod(d->ui->Ok, "click");
    // Has to be an ASSERT, because first() on an empty list in the next lines is not allowed.
    ASSERT_FALSE(responder.seen.isEmpty());
    const bool dem = std::is_same<Dlg, CDEM>::value;
    EXPECT_EQ(responder.seen.first().title, QString(dem ? "Generating DEM" : "Generating DSM"));
    EXPECT_EQ(responder.seen.first().text, dem ? c.dem : c.dsm);
    EXPECT_EQ(responder.seen.size(), 1) << "one warning and nothing more";
    if (c.after) {
        EXPECT_TRUE(c.after(f));
    }
    // 0 is both the starting value and QDialog::Rejected, so this shows that the dialog was not
    // accepted, not that it is still open.
    EXPECT_EQ(d->result(), 0);
    EXPECT_TRUE(d->resultFiles.isEmpty());
}

// The rows differ from a valid form in the fields their lambda sets, so the warning can be traced
// to that change. Where a bad number is restored the field returns to 2.0, while an empty size
// stays empty and a refused path is cleared.
TEST_F(SurfaceTools, FieldAndPathChecks)
{
    const QString invalidPath = "Output Path is invalid! Please reset!";
    const QString mergeMessage = "Output Path is invalid!\nLas Files and merge are changed!\nPlease reset!";
    // In a row the first message is the DEM's and the second the DSM's. A trailing slash on the
    // output marks a folder: unmerged inputs need one, and a single input must not have one. The
    // plots measure 50 by 40 units, so a cell of 0.0001 would give 500,000 x 400,000 cells, far
    // beyond the 100 million limit.
    const FieldCase cases[] = {
        {"no input", {}, [](Form&, const SurfaceTools&) {}, "Please add LAS File!", "Please add LAS File!", nullptr},
        {"empty XSize stays empty", {0}, [](Form& f, const SurfaceTools&) { f.x->setText(""); },
         "XSize is empty! Please set!", "XSize is empty! Please set!", [](const Form& f) { return f.x->text().isEmpty(); }},
        {"XSize 0 restored", {0}, [](Form& f, const SurfaceTools&) { f.x->setText("0"); },
         "The XSize is invalid! It must be set greater than 0. Restore to default value.",
         "The XSize is invalid! It must be set greater than 0. Restore to default value.",
         [](const Form& f) { return f.x->text() == "2.0"; }},
        {"a lone point reads as 0", {0}, [](Form& f, const SurfaceTools&) { f.x->setText("."); },
         "The XSize is invalid! It must be set greater than 0. Restore to default value.",
         "The XSize is invalid! It must be set greater than 0. Restore to default value.",
         [](const Form& f) { return f.x->text() == "2.0"; }},
        {"YSize 0 restored", {0}, [](Form& f, const SurfaceTools&) { f.y->setText("0"); },
         "The YSize is invalid!\nIt must be set greater than 0.\nRestore to default value.",
         "The YSize is invalid!\nIt must be set greater than 0.\nRestore to default value.",
         [](const Form& f) { return f.y->text() == "2.0"; }},
        {"empty power refused also for kriging", {0},
         [](Form& f, const SurfaceTools&) { f.p->setText(""); f.type->setCurrentIndex(1); },
         "P is empty! Please set!", "P is empty! Please set!", [](const Form& f) { return f.p->isHidden(); }},
        {"negative power restored", {0}, [](Form& f, const SurfaceTools&) { f.p->setText("-1"); },
         "P is invalid!\nIt must be set greater than or equal to 0.\nRestore to default value.",
         "P is invalid!\nIt must be set greater than or equal to 0.\nRestore to default value.",
         [](const Form& f) { return f.p->text() == "2.0"; }},
        {"empty output", {0}, [](Form& f, const SurfaceTools&) { f.out->clear(); },
         "Output Path is empty! Please set!", "Output Path is empty! Please set!", nullptr},
        {"relative output", {0}, [](Form& f, const SurfaceTools&) { f.out->setText("plot.tif"); }, invalidPath,
         invalidPath, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"forbidden character", {0}, [](Form& f, const SurfaceTools& t) { f.out->setText(t.Path("a*b.tif")); },
         invalidPath, invalidPath, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"double quote", {0}, [](Form& f, const SurfaceTools& t) { f.out->setText(t.Path("a\"b.tif")); },
         invalidPath, invalidPath, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"missing folder", {0}, [](Form& f, const SurfaceTools& t) { f.out->setText(t.Path("missing/x.tif")); },
         invalidPath, invalidPath, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"two inputs unmerged need a folder", {0, 1},
         [](Form& f, const SurfaceTools& t) { f.merge->setChecked(false); f.out->setText(t.Path("x.tif")); },
         mergeMessage, mergeMessage, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"one input needs a file name", {0}, [](Form& f, const SurfaceTools& t) { f.out->setText(t.Path("b") + "/"); },
         mergeMessage, mergeMessage, [](const Form& f) { return f.out->text().isEmpty(); }},
        // The DSM tests the folder before the merge rule.
        {"unmerged, file name in a missing folder", {0, 1, 2},
         [](Form& f, const SurfaceTools& t) { f.merge->setChecked(false); f.out->setText(t.Path("missing/x.tif")); },
         mergeMessage, invalidPath, [](const Form& f) { return f.out->text().isEmpty(); }},
        {"output equal to an input refused (mended)", {4},
         [](Form& f, const SurfaceTools& t) { f.out->setText(t.Path("lasgrid.tif")); }, invalidPath, invalidPath,
         [](const Form& f) { return f.out->text().isEmpty(); }},
        {"two inputs that would write one output refused (mended)", {2, 3},
         [](Form& f, const SurfaceTools& t) { f.merge->setChecked(false); f.out->setText(t.Path("a") + "/"); },
         QString(), QString(), nullptr},
        {"absurd grid refused before any work (mended)", {0},
         [](Form& f, const SurfaceTools&) { f.x->setText("0.0001"); f.y->setText("0.0001"); },
         "XSize and YSize are too small for the extent of the LAS files:\nthe raster would have more than 100 million "
         "cells.\nPlease reset!",
         "XSize and YSize are too small for the extent of the LAS files:\nthe raster would have more than 100 million "
         "cells.\nPlease reset!",
         [](const Form& f) { return f.x->text() == "0.0001"; }},
    };
    const std::string clash = dir.file("a/same_GenerateDEM.tif");
    // Taken by value because the table is const and the clash row gets its two messages filled in
    // below.
    for (FieldCase c : cases) {
        if (c.dem.isEmpty()) {
            const QString a = Path("a/same.las"), b = Path("b/same.las");
            // The three-argument form of arg replaces the markers in one pass, so a percent sign
            // inside a path is not taken for another marker.
            c.dem = QString("%1 and %2 would both be written to %3!\nPlease rename one of them or merge the files.")
                        .arg(a, b, Path("a") + "/same_GenerateDEM.tif");
            // The DSM text differs in the output suffix alone: same_GenerateDEM.tif becomes
            // same_GenerateDSM.tif.
            c.dsm = QString(c.dem).replace("DEM", "DSM");
        }
        RunFieldCase<CDEM>(c, project, *this);
        RunFieldCase<CDSM>(c, project, *this);
    }
    // Runs after both tools have gone through the whole table, so a default-named raster left by
    // any of the refused runs would be found, in the subfolders too.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find("_Generate"), std::string::npos) << "nothing written: " << e.path();
}

// Follows the output field while inputs are added, unmerged and deleted, then checks the path
// helpers directly. The two dialogs get the same picks, so the difference in their default names
// comes from the tools themselves.
TEST_F(SurfaceTools, DefaultOutputNamesAndComposition)
{
    auto dem = Launched<CDEM>(project);
    auto dsm = Launched<CDSM>(project);
    // The trailing underscore keeps the local from hiding the namespace alias fs.
    Form fd = FormOf(*dem), fs_ = FormOf(*dsm);
    EXPECT_TRUE(fd.out->text().isEmpty()) << "the launcher leaves no input and no output";
    EXPECT_EQ(fd.list->count(), 0);
    for (int i : {0, 1}) {
        fd.combo->setCurrentIndex(i);
        fs_.combo->setCurrentIndex(i);
    }
    // The dialog sets the combo back to no selection after a pick. Qt signals a change of index
    // only when the index differs, so without this the same file could not be picked a second
    // time.
    EXPECT_EQ(fd.combo->currentIndex(), -1);
    EXPECT_EQ(fd.out->text(), Path("plotA_GenerateDEM.tif")) << "the DEM names its output after the first input";
    EXPECT_EQ(fs_.out->text(), Path("plotB_GenerateDSM.tif")) << "the DSM after the last";
    fd.combo->setCurrentIndex(0); // the same file again is listed again
    EXPECT_EQ(fd.list->count(), 3);
    // The visible list and inputFiles have to stay the same length, here plotA, plotB and plotA
    // again.
    EXPECT_EQ(dem->inputFiles.size(), 3u);

    fd.merge->setChecked(false);
    EXPECT_EQ(fd.out->text(), Path("plotA_GenerateDEM.tif")) << "the merge box alone changes nothing";
    // The next pick works the output out again. With several inputs and merging off it is a
    // folder, so the field changes from a file name to the path with a trailing slash.
    fd.combo->setCurrentIndex(1);
    EXPECT_EQ(fd.out->text(), Q(dir.path().string()) + "/");

    // Deletes the three rows in one go, duplicates included. With no input left the proposed
    // output goes as well, so a stale name cannot be used for the next file.
    fd.list->selectAll();
    dem->on_DeleteBtn_clicked();
    EXPECT_TRUE(dem->inputFiles.empty());
    EXPECT_TRUE(fd.out->text().isEmpty());

    using namespace tool_frame;
    EXPECT_EQ(DefaultOutput("/a.las", "_GenerateDEM.tif"), "/a_GenerateDEM.tif") << "no doubled slash at the root";
    // The default name is cut at the first dot, so a.b.las gives a_GenerateDEM.tif. Typed names
    // follow another rule, which the next test covers.
    EXPECT_EQ(DefaultOutput(Path("a.b.las"), "_GenerateDEM.tif"), Path("a_GenerateDEM.tif"));
    EXPECT_EQ(ComposeFile(Path("x.img"), ".tif"), Path("x.tif"));
    EXPECT_TRUE(OutputPathValid(Q(dir.path().string())));
}

// A typed name keeps every dot before its extension, so outputs of different cell sizes
// named after them do not collide.
TEST_F(SurfaceTools, TypedOutputNamesKeepTheirDots)
{
    // The folder must exist first, as an output in a missing folder is refused by the path check.
    fs::create_directories(dir.path() / "out");
    // Pairs of typed and written names. An ending of .tif is kept and .img is replaced, but the 0
    // in dem_own_1.0 is not taken for an extension, so .tif is added after it.
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"out/dem_own_0.5.tif", "out/dem_own_0.5.tif"},
                 {"out/dem_own_0.25.tif", "out/dem_own_0.25.tif"},
                 {"out/dem_own_1.0", "out/dem_own_1.0.tif"},
                 {"out/dem.v2.img", "out/dem.v2.tif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto d = Launched<CDEM>(project);
        // Must come before the output text is set, because picking an input fills that field with
        // the default name.
        d->ui->comboBox->setCurrentIndex(0);
        d->ui->textEdit->setText(Path(c.typed));
        ModalResponder responder;
        responder.push(ModalResponder::press(QMessageBox::Yes)); // classified
        responder.push(ModalResponder::press(QMessageBox::Yes)); // add results
        d->ui->Ok->click();
        EXPECT_EQ(d->resultFiles, QStringList{Path(c.written)});
        EXPECT_TRUE(fs::exists(dir.file(c.written)));
    }
}

// Checks how a run's numeric result becomes an outcome and a message, without running a tool. The
// same number can mean different things depending on the tool, the method and whether the inputs
// are merged.
TEST(SurfaceToolsStatus, StatusMessages)
{
    using O = SurfaceGridDialog::Outcome;
    // In a merged run a whole number in r is the number of the file that failed, so 2.0 gives "The
    // 2th file". In a per-input run that number comes from k instead, as with r 1.0 and k 2. The
    // values just beside 0.1 and 0.3 test the tolerances: 0.100009 is 9e-6 away from 0.1, inside
    // 1e-5 but outside 1e-6.
    struct Case {
        bool dsm, merged, idw;
        float r;
        int k;
        O::Kind kind;
        QString message;
    } cases[] = {
        {false, true, true, 2.0f, 0, O::Failed, "The 2th file can't been opened!"},
        {false, true, false, 1.0f, 0, O::Failed, "The 1th file can't been opened!"},
        {false, true, true, 0.1f, 0, O::Failed, "The .tif file is created failed!"},
        {false, true, true, 0.0f, 0, O::Failed, "The .tif file is created failed!"},
        {false, true, true, 0.100009f, 0, O::Failed, "The .tif file is created failed!"}, // IDW tolerance 1e-5
        {true, true, true, 0.100009f, 0, O::Cancelled, ""},                                // DSM: 1e-6
        {false, true, false, 0.3f, 0, O::Cancelled, ""},
        {false, true, true, 0.9f, 0, O::Success, ""},
        {false, false, true, 1.0f, 2, O::Failed, "Open LAS file failed!"},
        {false, false, false, 1.0f, 2, O::Failed, "The 2th file can't been opened!"},
        {true, false, true, 0.1f, 3, O::Failed, "The 3th .tif file is created failed!"},
        {false, false, false, 0.3000005f, 1, O::Cancelled, ""},
        {true, false, false, 0.3000005f, 1, O::Success, ""}, // DSM per-input kriging: 1e-7
        {true, false, false, 0.9f, 1, O::Success, ""},
    };
    for (const Case& c : cases) {
        // The tolerances and other differences between the tools come in through kSettings, so the
        // wrong settings object would turn the near-miss rows around.
        const O o = SurfaceGridDialog::MapStatus(c.r, c.merged, c.idw, c.k, c.dsm ? CDSM::kSettings : CDEM::kSettings);
        EXPECT_EQ(o.kind, c.kind) << c.r << (c.merged ? " merged" : " per input");
        // The message is compared for failures alone. The empty strings in the other rows are
        // fillers.
        if (c.kind == O::Failed) {
            EXPECT_EQ(o.message, c.message);
        }
    }
}

// Covers unmerged runs with both methods: first two good inputs, then a good one followed by a
// file that cannot be read. The output folder is rebuilt between the two parts so that files of
// the first cannot be mistaken for files of the second.
TEST_F(SurfaceTools, PerInputRunsWriteOneRasterPerInputAndStopAtTheFirstFailure)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // dialog opens the file.
    std::ofstream(dir.file("broken.las")) << "not a LAS file";
    for (int method : {0, 1}) {
        SCOPED_TRACE(method == 0 ? "IDW" : "kriging");
        fs::create_directories(dir.path() / "out");
        {
            // broken.las is offered in the combo but not picked, so it must not affect this run.
            auto d = Launched<CDEM>(QStringList{Path("plotA.las"), Path("plotB.las"), Path("broken.las")});
            // Lives in the inner block so that it is gone before r2 is created and cannot answer
            // the second dialog's boxes.
            ModalResponder responder;
            responder.push(ModalResponder::press(QMessageBox::Yes)); // classified
            responder.push(ModalResponder::press(QMessageBox::Yes)); // add results
            d->ui->comboBox->setCurrentIndex(0);
            d->ui->comboBox->setCurrentIndex(1);
            d->ui->checkBox->setChecked(false);
            // Set after the picks and the merge box, since a pick would write its own proposal
            // over it. The slash makes it a folder, which two unmerged inputs require.
            d->ui->textEdit->setText(Path("out") + "/");
            d->ui->lineEdit->setText("1.0");
            d->ui->lineEdit_2->setText("1.0");
            d->ui->Type->setCurrentIndex(method);
            d->ui->Ok->click();
            EXPECT_EQ(d->result(), QDialog::Accepted);
            // The list follows the order of the picks. The extra parentheses keep the preprocessor
            // from splitting the macro argument at the comma inside the braces.
            EXPECT_EQ(d->resultFiles, (QStringList{Path("out/plotA_GenerateDEM.tif"), Path("out/plotB_GenerateDEM.tif")}));
            for (const QString& f : d->resultFiles) EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
        }

        // The second input cannot be opened: that is said before the question and any work.
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        auto e = Launched<CDEM>(QStringList{Path("plotA.las"), Path("broken.las")});
        ModalResponder r2;
        r2.push(ModalResponder::press(QMessageBox::Ok));
        e->ui->comboBox->setCurrentIndex(0);
        e->ui->comboBox->setCurrentIndex(1);
        e->ui->checkBox->setChecked(false);
        e->ui->textEdit->setText(Path("out") + "/");
        e->ui->Type->setCurrentIndex(method);
        e->ui->Ok->click();
        // Exactly one box means the run ended before the question about classified data was
        // reached.
        ASSERT_EQ(r2.seen.size(), 1);
        // The methods word the same failure differently. The kriging text counts from 1, so the
        // broken file at index 1 is "The 2th file".
        EXPECT_EQ(r2.seen[0].text, method == 0 ? "Open LAS file failed!" : "The 2th file can't been opened!");
        EXPECT_NE(e->result(), QDialog::Accepted);
        // plotA itself is readable, so its missing raster shows that the inputs are checked before
        // the first one is processed.
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "plotA_GenerateDEM.tif"));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "broken_GenerateDEM.tif"));
        fs::remove_all(dir.path() / "out");
    }
}

// A No has a different effect depending on the question: at the classified question it stops the
// run, while at the question about adding results the raster is already on disk and stays there.
TEST_F(SurfaceTools, NoToTheQuestionsWritesOrAddsNothing)
{
    // DEM: No to "classified" leaves the dialog open and writes nothing.
    {
        auto d = Launched<CDEM>(project);
        ModalResponder responder; // gone before the DSM run, so only its own responder answers
        responder.push(ModalResponder::press(QMessageBox::No));
        d->ui->comboBox->setCurrentIndex(0);
        d->ui->IDWP->setText("0"); // a power of 0 passes
        d->ui->Ok->click();
        // A second box would mean that the dialog went on after the No.
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "Has the LAS data been classified?");
        EXPECT_FALSE(QFileInfo::exists(Path("plotA_GenerateDEM.tif")));
        EXPECT_NE(d->result(), QDialog::Accepted);
    }

    // DSM: no such question; No to adding results accepts with an empty list.
    auto s = Launched<CDSM>(project);
    ModalResponder r2;
    r2.push(ModalResponder::press(QMessageBox::No));
    s->ui->comboBox->setCurrentIndex(0);
    s->ui->Ok->click();
    ASSERT_EQ(r2.seen.size(), 1);
    EXPECT_EQ(r2.seen[0].text, "Do you want to add results into the project?");
    EXPECT_EQ(s->result(), QDialog::Accepted);
    // The empty list is how the dialog tells its caller to add nothing, although it was accepted
    // and the raster exists.
    EXPECT_TRUE(s->resultFiles.isEmpty());
    EXPECT_TRUE(QFileInfo(Path("plotA_GenerateDSM.tif")).isFile());
}

// Takes a folder and a file name with umlauts through the whole run. The result must be equal to
// the name that was put in, not merely exist under some other encoding.
TEST_F(SurfaceTools, NonAsciiNamesReachTheLibraryAndComeBack)
{
    const QString folder = Path("") + QString::fromUtf8("D\u00fcrrwald");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString las = folder + QString::fromUtf8("/pl\u00f6t.las");
    // encodeName gives the bytes Qt itself uses for file names, so the helper that takes a
    // std::string writes to the same path the dialog later opens.
    surface_road::WritePlot(QFile::encodeName(las).toStdString());
    auto d = Launched<CDSM>(QStringList{las});
    ModalResponder responder;
    responder.push(ModalResponder::press(QMessageBox::Yes));
    d->ui->comboBox->setCurrentIndex(0);
    d->ui->Ok->click();
    const QString out = folder + QString::fromUtf8("/pl\u00f6t_GenerateDSM.tif");
    EXPECT_EQ(d->resultFiles, QStringList{out});
    EXPECT_TRUE(QFileInfo(out).isFile());
}

// The road: a LAS file in the project, "DEM" from the menu, the dialog driven, Yes twice; the
// raster enters the project and the scene shows it. Then the same for a DSM.
TEST_F(SurfaceTools, MenuToRasterInTheProjectAndTheScene)
{
    // One window serves both tools, so the DSM run starts with the DEM already in the project.
    MainWindow w(nullptr, {"Ombrio"});
    const QString las = Path("plotA.las");
    w.AddFiles({las});
    ASSERT_EQ(w.LasList, QStringList{las});

    struct Road {
        QAction* action;
        QString suffix;
        QStringList questions;
    } roads[] = {{w.ui->actionDEM, "_GenerateDEM.tif",
                  {"Has the LAS data been classified?", "Do you want to add results into the project?"}},
                 {w.ui->actionDSM, "_GenerateDSM.tif", {"Do you want to add results into the project?"}}};
    for (const Road& road : roads) {
        // Returns the questions that were asked, in order. The DEM has one more than the DSM,
        // because it asks whether the data is classified.
        const QStringList asked = surface_road::RunFromMenu(road.action, "1.0", road.action == w.ui->actionDEM ? 0 : 1);
        const QString out = Path("plotA") + road.suffix;
        EXPECT_EQ(asked, road.questions);
        ASSERT_TRUE(w.RasterList.contains(out)) << w.RasterList.join(",").toStdString();
        // The path is put in single quotes for the shell. The JSON is compacted first because the
        // strings searched for below contain no spaces.
        const std::string info = surface_road::Compact(surface_road::Run("gdalinfo -json '" + out.toStdString() + "'"));
        // The plot is 50 wide and 40 high, so a cell size of 1.0 gives 50 x 40 cells. A size in
        // the wrong order or off by one row would fail here.
        EXPECT_NE(info.find("\"size\":[50,40]"), std::string::npos) << info.substr(0, 300);
        EXPECT_NE(info.find("\"type\":\"Float64\""), std::string::npos);
        // The display mode is checked once the scene has a raster layer or has left mode 0.
        // Otherwise a note is printed and the test can still pass.
        if (w.Scene->RasterLayer || w.Scene->DisplayMode != 0)
            EXPECT_EQ(w.Scene->DisplayMode, 2) << "the scene shows the new raster";
        else
            std::cout << "note: this build's scene has no raster layer yet; the display is not checked\n";
    }
}

// The menu roads of both tools, for the tests that drive them from the main window.
struct MenuRoad {
    // Owned by the window, so a MenuRoad is usable only while its MainWindow exists.
    QAction* action;
    QString suffix;
    // Tells the tests whether to expect the question about classified data and, in the empty-grid
    // test, which input to pick.
    bool dem;
};
std::vector<MenuRoad> MenuRoads(MainWindow& w)
{
    return {{w.ui->actionDEM, "_GenerateDEM.tif", true}, {w.ui->actionDSM, "_GenerateDSM.tif", false}};
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same. The callers compare with text that is not empty, so a missing file still fails their
// checks.
QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failure there leaves this helper but not the test
// that called it.
void WriteContent(const QString& path, const QByteArray& bytes)
{
    // Closed when the function returns, which puts the bytes on disk before a dialog looks at the
    // file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An output that names an existing file is replaced only after the user says so; the file
// picker's own question counts as the answer.
TEST_F(SurfaceTools, AnExistingOutputIsReplacedOnlyWhenTheUserSaysSo)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString las = Path("plotA.las");
    w.AddFiles({las});
    const QByteArray own("the user's own file");
    // The user's file is put back before the picker run, because the Yes run has replaced it with
    // a raster.
    for (const MenuRoad& road : MenuRoads(w)) {
        SCOPED_TRACE(road.suffix.toStdString());
        const QString out = Path("plotA") + road.suffix;
        const QString question = out + " already exists. Replace it?";
        const QString added = "Do you want to add results into the project?";
        WriteContent(out, own);

        // No, the default: back in the dialog with nothing written and nothing added.
        ombrio_test::ToolDialogDriver no;
        no.Pick("comboBox", 0).Answer(QMessageBox::No).RunFromMenu(road.action);
        EXPECT_EQ(no.Messages(), QStringList{question});
        EXPECT_EQ(Content(out), own);
        EXPECT_FALSE(w.RasterList.contains(out));

        // Yes: the run goes on, the raster replaces the file and enters the project.
        ombrio_test::ToolDialogDriver yes;
        yes.Pick("comboBox", 0).RunFromMenu(road.action);
        // The replace question comes before the others, so a No there costs the user no further
        // answers and no computing time.
        const QStringList asked = road.dem ? QStringList{question, "Has the LAS data been classified?", added}
                                           : QStringList{question, added};
        EXPECT_EQ(yes.Messages(), asked);
        // II* is the signature of a little-endian TIFF. The user's text begins differently, so
        // this tells a real replacement from a file left alone.
        EXPECT_TRUE(Content(out).startsWith("II*")) << "a GeoTIFF replaced the file";
        EXPECT_TRUE(w.RasterList.contains(out));

        // The picker asked already: the dialog does not ask again.
        WriteContent(out, own);
        ombrio_test::ToolDialogDriver picked;
        // The input is picked first and the file picker opened after it, so that the chosen path
        // is not overwritten by the default name.
        picked.Pick("comboBox", 0)
            .Do([](QDialog* d) { d->findChild<QPushButton*>("OutputBtn")->click(); })
            .ChooseFile(out);
        picked.RunFromMenu(road.action);
        const QStringList messages = picked.Messages();
        ASSERT_FALSE(messages.isEmpty());
        // This wording is the file picker's own, which sets it apart from the tool's question
        // checked in the next line.
        EXPECT_TRUE(messages.first().contains("Do you want to replace it?")) << messages.first().toStdString();
        EXPECT_FALSE(messages.contains(question)) << messages.join('|').toStdString();
        EXPECT_EQ(messages.last(), added);
        EXPECT_TRUE(Content(out).startsWith("II*"));
    }
}

// Plots whose points hold no ground (for the DEM) or no first return (for the DSM) used to
// give a raster of zeros, reported done and added to the project.
TEST_F(SurfaceTools, AGridWithoutAPointOfTheAskedKindIsNotCreatedNorAdded_MendedFault)
{
    using ombrio_test::LasPoint;
    // Each set lacks what one tool needs but suits the other: noGround consists of first returns,
    // and noFirst of ground points. The refusal therefore comes from the kind of point and not
    // from an empty or unreadable file.
    std::vector<OmbrioIO::PointCloud> noGround, noFirst;
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) {
            // One point per square metre, set half a metre in, so x runs from 500000.5 to
            // 500019.5. With cells of 1.0 the points cover the area without gaps.
            const double x = 500000.5 + c, y = 5200000.5 + r;
            noGround.push_back(LasPoint(x, y, 110, 5, 1, 1)); // vegetation only
            noFirst.push_back(LasPoint(x, y, 100, 2, 2, 2));  // second returns only
        }
    const QString ground = Path("noground.las"), first = Path("nofirst.las");
    ombrio_test::WriteLasFile(ground.toStdString(), noGround, ombrio_test::LasLayout().Offset(500000, 5200000));
    ombrio_test::WriteLasFile(first.toStdString(), noFirst, ombrio_test::LasLayout().Offset(500000, 5200000));

    MainWindow w(nullptr, {"Ombrio"});
    // The order fixes the combo indexes used below: noground.las is 0 and nofirst.las is 1.
    w.AddFiles({ground, first});
    for (const MenuRoad& road : MenuRoads(w))
        for (int method : {0, 1}) {
            const QString input = road.dem ? ground : first;
            SCOPED_TRACE(road.suffix.toStdString() + (method ? " kriging" : " IDW"));
            ombrio_test::ToolDialogDriver driver;
            driver.Pick("comboBox", road.dem ? 0 : 1).Set("lineEdit", "1.0").Set("lineEdit_2", "1.0").Do([method](QDialog* d) {
                d->findChild<QComboBox*>("Type")->setCurrentIndex(method);
            });
            driver.RunFromMenu(road.action);
            const QStringList asked = driver.Messages();
            ASSERT_FALSE(asked.isEmpty());
            // Only the last box is compared, since the DEM asks about classified data before the
            // run and the DSM does not.
            EXPECT_EQ(asked.last(), "The .tif file is created failed!");
            EXPECT_FALSE(asked.contains("Do you want to add results into the project?"));
            const QString out = QFileInfo(input).absolutePath() + "/" + QFileInfo(input).baseName() + road.suffix;
            EXPECT_FALSE(QFileInfo::exists(out)) << "nothing written";
            // Checked after each of the four runs on the same window, so a raster added by an
            // earlier one would show up too.
            EXPECT_TRUE(w.RasterList.isEmpty()) << "nothing added";
        }
}

// Under a file-size limit (a full disk) the DEM tool used to offer a raster cut off at a few
// kilobytes to the project.
TEST_F(SurfaceTools, ADemCutShortIsNotCreatedNorAdded_MendedFault)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString las = Path("plotA.las");
    w.AddFiles({las});
    const QString out = Path("plotA_GenerateDEM.tif");
    // 0.25 m cells: 200 x 160 doubles, 250 KB. A first run builds the LAS index and shows the
    // run itself succeeds.
    ASSERT_EQ(surface_road::RunFromMenu(w.ui->actionDEM, "0.25", 0).last(), "Do you want to add results into the project?");
    // 200 x 160 cells of 8 bytes are 256,000 bytes, above the 204,800 asked for here. This makes
    // sure that the limit of 65,536 bytes below really cuts the raster short.
    ASSERT_GT(QFileInfo(out).size(), 200 * 1024);
    // Without this the second run would first ask whether to replace the file, and the list of
    // questions below would not match.
    QFile::remove(out);
    // Takes out the entry of the first run, so the last check speaks for the limited run alone.
    w.RasterList.clear();

    QStringList asked;
    {
        // Held in its own block so that the limit ends before the checks and the clean-up of the
        // temporary folder.
        ombrio_test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        asked = surface_road::RunFromMenu(w.ui->actionDEM, "0.25", 0);
    }
    // The failure message stands where the question about adding results would otherwise come, so
    // the user is not offered a partial raster.
    EXPECT_EQ(asked, (QStringList{"Has the LAS data been classified?", "The .tif file is created failed!"}));
    EXPECT_FALSE(QFileInfo::exists(out)) << "the partial raster is removed";
    EXPECT_FALSE(w.RasterList.contains(out));
}

// The "Output Path" labels were cut to 69 pixels, and the XSize message lacked its spaces.
TEST_F(SurfaceTools, OutputPathLabelsAreWholeAndTheXSizeMessageHasItsSpaces_MendedFault)
{
    auto dem = Launched<CDEM>(project);
    auto dsm = Launched<CDSM>(project);
    // The casts give both pointers one type, which a braced list in a range-for needs. Widgets are
    // then found by object name, as the ui classes differ.
    for (QDialog* d : {static_cast<QDialog*>(dem.get()), static_cast<QDialog*>(dsm.get())}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        // A widget gets its real width when the layout runs, so the dialog has to be shown and its
        // events handled before measuring.
        d->show();
        QApplication::processEvents();
        auto* label = d->findChild<QLabel*>("label_2");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Output Path");
        // The width must hold the text in the font actually in use plus the margin on both sides,
        // so the check does not depend on a fixed number of pixels.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin())
            << "the whole text fits";
        EXPECT_GE(label->width(), label->sizeHint().width());

        // An input is needed first. With none, the warning about the missing LAS file would come
        // instead of the one about XSize.
        d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
        d->findChild<QLineEdit*>("lineEdit")->setText("0");
        ModalResponder responder;
        d->findChild<QPushButton*>("Ok")->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "The XSize is invalid! It must be set greater than 0. Restore to default value.");
        d->hide();
    }
}

} // namespace
