// The common tool dialog base, driven through the launcher with the shared dialog driver: a
// stand-in point tool and a stand-in regression dialog, each a few dozen lines on the frame,
// and the frame's output checks and replace question.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextStream>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "TestData.h"
#include "ToolDialog.h"
#include "ToolDialogDriver.h"
#include "ToolFrame.h"
#include "ui_MainWindow.h"

namespace {

using ombrio_test::ToolDialogDriver;
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Widgets under the names the forms give them, laid out in code.
template <class W>
W* Add(QDialog* d, QGridLayout* grid, const char* name, int row, int col)
{
    // The dialog is the parent and deletes the widget. The object name set next is what findChild,
    // and so the frame and the driver, look it up by.
    auto* w = new W(d);
    w->setObjectName(QLatin1String(name));
    grid->addWidget(w, row, col);
    return w;
}

// The widgets the frame binds: project combo, input list, the buttons, the output field and
// the help panel. Returns the layout for a tool's own fields.
QGridLayout* FrameForm(QDialog* d, std::initializer_list<const char*> buttons, const char* output)
{
    auto* grid = new QGridLayout(d);
    Add<QComboBox>(d, grid, "comboBox", 0, 0);
    Add<QListWidget>(d, grid, "listWidget", 1, 0);
    // columnCount() grows with each button, so they land side by side in columns 1, 2, 3 and so
    // on. The help panel in column 9 is added afterwards, or the buttons would start beyond it.
    for (const char* b : buttons) Add<QPushButton>(d, grid, b, 2, grid->columnCount());
    Add<QLineEdit>(d, grid, output, 4, 0);
    Add<QTextBrowser>(d, grid, "HelpText", 0, 9);
    return grid;
}

// A point tool with Part names of its family: each input copied, one file per input.
class CopyPoints : public ToolDialog {
public:
    QStringList ProjectLasList;
    QStringList ResultList;
    QLineEdit* width;

    explicit CopyPoints(QWidget* parent) : ToolDialog(parent, Defaults())
    {
        // The frame gets the addresses of the two lists, so they must remain members that live as
        // long as the dialog.
        BindLists(&ProjectLasList, &ResultList, nullptr);
        QGridLayout* grid = FrameForm(this, {"AddBtn", "DeleteBtn", "OutputBtn", "Ok", "Cancel", "ShowHelpBtn"}, "textEdit");
        width = Add<QLineEdit>(this, grid, "lineEdit", 3, 0);
        width->setText("10.0");
        // The widgets are found by name, so FrameForm has to have created them before this call.
        BindWidgets(FindFrameWidgets());
        // Non-negative still admits 0, which is why Ok() checks for a value above 0 itself.
        ShareNonNegativeValidator({width});
        ConnectByRole([this] { Ok(); });
    }

private:
    // Static, because it is called for the base class's constructor argument, before this object's
    // own members exist.
    static Settings Defaults()
    {
        Settings s;
        s.title = "Copy Points";
        // With this suffix and extension, plotA.las gets the default output plotA_Copy.las beside
        // it.
        s.suffix = "_Copy.las";
        s.extension = ".las";
        s.outputFilter = "LAS File(*.las)";
        return s;
    }
    // One input is written to the file named in the output field; with two or more the field
    // stands for a folder and each input gets its own name there.
    bool FolderOutput() const override { return Inputs().size() > 1; }

