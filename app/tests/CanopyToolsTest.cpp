// The canopy cover, gap fraction and LAI dialogs offscreen: field and path checks, output
// naming, the height question, runs over several inputs and the pickers' captions.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "CanopyReference.h"
#include "CanpoyCover.h"
#include "GAP.h"
#include "LAI.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ui_CanpoyCover.h"
#include "ui_GAP.h"
#include "ui_LAI.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

// Runs one set of tests over three raster dialogs by hiding their concrete types behind a table of
// tools. A table entry launches its dialog on a project list and exposes the widgets as a Form; a
// test then picks inputs by combo index, edits fields, clicks a button and looks at the recorded
// modal windows, the dialog's result and the files on disk. The fixture writes the LAS files and
// the project list those indexes refer to. A ModalResponder has to exist, with its answers queued,
// before the click, because the modal windows open while the click is still running.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds a dialog without showing it. The project list is assigned before InitComboBox because the
// tests count on combo index i standing for project entry i, and ClearInputs comes last so that a
// test starts with no input chosen.
template <class Dlg>
std::unique_ptr<Dlg> Launched(const QStringList& project)
{
    auto d = std::make_unique<Dlg>(nullptr);
    d->projectFiles = project;
    d->InitComboBox();
    d->ClearInputs();
    return d;
}

// What the three forms share by name, and LAI's k.
struct Form {
    // Borrowed pointers to the dialog's widgets, so a Form must not outlive the dialog it came
    // from. k is null for a form without a widget of that name, and code shared by the tools has
    // to test it first.
    QLineEdit *x, *y, *hb, *k, *out;
    QComboBox* combo;
    QListWidget* list;
    QPushButton *ok, *outputBtn;
};
template <class Dlg>
Form FormOf(Dlg& d)
{
    // k is looked up by object name at run time, because naming it as a ui member would not
    // compile for the forms that lack it. The template keyword is required since d has a dependent
    // type.
    return {d.ui->lineEdit, d.ui->lineEdit_2, d.ui->lineEdit_3, d.template findChild<QLineEdit*>("k"), d.ui->textEdit,
            d.ui->comboBox, d.ui->listWidget, d.ui->Ok, d.ui->OutputBtn};
}

// Type-erased access to one dialog class, which lets a plain loop cover all three. Pass to form
// only a dialog made by launch of the same Tool: it casts back to the concrete class without a
// check.
struct Tool {
    const char* name;
    const char* title;
    const char* suffix;
    std::function<std::unique_ptr<CanopyRasterDialog>(const QStringList&)> launch;
    std::function<Form(CanopyRasterDialog&)> form;
};

// The lambdas capture nothing; the concrete class is fixed by Dlg at compile time, so launch and
// form of one entry agree on the type.
template <class Dlg>
Tool MakeTool(const char* name, const char* title, const char* suffix)
{
    return {name, title, suffix, [](const QStringList& p) -> std::unique_ptr<CanopyRasterDialog> { return Launched<Dlg>(p); },
            [](CanopyRasterDialog& d) { return FormOf(static_cast<Dlg&>(d)); }};
}

// The order matters to PickerCaptions, whose expected captions are listed in parallel, and the
// name "LaiTool" selects the cases that need k.
const Tool kTools[] = {
    MakeTool<CanpoyCover>("CanopyCoverTool", "Canopy Cover", "_CanopyCover.tif"),
    MakeTool<GAP>("GapFractionTool", "Gap Fraction", "_GapFraction.tif"),
    MakeTool<LAI>("LaiTool", "LAI", "_Lai.tif"),
};

// GoogleTest makes a new fixture for each test, so files do not carry over between tests. Within a
// test the three tools share the directory, which is why several tests empty "out" before they
// look for files there.
class CanopyTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first, since two of the plots are written into them. "a" and "b" hold
        // files of the same base name for the name clash case.
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        fs::create_directories(dir.path() / "out");
        for (const char* name : {"plotA.las", "plotB.las", "a/same.las", "b/same.las"}) WritePlot(name, 25);
        // This pair brackets the height limit: 200 must pass without a question, 200.01 must raise
        // one.
        WritePlot("z200.las", 200);
        WritePlot("z20001.las", 200.01);
        std::ofstream(dir.file("broken.las")) << "not a LAS file";
        // The tests address these entries by position: 0 plotA, 1 plotB, 2 a/same, 3 b/same, 4
        // z200, 5 z20001, 6 broken. Append new files at the end, or the indexes in the tests
        // shift.
        project = QStringList{Path("plotA.las"), Path("plotB.las"), Path("a/same.las"), Path("b/same.las"),
                   Path("z200.las"), Path("z20001.las"), Path("broken.las")};
    }

    // A 40 x 40 m plot whose highest point is at `maxZ`.
    void WritePlot(const char* name, double maxZ)
    {
        // Random heights end at 25, so the point added below sets the maximum for any maxZ of 25
        // or more. The fixed seed gives every plot the same other points, at up to 59 per 15 m
        // cell, enough for cells to reach the 10 points an estimate needs.
        auto pts = canopy_ref::RandomPlot(300000, 4500000, 40, 40, 15, 15, 30, 5);
        pts.push_back(ombrio_test::LasPoint(300020.5, 4500020.5, maxZ));
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file(name), pts, ombrio_test::LasLayout().Offset(300000, 4500000)));
    }

