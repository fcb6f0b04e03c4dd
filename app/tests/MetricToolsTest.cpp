// The elevation and intensity metrics dialogs offscreen: field and path checks, output naming,
// the height question and the closing question.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>

#include "CanopyReference.h"
#include "DensityMetrics.h"
#include "ModalResponder.h"
#include "Percentiles.h"
#include "TestData.h"
#include "ui_DensityMetrics.h"
#include "ui_Percentiles.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds either dialog behind the common base pointer, so one table of tools can drive both. The
// files are set before InitComboBox, and the tests rely on the combo box listing them in that
// order.
template <class Dlg>
std::unique_ptr<MetricsTableDialog> Launched(const QStringList& project)
{
    auto d = std::make_unique<Dlg>(nullptr);
    d->projectFiles = project;
    d->InitComboBox();
    d->ClearInputs();
    return d;
}

// What differs between the two dialogs. The tests loop over these, so a new expectation is checked
// against both unless it is guarded by name.
struct Tool {
    const char* name;
    const char* title;
    const char* suffix;
    const char* relativeText; // a relative output path
    std::function<std::unique_ptr<MetricsTableDialog>(const QStringList&)> launch;
};

// The first name is also a switch: FieldAndPathChecks compares it to decide whether the height
// break field is expected, so renaming it here alone would break that test.
const Tool kTools[] = {
    {"ElevationMetricsTool", "Elevation Metrics", "_ElevationMetrics.csv", "Output Path is invalid! Please reset!",
     Launched<DensityMetrics>},
    {"IntensityMetricsTool", "Intensity Metrics", "_IntensityMetrics.csv", "Output Path is invalid! Please set!",
     Launched<Percentiles>},
};

// Gives null when the dialog has no child of that type and name. One check uses this to prove
// lineEdit_3 absent; the other callers dereference the result at once.
template <class T>
T* Child(QDialog& d, const char* name)
{
    return d.findChild<T*>(name);
}

class MetricTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "out");
        for (const char* name : {"plotA.las", "plotB.las"}) WritePlot(name, 25);
        // One file on the height limit and one just over it, for HeightQuestionAboveTwoHundred.
        WritePlot("z200.las", 200);
        WritePlot("z20001.las", 200.01);
        // The order fixes the combo box indexes used below: 0 plotA, 1 plotB, 2 z200, 3 z20001.
        project = QStringList{Path("plotA.las"), Path("plotB.las"), Path("z200.las"), Path("z20001.las")};
    }
    void WritePlot(const char* name, double maxZ)
    {
        auto pts = canopy_ref::RandomPlot(300000, 4500000, 40, 40, 15, 15, 30, 5);
        // This one point carries the height under test; in z20001.las it is what brings the height
        // question.
        pts.push_back(ombrio_test::LasPoint(300020.5, 4500020.5, maxZ));
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file(name), pts, ombrio_test::LasLayout().Offset(300000, 4500000)));
    }

public:
    QString Path(const char* name) const { return Q(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
    QStringList project;
};

TEST_F(MetricTools, FieldAndPathChecks)
{
    struct Case {
        const char* name;
        const char* field;
        QString text;
        // Empty means the tool's own relativeText, as the two dialogs word that refusal
        // differently.
        QString warning;
        QString after; // the field's text after the warning
        bool elevationOnly;
    };
    const QString xInvalid = "XSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value.";
    // Out-of-range numbers are put back to a default, 15 for the sizes and 0 for the height break,
    // whereas an emptied field stays empty and a refused path is cleared.
    const Case cases[] = {
        {"empty XSize", "lineEdit", "", "Xsize is empty! Please set!", "", false},
        {"XSize 0.4", "lineEdit", "0.4", xInvalid, "15", false},
        {"XSize 201", "lineEdit", "201", xInvalid, "15", false},
        {"empty YSize", "lineEdit_2", "", "Ysize is empty! Please set!", "", false},
        {"YSize 200.5", "lineEdit_2", "200.5", "YSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value.",
         "15", false},
        {"empty height break", "lineEdit_3", "", "HeightBreak is empty! Please set!", "", true},
        {"height break 150.01", "lineEdit_3", "150.01",
         "HeightBreak is invalid!\nIt must be set between 0 and 150.\nRestore to default value.", "0", true},
        {"empty output", "textEdit", "", "Output Path is empty! Please set!", "", false},
        {"relative output", "textEdit", "out.csv", "", "", false},
        {"missing folder", "textEdit", Path("missing/x.csv"), "Output Path is invalid! Please reset!", "", false},
    };
    for (const Tool& tool : kTools) {
        const bool elevation = std::string(tool.name) == "ElevationMetricsTool";
        EXPECT_EQ(elevation, Child<QLineEdit>(*tool.launch(project), "lineEdit_3") != nullptr);
        {
            SCOPED_TRACE(tool.name);
            auto d = tool.launch(project);
            ModalResponder responder;
            Child<QPushButton>(*d, "Ok")->click();
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].text, "Please add LAS File!");
        }
        for (const Case& c : cases) {
            // The intensity dialog has no lineEdit_3, so Child would return null for these cases.
            if (c.elevationOnly && !elevation) continue;
            SCOPED_TRACE(std::string(tool.name) + ": " + c.name);
            auto d = tool.launch(project);
            Child<QComboBox>(*d, "comboBox")->setCurrentIndex(0);
            auto* field = Child<QLineEdit>(*d, c.field);
            // Typed after the pick, because picking an input also fills in an output path, which
            // would replace the text under test.
            field->setText(c.text);
            ModalResponder responder;
            Child<QPushButton>(*d, "Ok")->click();
            // One box exactly: the first failed check ends the attempt. It is also asserted before
            // seen[0] is read.
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].title, tool.title);
            EXPECT_EQ(responder.seen[0].text, c.warning.isEmpty() ? QString(tool.relativeText) : c.warning);
            EXPECT_EQ(field->text(), c.after);
            EXPECT_NE(d->result(), QDialog::Accepted);
        }
        // The limits themselves pass.
        SCOPED_TRACE(tool.name);
        auto d = tool.launch(project);
        Child<QComboBox>(*d, "comboBox")->setCurrentIndex(0);
        Child<QLineEdit>(*d, "lineEdit")->setText("200");
        Child<QLineEdit>(*d, "lineEdit_2")->setText("200");
        if (elevation) Child<QLineEdit>(*d, "lineEdit_3")->setText("0");
        ModalResponder responder;
        Child<QPushButton>(*d, "Ok")->click();
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
        // No Yes was queued. The table is on disk all the same, so the answer decides only what
        // resultFiles offers.
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty()) << "No adds nothing";
        EXPECT_TRUE(QFileInfo(Path("plotA") + tool.suffix).isFile());
    }
}