    void Ok()
    {
        auto positive = [](double v) { return v > 0; };
        // The first check to fail ends the run, as || skips the rest. The order decides which
        // message a user with several mistakes sees, and the replace question comes last so that
        // it is asked only about a run that can start.
        if (!StartRun() ||
            !tool_frame::CheckField(this, Title(), width, "Width is empty! Please set!",
                                    "Width is invalid!\nIt must be greater than 0.\nRestore to default value.",
                                    "10.0", positive) ||
            !CheckOutput() || !ConfirmReplace())
            return;
        // Both lists are taken once, before the work starts, and share their index: outputs[i] is
        // the copy of inputs[i].
        const QStringList inputs = Inputs(), outputs = PlannedOutputs();
        const bool ran = RunParts(outputs.size(), [&](int i, CProcessDlg& progress) -> Outcome {
            OmbrioIO::CLASIO las;
            if (!las.LoadFile(tool_frame::Narrow(inputs[i])) || !las.ReadData(&progress))
                return {Outcome::Failed, "Open the " + tool_frame::BaseName(inputs[i]) + " file failed!"};
            if (!las.WriteLas(tool_frame::Narrow(outputs[i]))) return {Outcome::Failed, "Write LAS file failed!"};
            // Reached only after the file is written, so a part that failed is not among the
            // results offered.
            AddResult(outputs[i]);
            return {Outcome::Success, {}};
        }, "Processing...");
        if (ran) OfferResults();
    }
};

// A regression dialog with its family's names: the inputs are the list widget only, the output
// field is the map path, and a report line goes to the Output log.
class CountPlots : public ToolDialog {
public:
    QStringList lasList;
    // May stay null, as nothing in this class sets it; Ok() tests it before writing the report
    // line.
    QTextEdit* output = nullptr;
    QStringList resultList;

    explicit CountPlots(QWidget* parent) : ToolDialog(parent, Defaults())
    {
        BindLists(&lasList, &resultList, nullptr);
        FrameForm(this, {"AddBtn", "DeleteBtn", "OutPathBtn", "OK", "Cancel", "ShowHelpBtn"}, "OutputPath");
        FrameWidgets f = FindFrameWidgets();
        // This family's output field and button have other names than the point tools' textEdit
        // and OutputBtn, so both are filled in by hand before the frame binds the set.
        f.output = findChild<QLineEdit*>("OutputPath");
        f.outputButton = findChild<QPushButton*>("OutPathBtn");
        BindWidgets(f);
        ConnectByRole([this] { Ok(); });
    }
    // The family clears the list alone and names no output after its inputs.
    void ClearInputs() { Frame().inputList->clear(); }

private:
    static Settings Defaults()
    {
        Settings s;
        s.title = "Plot Count Regression";
        // The extension also replaces one the user typed: plots.old.tif becomes plots.old.csv,
        // with only the last part exchanged.
        s.extension = ".csv";
        s.outputFilter = "CSV(*.csv)";
        s.clearOutputWithoutInputs = false;
        return s;
    }
    void UpdateDefaultOutput() override {}

    void Ok()
    {
        // All questions come before the file is opened, since opening it for writing empties it. A
        // No to the height question therefore leaves an existing map as it was.
        if (!StartRun() || !CheckOutput() || !ConfirmReplace() || !ConfirmNormalised(Inputs())) return;
        const QString map = PlannedOutputs().first();
        // One part for the whole run, however many inputs there are, because they are all reported
        // in a single table.
        const bool ran = RunParts(1, [&](int, CProcessDlg& progress) -> Outcome {
            QFile f(map);
            if (!f.open(QIODevice::WriteOnly)) return {Outcome::Failed, "Write TIF File Failed.!"};
            // The stream is a temporary that flushes into the file when it is destroyed at the end
            // of this statement.
            QTextStream(&f) << "X,Y,Files\n0,0," << Inputs().size() << "\n";
            // SetPos returning false is taken as a cancel, which makes the run end without a
            // report line or a result.
            return progress.SetPos(1.0) ? Outcome{Outcome::Success, {}} : Outcome{Outcome::Cancelled, {}};
        });
        if (!ran) return;
        if (output) output->append("Accuracy Report Path: " + map);
        AddResult(map);
        OfferResults();
    }
};

// Each test gets two 20-point files already in the project, and two actions that stand in for menu
// entries and open the dialogs through the launcher.
class ToolDialogFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"plotA.las", "plotB.las"}) {
            std::vector<OmbrioIO::PointCloud> points;
            // The heights run from 300 to 319, above the 200 at which the regression dialog asks
            // whether the data is normalised.
            for (int i = 0; i < 20; ++i) points.push_back(ombrio_test::LasPoint(1000 + i, 2000 + i, 300 + i, 2));
            ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file(name), points));
        }
        window.AddFiles({Path("plotA.las"), Path("plotB.las")});
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // indices 0 and 1 being these files.
        ASSERT_EQ(window.LasList.size(), 2);
        QObject::connect(&pointAction, &QAction::triggered,
                         [this] { window.LaunchTool<CopyPoints, LayerKind::Las>(ClearInputs::Yes); });
        QObject::connect(&regressionAction, &QAction::triggered,
                         [this] { window.LaunchTool<CountPlots, LayerKind::Las>(ClearInputs::Yes); });
    }
    QString Path(const char* name) const { return Q(dir.file(name)); }

    // Members are destroyed in reverse order: the actions go before the window their slots use,
    // and the folder goes last, after the window whose project lists files in it.
    ombrio_test::TempDir dir;
    MainWindow window{nullptr, {"Ombrio"}};
    QAction pointAction{"Copy Points", nullptr};
    QAction regressionAction{"Plot Count Regression", nullptr};
};