public:
    // Public because the lambdas in the field cases call it through a CanopyTools reference, which
    // protected access from the derived test class would not allow.
    QString Path(const char* name) const { return Q(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
    QStringList project;
};

// One faulty entry and the single warning it must cause. inputs are combo indexes to pick, set
// spoils the form, and after, when not null, checks what the dialog put back into the field.
// laiOnly marks the cases that use k without a null test.
struct FieldCase {
    const char* name;
    std::vector<int> inputs;
    std::function<void(Form&, const CanopyTools&)> set;
    QString warning;
    std::function<bool(const Form&)> after;
    bool laiOnly = false;
};

// Each case starts from a fresh dialog, so one fault cannot mask another. A value out of range is
// replaced by its default (15, 15, 2 or 0.5), and a bad output path is cleared. The k ordering
// case sets two faults at once and expects the XSize warning alone, which shows that the checks
// stop at the first failure.
TEST_F(CanopyTools, FieldAndPathChecksOfTheThreeTools)
{
    const QString invalidPath = "Output Path is invalid! Please reset!";
    const QString xInvalid = "XSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value.";
    const QString hbInvalid = "HeightBreak is invalid!\nIt must be set between 0.5 and 20.\nRestore to default value.";
    const QString kInvalid = "Leaf Angle Distribution is invalid!\nIt must be set between 0 and 1.\nRestore to default value.";
    const FieldCase cases[] = {
        {"no input", {}, [](Form&, const CanopyTools&) {}, "Please add LAS File!", nullptr},
        {"empty XSize", {0}, [](Form& f, const CanopyTools&) { f.x->setText(""); }, "Xsize is empty! Please set!", nullptr},
        {"XSize below 0.5", {0}, [](Form& f, const CanopyTools&) { f.x->setText("0.49"); }, xInvalid,
         [](const Form& f) { return f.x->text() == "15"; }},
        {"XSize above 200", {0}, [](Form& f, const CanopyTools&) { f.x->setText("200.01"); }, xInvalid,
         [](const Form& f) { return f.x->text() == "15"; }},
        {"empty YSize", {0}, [](Form& f, const CanopyTools&) { f.y->setText(""); }, "Ysize is empty! Please set!", nullptr},
        {"YSize above 200", {0}, [](Form& f, const CanopyTools&) { f.y->setText("250"); },
         "YSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value.",
         [](const Form& f) { return f.y->text() == "15"; }},
        {"empty height break", {0}, [](Form& f, const CanopyTools&) { f.hb->setText(""); }, "HeightBreak is empty! Please set!", nullptr},
        {"height break 0.4", {0}, [](Form& f, const CanopyTools&) { f.hb->setText("0.4"); }, hbInvalid,
         [](const Form& f) { return f.hb->text() == "2"; }},
        {"height break 20.5", {0}, [](Form& f, const CanopyTools&) { f.hb->setText("20.5"); }, hbInvalid,
         [](const Form& f) { return f.hb->text() == "2"; }},
        {"empty k", {0}, [](Form& f, const CanopyTools&) { f.k->setText(""); }, "Leaf Angle Distribution is empty!Please set!", nullptr, true},
        {"k 0.00", {0}, [](Form& f, const CanopyTools&) { f.k->setText("0.00"); }, kInvalid,
         [](const Form& f) { return f.k->text() == "0.5"; }, true},
        {"k 1.5", {0}, [](Form& f, const CanopyTools&) { f.k->setText("1.5"); }, kInvalid,
         [](const Form& f) { return f.k->text() == "0.5"; }, true},
        {"k checked after the other fields", {0}, [](Form& f, const CanopyTools&) { f.x->setText(""); if (f.k) f.k->setText("0"); },
         "Xsize is empty! Please set!", nullptr},
        {"empty output", {0}, [](Form& f, const CanopyTools&) { f.out->clear(); }, "Output Path is empty! Please set!", nullptr},
        {"relative output", {0}, [](Form& f, const CanopyTools&) { f.out->setText("plot.tif"); }, invalidPath,
         [](const Form& f) { return f.out->text().isEmpty(); }},
        {"missing folder", {0}, [](Form& f, const CanopyTools& t) { f.out->setText(t.Path("missing/x.tif")); }, invalidPath,
         [](const Form& f) { return f.out->text().isEmpty(); }},
        {"forbidden character", {0}, [](Form& f, const CanopyTools& t) { f.out->setText(t.Path("a|b.tif")); }, invalidPath,
         [](const Form& f) { return f.out->text().isEmpty(); }},
    };
    for (const Tool& tool : kTools)
        for (const FieldCase& c : cases) {
            // The name is wrapped in a string because comparing two char pointers would compare
            // addresses, not text.
            if (c.laiOnly && std::string(tool.name) != "LaiTool") continue;
            {
                SCOPED_TRACE(std::string(tool.name) + ": " + c.name);
                auto d = tool.launch(project);
                Form f = tool.form(*d);
                // Inputs are picked before the fault is set, since picking one also fills the
                // output path; the other way round, the pick could overwrite a path the case has
                // just spoiled or cleared.
                for (int i : c.inputs) f.combo->setCurrentIndex(i);
                c.set(f, *this);
                ModalResponder responder;
                f.ok->click();
                // Exactly one box: the warning must end the attempt, with no second warning and no
                // question about adding results.
                ASSERT_EQ(responder.seen.size(), 1);
                EXPECT_EQ(responder.seen[0].title, tool.title);
                EXPECT_EQ(responder.seen[0].text, c.warning);
                if (c.after) {
                    EXPECT_TRUE(c.after(f));
                }
                EXPECT_NE(d->result(), QDialog::Accepted);
            }
        }
    // One sweep after all the cases is enough, because they share the temporary directory and none
    // of them removes files.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tif") << "nothing written: " << e.path();
}

// The upper limits of the sizes and the height break are themselves valid, and 0.01 is accepted
// for k where 0.00 is refused. With 200 m cells the 40 m plot gives trunc(40 / 200 + 1) = 1 cell,
// which holds all the points, so a raster can be written.
TEST_F(CanopyTools, BoundaryValuesPassTheChecks)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        auto d = tool.launch(project);
        Form f = tool.form(*d);
        f.combo->setCurrentIndex(0);
        f.x->setText("200");
        f.y->setText("200");
        f.hb->setText("20");
        if (f.k) f.k->setText("0.01");
        ModalResponder responder;
        // Answering No keeps the raster on disk and still accepts the dialog; it just leaves
        // resultFiles empty.
        responder.push(ModalResponder::press(QMessageBox::No));
        f.ok->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty());
        EXPECT_TRUE(QFileInfo(Path("plotA") + tool.suffix).isFile());
    }
}