TEST_F(MetricTools, OutputNamesAndResults)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const QString suffix = tool.suffix;
        // typed left null keeps the default path. A file name keeps its inner dots but gets .csv
        // for another extension; a trailing slash means a folder, with names made from the inputs.
        struct Case {
            std::vector<int> inputs;
            QString typed;
            QStringList written;
        } cases[] = {
            {{0}, QString(), {Path("plotA") + suffix}},
            {{0}, Path("out/my.data.csv"), {Path("out/my.data.csv")}},
            {{0}, Path("out/result.txt"), {Path("out/result.csv")}},
            {{0}, Path("out") + "/", {Path("out/plotA") + suffix}},
            {{0, 1}, Path("out") + "/", {Path("out/plotA") + suffix, Path("out/plotB") + suffix}},
        };
        for (const Case& c : cases) {
            // Emptied each time, since out/plotA is written by two cases and a leftover would
            // satisfy the isFile check.
            fs::remove_all(dir.path() / "out");
            fs::create_directories(dir.path() / "out");
            auto d = tool.launch(project);
            for (int i : c.inputs) Child<QComboBox>(*d, "comboBox")->setCurrentIndex(i);
            if (!c.typed.isEmpty()) Child<QLineEdit>(*d, "textEdit")->setText(c.typed);
            ModalResponder responder;
            // Queued before the click, which does not return until the run and its closing
            // question are over.
            responder.push(ModalResponder::press(QMessageBox::Yes));
            Child<QPushButton>(*d, "Ok")->click();
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].title, tool.title);
            EXPECT_EQ(d->resultFiles, c.written);
            for (const QString& out : c.written) EXPECT_TRUE(QFileInfo(out).isFile()) << out.toStdString();
        }
    }
}

TEST_F(MetricTools, HeightQuestionAboveTwoHundred)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        auto d = tool.launch(project);
        auto* combo = Child<QComboBox>(*d, "comboBox");
        combo->setCurrentIndex(2); // 200: no question
        combo->setCurrentIndex(3); // 200.01: No
        // Picked last though it has a lower index, so plotB comes after the refused file in the
        // run.
        combo->setCurrentIndex(1);
        Child<QLineEdit>(*d, "textEdit")->setText(Path("out") + "/");
        ModalResponder responder;
        responder.push(ModalResponder::press(QMessageBox::No));
        Child<QPushButton>(*d, "Ok")->click();
        // A single question proves that exactly 200 passes without one.
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].title, tool.title);
        EXPECT_EQ(responder.seen[0].text, "<p align='center'>" + Path("z20001.las") +
                                              "<br>Z Value is more than 200<br>please confirm whether the data is normalized?</p>");
        EXPECT_NE(d->result(), QDialog::Accepted);
        // A No stops the run where it stands: the table of z200, finished earlier, stays, z20001
        // gets none and plotB is not reached.
        EXPECT_TRUE(fs::exists(dir.path() / "out" / ("z200" + std::string(tool.suffix))));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / ("z20001" + std::string(tool.suffix))));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / ("plotB" + std::string(tool.suffix))));
    }
}

} // namespace