TEST_F(ToolDialogFrame, PointStandInRunsFromTheLauncherIntoTheProject)
{
    ToolDialogDriver driver;
    // Two picks make two inputs and so turn the run into a folder output, with no output path
    // typed.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Set("lineEdit", "5");
    driver.RunFromMenu(&pointAction);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(driver.Titles(), QStringList{"Copy Points"});
    const QStringList copies{Path("plotA_Copy.las"), Path("plotB_Copy.las")};
    EXPECT_EQ(window.LasList.mid(2), copies) << "two inputs write into the first input's folder";
    for (const QString& c : copies) {
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(tool_frame::Narrow(c)));
        EXPECT_EQ(las.header.pointRecordsCount, 20u);
    }
}

TEST_F(ToolDialogFrame, RegressionStandInRunsFromTheLauncherAndReports)
{
    ToolDialogDriver driver;
    // The button has to be named here because this dialog calls it OK, where the point tool has
    // Ok.
    driver.Pick("comboBox", 1).Set("OutputPath", Path("plots.old.tif")).Press("OK");
    driver.RunFromMenu(&regressionAction);
    const QString heights = "<p align='center'>" + Path("plotB.las") +
                            "<br>Z Value is more than 200<br>please confirm whether the data is normalized?</p>";
    EXPECT_EQ(driver.Messages(), (QStringList{heights, "Do you want to add results into the project?"}));
    // A .csv result goes into the table list, not among the LAS files.
    EXPECT_EQ(window.TableList, QStringList{Path("plots.old.csv")})
        << "the output takes the tool's extension and keeps the dots before it";
    EXPECT_TRUE(window.ui->textEdit->toPlainText().contains("Accuracy Report Path: " + Path("plots.old.csv")));

    // No to the height question ends the run before any file is written.
    ToolDialogDriver no;
    no.Pick("comboBox", 0).Set("OutputPath", Path("plots.tif")).Press("OK").Answer(QMessageBox::No);
    no.RunFromMenu(&regressionAction);
    // One message means that the offer to add results did not follow the No.
    EXPECT_EQ(no.Messages().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(Path("plots.csv")));
}