// With one input, a typed file name is used with its extension turned into .tif, and a path ending
// in "/" is a folder that receives the default name. With several inputs only the folder part of a
// typed file counts, so out/x.tif gives out/plotA and out/plotB plus the suffix. The same file
// picked twice is not a name clash: it runs twice and is listed twice.
TEST_F(CanopyTools, OutputsOfOneAndSeveralInputs)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const QString suffix = tool.suffix;
        struct Case {
            std::vector<int> inputs;
            QString typed;
            QStringList written;
        } cases[] = {
            {{0}, QString(), {Path("plotA") + suffix}},
            {{0}, Path("out/result.img"), {Path("out/result.tif")}},
            {{0}, Path("out") + "/", {Path("out/plotA") + suffix}},
            {{0, 1}, Path("out") + "/", {Path("out/plotA") + suffix, Path("out/plotB") + suffix}},
            {{0, 1}, Path("out/x.tif"), {Path("out/plotA") + suffix, Path("out/plotB") + suffix}},
            {{0, 0}, Path("out") + "/", {Path("out/plotA") + suffix, Path("out/plotA") + suffix}},
        };
        for (const Case& c : cases) {
            // Emptied for each case so that a raster left by the previous one cannot satisfy the
            // file check.
            fs::remove_all(dir.path() / "out");
            fs::create_directories(dir.path() / "out");
            auto d = tool.launch(project);
            Form f = tool.form(*d);
            for (int i : c.inputs) f.combo->setCurrentIndex(i);
            if (!c.typed.isEmpty()) f.out->setText(c.typed);
            ModalResponder responder;
            responder.push(ModalResponder::press(QMessageBox::Yes));
            f.ok->click();
            ASSERT_EQ(responder.seen.size(), 1) << c.typed.toStdString();
            EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
            EXPECT_EQ(responder.seen[0].title, tool.title);
            EXPECT_EQ(d->resultFiles, c.written);
            for (const QString& out : c.written) EXPECT_TRUE(QFileInfo(out).isFile()) << out.toStdString();
        }
        // Two inputs of one base name would write one raster: refused before any work.
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        auto d = tool.launch(project);
        Form f = tool.form(*d);
        // Entries 2 and 3 are different files that are both named same.las, so in one output
        // folder they map to the same raster.
        f.combo->setCurrentIndex(2);
        f.combo->setCurrentIndex(3);
        f.out->setText(Path("out") + "/");
        ModalResponder responder;
        f.ok->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, QString("%1 and %2 would both be written to %3!\nPlease rename one of them.")
                                              .arg(Path("a/same.las"), Path("b/same.las"), Path("out/same") + suffix));
        EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    }
}

// The question belongs to the input being processed, not to a check made up front. That is why a
// No at the second of three inputs leaves plotA's raster on disk and never reaches plotB.
TEST_F(CanopyTools, HeightQuestionAboveTwoHundred)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        {
            auto d = tool.launch(project);
            Form f = tool.form(*d);
            f.combo->setCurrentIndex(4); // 200: no question
            f.combo->setCurrentIndex(5); // 200.01: asked; Yes
            f.out->setText(Path("out") + "/");
            ModalResponder responder;
            // Answers are used in the order the boxes appear: first the height question, then
            // whether to add the results.
            responder.push(ModalResponder::press(QMessageBox::Yes));
            responder.push(ModalResponder::press(QMessageBox::Yes));
            f.ok->click();
            ASSERT_EQ(responder.seen.size(), 2);
            EXPECT_EQ(responder.seen[0].title, tool.title);
            EXPECT_EQ(responder.seen[0].text, "<p align='center'>" + Path("z20001.las") +
                                                  "<br>Z Value is more than 200<br>please confirm whether the data is normalized?</p>");
            EXPECT_EQ(d->resultFiles.size(), 2);
        }
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        auto d = tool.launch(project);
        Form f = tool.form(*d);
        f.combo->setCurrentIndex(0);
        f.combo->setCurrentIndex(5); // No stops the run here
        f.combo->setCurrentIndex(1);
        f.out->setText(Path("out") + "/");
        ModalResponder responder;
        responder.push(ModalResponder::press(QMessageBox::No));
        f.ok->click();
        // After a No the question about adding results must not follow, and resultFiles stays
        // empty although one raster was finished.
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty());
        EXPECT_TRUE(fs::exists(dir.path() / "out" / ("plotA" + std::string(tool.suffix))));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / ("z20001" + std::string(tool.suffix))));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / ("plotB" + std::string(tool.suffix))));
    }
}

// The broken file sits between two good ones, which shows both halves of the rule: what was
// finished before it stays, and what follows is not started.
TEST_F(CanopyTools, FailedInputStopsTheRunAndKeepsEarlierRasters)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        auto d = tool.launch(project);
        Form f = tool.form(*d);
        f.combo->setCurrentIndex(0);
        f.combo->setCurrentIndex(6);
        f.combo->setCurrentIndex(1);
        f.out->setText(Path("out") + "/");
        ModalResponder responder;
        f.ok->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "Open LAS file failed!");
        EXPECT_EQ(responder.seen[0].title, tool.title);
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(fs::exists(dir.path() / "out" / ("plotA" + std::string(tool.suffix))));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / ("plotB" + std::string(tool.suffix))));

        // Cells far larger than the plot's points per cell: no estimate anywhere.
        auto e = tool.launch(project);
        Form g = tool.form(*e);
        g.combo->setCurrentIndex(0);
        g.out->setText(Path("out/sparse.tif"));
        // At 0.5 m the grid is trunc(40 / 0.5 + 1) = 81 cells a side, 6561 in all, for at most 9 *
        // 59 + 3 = 534 points, far too few to bring a cell to 10.
        g.x->setText("0.5");
        g.y->setText("0.5");
        ModalResponder r2;
        g.ok->click();
        ASSERT_EQ(r2.seen.size(), 1);
        EXPECT_EQ(r2.seen[0].text, "No cell holds 10 points! Please enlarge XSize or YSize.");
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "sparse.tif"));
    }
}

// The output button offers a file picker for a single input and a folder picker once there are
// several, because several rasters cannot share one file name.
TEST_F(CanopyTools, PickerCaptions)
{
    // Indexed in step with kTools; the first dialog's caption differs from the other two.
    const char* captions[] = {"OutPut Path", "OutPut File", "OutPut File"};
    int i = 0;
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        auto d = tool.launch(project);
        Form f = tool.form(*d);
        f.combo->setCurrentIndex(0);
        ModalResponder responder;
        f.outputBtn->click();
        // This pick is added to the first one rather than replacing it, so the second click sees
        // two inputs.
        f.combo->setCurrentIndex(1);
        f.outputBtn->click();
        ASSERT_EQ(responder.seen.size(), 2);
        EXPECT_EQ(responder.seen[0].title, captions[i++]);
        EXPECT_EQ(responder.seen[1].title, "Select Directory");
    }
}

} // namespace