// The checks every family shares, each refused before any work with the field as stated.
TEST_F(ToolDialogFrame, OutputChecksTable)
{
    const QString invalid = "Output Path is invalid! Please reset!";
    const QString widthInvalid = "Width is invalid!\nIt must be greater than 0.\nRestore to default value.";
    struct Case {
        const char* name;
        std::vector<int> picks;
        QString width;
        // An empty string differs from null: it clears the default output that the pick filled in.
        const char* output; // null: the default output is kept
        QString message;
        QString fieldAfter; // the output field after the warning
    } cases[] = {
        {"no input", {}, "5", nullptr, "Please add LAS File!", ""},
        {"width 0 restored", {0}, "0", nullptr, widthInvalid, Path("plotA_Copy.las")},
        {"a lone point reads 0", {0}, ".", nullptr, widthInvalid, Path("plotA_Copy.las")},
        {"empty output", {0}, "5", "", "Output Path is empty! Please set!", ""},
        {"relative output", {0}, "5", "copy.las", invalid, ""},
        {"missing folder", {0}, "5", "missing/copy.las", invalid, ""},
        {"reserved character", {0}, "5", "a*b.las", invalid, ""},
        {"output equal to the input", {0}, "5", "plotA.las", invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        // The start text matches none of the expected values, so a run that never finished cannot
        // pass as one that left the field empty.
        QString field = "untouched", width;
        for (int i : c.picks) driver.Pick("comboBox", i);
        driver.Set("lineEdit", c.width);
        // Queued after the picks, because picking an input writes the default output and would
        // overwrite the text set here.
        driver.Do([&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("textEdit");
            // The empty text and copy.las go in as they stand, the latter to be a relative path.
            // The others are put under the test folder, so that "missing/copy.las" is absolute and
            // wrong only in its folder, and "plotA.las" is the input itself.
            if (c.output) edit->setText(*c.output && std::string(c.output) != "copy.las" ? Path(c.output) : QString(c.output));
            // Read the fields once the run has ended.
            QObject::connect(d, &QDialog::finished, [d, edit, &field, &width] {
                field = edit->text();
                width = d->findChild<QLineEdit*>("lineEdit")->text();
            });
        });
        driver.RunFromMenu(&pointAction);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(field, c.fieldAfter);
        // Only the two width cases restore the default; in the others the 5 typed is still there.
        EXPECT_EQ(width, c.message == widthInvalid ? "10.0" : c.width);
        EXPECT_EQ(window.LasList.size(), 2) << "nothing added";
        EXPECT_FALSE(QFileInfo::exists(Path("plotA_Copy.las")));
    }
}

TEST_F(ToolDialogFrame, AnExistingOutputIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString out = Path("plotA_Copy.las");
    // Puts the known text back, so that each part starts from a file whose replacement can be
    // recognised; it is called again after a run has overwritten it.
    auto keep = [&] {
        QFile f(out);
        f.open(QIODevice::WriteOnly);
        f.write("the user's own file");
    };
    auto content = [&] {
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    keep();

    // No, the default: nothing written, nothing added.
    ToolDialogDriver no;
    no.Pick("comboBox", 0).Answer(QMessageBox::No).RunFromMenu(&pointAction);
    EXPECT_EQ(no.Messages(), QStringList{out + " already exists. Replace it?"});
    EXPECT_EQ(content(), QByteArray("the user's own file"));
    EXPECT_EQ(window.LasList.size(), 2);

    // Yes: replaced and added.
    ToolDialogDriver yes;
    // No answer is queued, and the driver then agrees to the questions, as the replaced file and
    // the added result show.
    yes.Pick("comboBox", 0).RunFromMenu(&pointAction);
    EXPECT_EQ(yes.Messages(), (QStringList{out + " already exists. Replace it?",
                                           "Do you want to add results into the project?"}));
    EXPECT_TRUE(window.LasList.contains(out));

    // The file picker's own question is the answer: the frame does not ask again.
    keep();
    ToolDialogDriver picked;
    // The pick comes first so that the dialog has an input; then the output button opens the file
    // picker, where the existing file is chosen.
    picked.Pick("comboBox", 0)
        .Do([](QDialog* d) { d->findChild<QPushButton*>("OutputBtn")->click(); })
        .ChooseFile(out);
    picked.RunFromMenu(&pointAction);
    // Fatal, because first() and last() below need a list that is not empty.
    ASSERT_EQ(picked.Messages().size(), 2) << picked.Messages().join('|').toStdString();
    EXPECT_TRUE(picked.Messages().first().contains("Do you want to replace it?")) << "the picker's own question";
    EXPECT_FALSE(picked.Messages().join('\n').contains(" already exists. Replace it?")) << picked.Messages().join('|').toStdString();
    EXPECT_EQ(picked.Messages().last(), "Do you want to add results into the project?");
    EXPECT_NE(content(), QByteArray("the user's own file"));

    // A folder output asks once, naming every file it would replace.
    keep();
    // QFile::copy does not overwrite, which is no matter here: the runs so far had plotA as their
    // only input, so plotB_Copy.las does not exist yet.
    QFile(Path("plotA_Copy.las")).copy(Path("plotB_Copy.las"));
    ToolDialogDriver folder;
    // Two inputs plan two outputs, both now on disk. The No ends the run after the single
    // question, so the list holds nothing else.
    folder.Pick("comboBox", 0).Pick("comboBox", 1).Answer(QMessageBox::No).RunFromMenu(&pointAction);
    EXPECT_EQ(folder.Messages(),
              QStringList{"These files already exist:\n" + out + "\n" + Path("plotB_Copy.las") + "\nReplace them?"});
}

} // namespace
