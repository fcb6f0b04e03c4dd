// What OK checks before a regression run: the first failing check of each dialog's order
// (without a window), the fields the failures reset, the output path rebuilt, the question
// before an existing map is replaced, the extents and the height question; then how a whole
// run ends: the report on Cancel, the map on Ok, and the question that adds it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "CProcessDlg.h"
#include "ModalResponder.h"
#include "RegressionFixture.h"
#include "RegressionRunChecks.h"
#include "TestData.h"

namespace {

using ombrio_test::ModalResponder;
using regression_test::Child;
using regression_test::Kinds;
using regression_test::Q;

const char* const kInvalidPath = "Output Path is invalid! Please reset!";

class RegressionRunChecks : public ::testing::Test {
protected:
    // A form that passes every check of every dialog.
    RunFormValues Valid() const
    {
        RunFormValues v;
        v.inputCount = 1;
        v.samplePath = "plots.txt";
        v.dependentIndex = 2;
        v.xIndex = 0;
        v.yIndex = 0; // the same field for X and Y is accepted
        v.plotType = 1;
        v.plotSize = "11.28";
        v.holdOut = 10;
        v.metricCount = 18;
        v.momentum = "1";
        v.learningRate = "0.1";
        v.degree = "2.5"; // reads as 0 and passes
        v.gamma = "1";
        v.outputPath = Q(dir.file("maps/result.tiff"));
        return v;
    }
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "maps");
        ASSERT_TRUE(regression_test::WriteStand(dir.file("stand.las")));
        ASSERT_TRUE(regression_test::WriteStand(dir.file("z200.las"), 200.0));
        ASSERT_TRUE(regression_test::WriteStand(dir.file("z200001.las"), 200.001));
        std::ofstream(dir.file("broken.las")) << "not a LAS file";
        // One plot line: the run stops at the split, after the stages under test.
        ASSERT_TRUE(regression_test::WritePlotTable(Path("plots.txt"), 1));
    }
    // A dialog whose form passes the checks, with the inputs given.
    std::unique_ptr<RegressionDialogFrame> Ready(const regression_test::Kind& kind, const QStringList& inputs)
    {
        auto d = kind.launch(inputs);
        auto* combo = Child<QComboBox>(d.get(), "comboBox");
        for (int i = 0; i < inputs.size(); ++i) combo->setCurrentIndex(i);
        Child<QLineEdit>(d.get(), "textEdit")->setText(Path("plots.txt"));
        for (const char* field : {"DependentValue", "X", "Y"}) {
            auto* c = Child<QComboBox>(d.get(), field);
            c->addItems({"X", "Y", "Plot", "Volume"});
        }
        Child<QComboBox>(d.get(), "X")->setCurrentIndex(0);
        Child<QComboBox>(d.get(), "Y")->setCurrentIndex(1);
        Child<QComboBox>(d.get(), "DependentValue")->setCurrentIndex(3);
        Child<QLineEdit>(d.get(), "Radius")->setText("5");
        Child<QLineEdit>(d.get(), "OutputPath")->setText(Path("maps/result.tiff"));
        return d;
    }
    static void PressOk(RegressionDialogFrame& d) { Child<QPushButton>(&d, "OK")->click(); }

    // A whole run of the linear dialog over the synthetic stand: 40 plots, 20 % held out.
    std::unique_ptr<RegressionDialogFrame> Linear(QTextEdit* log)
    {
        EXPECT_TRUE(regression_test::WritePlotTable(Path("plots.txt"), 40));
        auto d = Ready(Kinds()[1], {Path("stand.las")});
        Child<QSlider>(d.get(), "horizontalSlider")->setValue(20);
        Child<QComboBox>(d.get(), "PlotType")->setCurrentIndex(1);
        Child<QLineEdit>(d.get(), "Radius")->setText("5");
        d->output = log;
        return d;
    }

    QString Path(const char* name) const { return Q(dir.file(name)); }

    ombrio_test::TempDir dir;
};

const RegressionKind kAll[] = {RegressionKind::NeuralNetwork, RegressionKind::Linear, RegressionKind::SupportVector};

TEST_F(RegressionRunChecks, ValidFormsPassAtTheBoundaries)
{
    for (RegressionKind kind : kAll) {
        RunFormValues v = Valid();
        EXPECT_FALSE(FirstFailedCheck(v, kind)) << int(kind);
        v.holdOut = 1;
        v.gamma = "0";
        EXPECT_FALSE(FirstFailedCheck(v, kind));
        v.holdOut = 99;
        v.outputPath = Q(dir.path().string()) + "/maps"; // an existing folder needs no file name
        EXPECT_FALSE(FirstFailedCheck(v, kind));
    }
}

// Each case breaks some fields; the message is the first of the dialog's order.
TEST_F(RegressionRunChecks, FirstMessagePerDialogAndOrderTraps)
{
    struct Case {
        const char* name;
        std::function<void(RunFormValues&)> breakIt;
        RunCheck ann, linear, svm;
        QString annText, linearText, svmText; // empty: the ANN text
        FieldReset reset;                     // of the first dialog's check that is not None
    };
    const QString holdOut =
        "Hold-out for Testing Value is invalid!\n It must be between 0 and 100.\n Restore to default value.";
    const Case cases[] = {
        {"no input", [](RunFormValues& v) { v.inputCount = 0; v.samplePath.clear(); }, RunCheck::C1, RunCheck::C1,
         RunCheck::C1, "Please add LAS File!", "Please add  LAS File!", "", FieldReset::None},
        {"sample before metrics", [](RunFormValues& v) { v.samplePath.clear(); v.metricCount = 0; }, RunCheck::C2,
         RunCheck::C2, RunCheck::C2, "Sample data is empty! Please add!", "", "", FieldReset::None},
        {"no dependent field", [](RunFormValues& v) { v.dependentIndex = -1; }, RunCheck::C3, RunCheck::C3,
         RunCheck::C3, "Dependent Variable Field is empty! Please set!", "", "", FieldReset::None},
        {"empty radius of a circle", [](RunFormValues& v) { v.plotSize.clear(); }, RunCheck::C4, RunCheck::C4,
         RunCheck::C4, "Radius Field is empty! Please set!", "", "", FieldReset::ClearPlotSize},
        {"zero length of a square", [](RunFormValues& v) { v.plotType = 0; v.plotSize = "0"; }, RunCheck::C4,
         RunCheck::C4, RunCheck::C4, "Length Field is empty! Please set!", "", "", FieldReset::ClearPlotSize},
        {"negative size", [](RunFormValues& v) { v.plotSize = "-2"; }, RunCheck::C4, RunCheck::C4, RunCheck::C4,
         "Radius Field is empty! Please set!", "", "", FieldReset::ClearPlotSize},
        {"no X", [](RunFormValues& v) { v.xIndex = -1; v.yIndex = -1; }, RunCheck::C5, RunCheck::C5, RunCheck::C5,
         "X Field is empty! Please set!", "", "", FieldReset::None},
        {"no Y", [](RunFormValues& v) { v.yIndex = -1; }, RunCheck::C6, RunCheck::C6, RunCheck::C6,
         "Y Field is empty! Please set!", "", "", FieldReset::None},
        {"momentum empty before a bad hold-out", [](RunFormValues& v) { v.momentum.clear(); v.holdOut = 0; },
         RunCheck::A1, RunCheck::H, RunCheck::H, "The Momentum is empty! Please set!", holdOut, holdOut,
         FieldReset::None},
        {"momentum 1.5", [](RunFormValues& v) { v.momentum = "1.5"; }, RunCheck::A2, RunCheck::None, RunCheck::None,
         "The Momentum is invalid!\n It must be set between 0 and 1.\n Restore to default value.", "", "",
         FieldReset::Momentum},
        {"learning rate empty", [](RunFormValues& v) { v.learningRate.clear(); }, RunCheck::A3, RunCheck::None,
         RunCheck::None, "The Learning rate is empty! Please set!", "", "", FieldReset::None},
        {"learning rate 1.01", [](RunFormValues& v) { v.learningRate = "1.01"; }, RunCheck::A4, RunCheck::None,
         RunCheck::None, "The Learning rate is invalid!\n It must be set between 0 and 1.\n Restore to default value.",
         "", "", FieldReset::LearningRate},
        {"hold-out 100 before no kernel", [](RunFormValues& v) { v.holdOut = 100; v.kernelType = -1; }, RunCheck::H,
         RunCheck::H, RunCheck::H, holdOut, "", "", FieldReset::HoldOut},
        {"no metric before the model fields", [](RunFormValues& v) { v.metricCount = 0; v.gamma.clear(); },
         RunCheck::M, RunCheck::M, RunCheck::M, "Please select at least one parameter!", "", "", FieldReset::None},
        {"no SVM type", [](RunFormValues& v) { v.svmType = -1; v.kernelType = -1; }, RunCheck::None, RunCheck::None,
         RunCheck::S1, "", "", "SVMType is empty! Please set!", FieldReset::None},
        {"no kernel", [](RunFormValues& v) { v.kernelType = -1; }, RunCheck::None, RunCheck::None, RunCheck::S2, "",
         "", "KernelType is empty! Please set!", FieldReset::None},
        {"empty degree", [](RunFormValues& v) { v.degree.clear(); }, RunCheck::None, RunCheck::None, RunCheck::S3,
         "", "", "Degree is empty! Please set!", FieldReset::Degree},
        {"negative degree", [](RunFormValues& v) { v.degree = "-1"; }, RunCheck::None, RunCheck::None, RunCheck::S4,
         "", "", "Degree is invalid,Please set Degree in the range of integer minimum and maximum value!",
         FieldReset::Degree},
        {"empty gamma", [](RunFormValues& v) { v.gamma.clear(); }, RunCheck::None, RunCheck::None, RunCheck::S5, "",
         "", "Gamma is empty,It must be set between 0 and 1.\n Restore to default value.", FieldReset::Gamma},
        {"gamma 1.5", [](RunFormValues& v) { v.gamma = "1.5"; }, RunCheck::None, RunCheck::None, RunCheck::S6, "",
         "", "Gamma is invalid,It must be set between 0 and 1.\n Restore to default value.", FieldReset::Gamma},
        {"no method before the hold-out", [](RunFormValues& v) { v.method = -1; v.holdOut = 0; }, RunCheck::H,
         RunCheck::L1, RunCheck::H, holdOut, "Regrssion Method is empty! Please set!", holdOut, FieldReset::HoldOut},
        {"empty output", [](RunFormValues& v) { v.outputPath.clear(); }, RunCheck::O1, RunCheck::O1, RunCheck::O1,
         "Output Path is empty! Please set!", "", "", FieldReset::ClearOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFormValues v = Valid();
        c.breakIt(v);
        const RunCheck expected[] = {c.ann, c.linear, c.svm};
        const QString texts[] = {c.annText, c.linearText.isEmpty() ? c.annText : c.linearText,
                                 c.svmText.isEmpty() ? c.annText : c.svmText};
        for (int k = 0; k < 3; ++k) {
            const FailedCheck f = FirstFailedCheck(v, kAll[k]);
            EXPECT_EQ(f.check, expected[k]) << "dialog " << k;
            if (expected[k] == RunCheck::None) continue;
            EXPECT_EQ(QString(f.text), texts[k]) << "dialog " << k;
            EXPECT_EQ(QString(f.title), Kinds()[size_t(k)].title);
            const RunCheck main = c.ann != RunCheck::None ? c.ann : c.linear != RunCheck::None ? c.linear : c.svm;
            if (expected[k] == main) {
                EXPECT_EQ(f.reset, c.reset) << "dialog " << k;
            }
        }
    }
}

// The absolute-path test stands for the drive test; every output check clears the field.
TEST_F(RegressionRunChecks, OutputPathChecks)
{
    std::filesystem::create_directories(dir.path() / "data");
    struct Case {
        QString path;
        RunCheck check;
    } cases[] = {
        {"maps/result.tif", RunCheck::O2},        // relative
        {Path("maps/"), RunCheck::O6},            // a folder name with a slash: no base name
        {Path("maps/a*b.tif"), RunCheck::O5},     // forbidden character
        {Path("maps/a<b.tif"), RunCheck::O5},
        {Path("nofolder/result.tif"), RunCheck::O4},
        {Path("maps/.tif"), RunCheck::O6},
        {Path("data"), RunCheck::None},           // existing folder: becomes data.tif beside it
        {Path("maps/result.final.tiff"), RunCheck::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        RunFormValues v = Valid();
        v.outputPath = c.path;
        for (RegressionKind kind : kAll) {
            const FailedCheck f = FirstFailedCheck(v, kind);
            EXPECT_EQ(f.check, c.check);
            if (c.check == RunCheck::None) continue;
            EXPECT_STREQ(f.text, kInvalidPath);
            EXPECT_EQ(f.reset, FieldReset::ClearOutput);
        }
    }
}

// In the linear dialog O1, O3, O4 and O6 are titled after the method, O2 and O5 are not.
TEST_F(RegressionRunChecks, LinearOutputTitlesFollowTheMethod)
{
    struct Case {
        QString path;
        const char* enter;
        const char* stepwise;
    } cases[] = {
        {"", "Linear Regression", "Stepwise Regression "},
        {"maps/x.tif", "Linear Regression", "Linear Regression"},
        {Path("nofolder/x.tif"), "Linear Regression", "Stepwise Regression "},
        {Path("maps/a|b.tif"), "Linear Regression", "Linear Regression"},
        {Path("maps/"), "Linear Regression", "Stepwise Regression "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        RunFormValues v = Valid();
        v.outputPath = c.path;
        v.method = 0;
        EXPECT_STREQ(FirstFailedCheck(v, RegressionKind::Linear).title, c.enter);
        v.method = 1;
        EXPECT_STREQ(FirstFailedCheck(v, RegressionKind::Linear).title, c.stepwise);
        EXPECT_STREQ(FirstFailedCheck(v, RegressionKind::SupportVector).title, "Support Vector Regression");
    }
}

// ---- Through the dialogs -----------------------------------------------------------------
// A failed check resets its own field and leaves every other entry as the user left it.
TEST_F(RegressionRunChecks, ResetsTouchOnlyTheirField)
{
    struct Case {
        const char* dialog; // null: every dialog
        const char* field;
        QString entered;
        QString after;
    } cases[] = {
        {"ANNRegression", "Momentum", "1.5", "0.3"},
        {"ANNRegression", "Momentum", "", ""},
        {"ANNRegression", "LRate", "2", "0.1"},
        {"SVMRegression", "gamma", "", "0.1"},
        {"SVMRegression", "Degree", "", "3"},
        {nullptr, "Radius", "0", ""},
        {nullptr, "OutputPath", "maps/x.tif", ""},
    };
    for (const regression_test::Kind& kind : Kinds())
        for (const Case& c : cases) {
            if (c.dialog && QString(c.dialog) != kind.cls) continue;
            SCOPED_TRACE(std::string(kind.cls) + " " + c.field + "=" + c.entered.toStdString());
            auto d = Ready(kind, {Path("stand.las")});
            Child<QLineEdit>(d.get(), c.field)->setText(c.entered);
            ModalResponder responder;
            PressOk(*d);
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].className, "QMessageBox");
            EXPECT_EQ(Child<QLineEdit>(d.get(), c.field)->text(), c.after);
            EXPECT_EQ(Child<QLineEdit>(d.get(), "textEdit")->text(), Path("plots.txt"));
            if (QString(c.field) != "Radius") {
                EXPECT_EQ(Child<QLineEdit>(d.get(), "Radius")->text(), "5");
            }
        }

    // The hold-out slider goes back to 10 and its edit follows.
    for (const regression_test::Kind& kind : Kinds()) {
        auto d = Ready(kind, {Path("stand.las")});
        Child<QSlider>(d.get(), "horizontalSlider")->setValue(100);
        ModalResponder responder;
        PressOk(*d);
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(Child<QSlider>(d.get(), "horizontalSlider")->value(), 10);
        EXPECT_EQ(Child<QLineEdit>(d.get(), "lineEdit")->text(), "10");
    }
}

// Once the checks pass, the field shows the rebuilt path, even when the run stops at once:
// here no input can be read (the extent failure), so nothing is written.
TEST_F(RegressionRunChecks, PathRebuiltAndNoReadableInput)
{
    std::filesystem::create_directories(dir.path() / "maps/data");
    const QString cases[][2] = {
        {Path("maps/result.tiff"), Path("maps/result.tif")},
        {Path("maps/result.final.tiff"), Path("maps/result.final.tif")},
        {Path("maps/data"), Path("maps/data.tif")},
    };
    for (const regression_test::Kind& kind : Kinds())
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.cls) + " " + c[0].toStdString());
            auto d = Ready(kind, {Path("broken.las")});
            Child<QLineEdit>(d.get(), "OutputPath")->setText(c[0]);
            ModalResponder responder;
            PressOk(*d);
            EXPECT_EQ(Child<QLineEdit>(d.get(), "OutputPath")->text(), c[1]);
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].title, kind.title);
            EXPECT_EQ(responder.seen[0].text, QString(kind.cls) == "LinearRegression"
                                                   ? "Get All Las Files's Extent Error!"
                                                   : "Get All Las Files' Extent Error!");
            for (CProcessDlg* p : d->findChildren<CProcessDlg*>()) EXPECT_FALSE(p->isVisible());
            EXPECT_NE(d->result(), QDialog::Accepted);
        }
    EXPECT_FALSE(QFileInfo::exists(Path("maps/result.tif")));

    // The stepwise method titles the extent failure after itself.
    auto d = Ready(Kinds()[1], {Path("broken.las")});
    Child<QComboBox>(d.get(), "RegressionMethod")->setCurrentIndex(1);
    ModalResponder responder;
    PressOk(*d);
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "Stepwise Regression");
}

// A largest Z of exactly 200 asks nothing; above it one question per file. No ends the run;
// Yes goes on (here to the split, which one plot cannot pass). An unreadable input of two is
// left out.
TEST_F(RegressionRunChecks, HeightQuestionAndAnUnreadableInput)
{
    const QString asked = "<p align='center'>" + Path("z200001.las") +
                          "<br>Z Value is more than 200<br>please confirm whether the data is normalized?</p>";
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        {
            auto d = Ready(kind, {Path("z200.las"), Path("broken.las")});
            ModalResponder responder;
            PressOk(*d);
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].text, "Test Data Number equal 0!") << "no height question at 200";
        }
        {
            auto d = Ready(kind, {Path("z200001.las"), Path("z200.las")});
            ModalResponder responder;
            responder.push(ModalResponder::press(QMessageBox::No));
            PressOk(*d);
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].text, asked);
            EXPECT_EQ(responder.seen[0].title, kind.title);
            for (CProcessDlg* p : d->findChildren<CProcessDlg*>()) EXPECT_FALSE(p->isVisible());
        }
        {
            auto d = Ready(kind, {Path("z200001.las")});
            ModalResponder responder;
            responder.push(ModalResponder::press(QMessageBox::Yes));
            PressOk(*d);
            ASSERT_EQ(responder.seen.size(), 2);
            EXPECT_EQ(responder.seen[1].text, "Test Data Number equal 0!");
        }
    }
    EXPECT_FALSE(QFileInfo::exists(Path("maps/result.tif")));
    EXPECT_FALSE(QFileInfo::exists(Path("maps/result.html")));
}

// An existing map (or its report) at the rebuilt path is replaced only when the user says so,
// unless the save dialog already asked about that very file.
TEST_F(RegressionRunChecks, ExistingMapReplacedOnlyAfterYes)
{
    const QString map = Path("maps/result.tif");
    {
        QFile f(map);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier map");
    }
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = Ready(kind, {Path("stand.las")});
        {
            ModalResponder no;
            no.push(ModalResponder::press(QMessageBox::No));
            PressOk(*d);
            ASSERT_EQ(no.seen.size(), 1);
            EXPECT_EQ(no.seen[0].text, QDir::toNativeSeparators(map) + " already exists. Replace it?");
            EXPECT_TRUE(d->findChildren<CProcessDlg*>().isEmpty()) << "no run started";
        }
        {
            ModalResponder yes; // goes on with the run
            yes.push(ModalResponder::press(QMessageBox::Yes));
            PressOk(*d);
            ASSERT_EQ(yes.seen.size(), 2);
            EXPECT_EQ(yes.seen[1].text, "Test Data Number equal 0!");
        }
        {
            // Confirmed in the save dialog under its own name: no second question.
            ModalResponder picked;
            picked.push(ModalResponder::chooseFile(map));
            picked.push(ModalResponder::press(QMessageBox::Yes)); // the save dialog's own question
            Child<QPushButton>(d.get(), "OutPathBtn")->click();
            ASSERT_EQ(Child<QLineEdit>(d.get(), "OutputPath")->text(), map);
            PressOk(*d);
            QStringList boxes; // the file dialog may be seen once more while it closes
            for (const ModalResponder::Seen& seen : picked.seen)
                if (seen.className == "QMessageBox") boxes << seen.text;
            ASSERT_EQ(boxes.size(), 2);
            EXPECT_FALSE(boxes[0].endsWith("Replace it?"));
            EXPECT_EQ(boxes[1], "Test Data Number equal 0!");
        }
    }
    QFile f(map);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "an earlier map");
}

TEST_F(RegressionRunChecks, ReportOnCancelMapOnOkAndTheAddQuestion)
{
    const QString map = Path("maps/result.tif"), report = Path("maps/result.html");
    QTextEdit log;
    {
        // Cancel: the report and both Output lines, no map, the dialog stays open.
        auto d = Linear(&log);
        ModalResponder r;
        r.push(ModalResponder::press(QMessageBox::Cancel));
        PressOk(*d);
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_TRUE(r.seen[0].text.startsWith("RSME: ")) << r.seen[0].text.toStdString();
        EXPECT_TRUE(r.seen[0].text.endsWith("Do you want to continue to predicting?"));
        EXPECT_TRUE(QFileInfo(report).isFile());
        EXPECT_FALSE(QFileInfo::exists(map));
        EXPECT_TRUE(log.toPlainText().contains("Accuracy Report Path: " + report));
        EXPECT_TRUE(log.toPlainText().contains("Linear Regression Summary")) << "the report is shown rendered";
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->findChildren<CProcessDlg*>().isEmpty()) << "destroyed after a Cancel";
    }
    {
        // Ok, then No to adding: the map is written, the dialog accepted with nothing to add.
        auto d = Linear(&log);
        ModalResponder r;
        r.push(ModalResponder::press(QMessageBox::Yes)); // replace the report of the first run
        r.push(ModalResponder::press(QMessageBox::Ok));
        r.push(ModalResponder::press(QMessageBox::No));
        PressOk(*d);
        ASSERT_EQ(r.seen.size(), 3);
        EXPECT_EQ(r.seen[2].text, "Do you want to add results into the project?");
        EXPECT_EQ(r.seen[2].title, "Linear Regression");
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultList.isEmpty());
        EXPECT_TRUE(QFileInfo(map).isFile());
        // The report moved into place with the map, under the name the log gives.
        EXPECT_EQ(QDir(Path("maps")).entryList(QDir::Files), (QStringList{"result.html", "result.tif"}));
        EXPECT_EQ(log.toPlainText().count("Accuracy Report Path: " + report), 2) << "once a run";
    }
    {
        // Stepwise, no Output log: no report, the map offered under the method's title.
        QFile::remove(report);
        auto d = Linear(nullptr);
        Child<QComboBox>(d.get(), "RegressionMethod")->setCurrentIndex(1);
        ModalResponder r;
        r.push(ModalResponder::press(QMessageBox::Yes)); // replace the map
        r.push(ModalResponder::press(QMessageBox::Ok));
        r.push(ModalResponder::press(QMessageBox::Yes));
        PressOk(*d);
        ASSERT_EQ(r.seen.size(), 3);
        EXPECT_EQ(r.seen[1].title, "Stepwise Regression");
        EXPECT_EQ(r.seen[2].title, "Stepwise Regression");
        EXPECT_EQ(d->resultList, QStringList{map});
        EXPECT_FALSE(QFileInfo::exists(report));
    }
}

// A field name that looks like markup or a placeholder is shown as it stands.
TEST_F(RegressionRunChecks, FieldNameShownAsItStands)
{
    QTextEdit log;
    auto d = Linear(&log);
    auto* dependent = Child<QComboBox>(d.get(), "DependentValue");
    dependent->setItemText(3, "<b>Vol%1</b>");
    ModalResponder r;
    r.push(ModalResponder::press(QMessageBox::Cancel));
    PressOk(*d);
    EXPECT_TRUE(log.toPlainText().contains("<b>Vol%1</b>")) << log.toPlainText().toStdString();
}

} // namespace

namespace {

TEST_F(RegressionRunChecks, SupportVectorReportShowsTheDegreeAsTyped)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"2.5", "2.5"}, {"3.0", "3"}, {"4", "4"}};
    const QString report = Path("maps/result.html");
    ASSERT_TRUE(regression_test::WritePlotTable(Path("plots.txt"), 40));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QFile::remove(report);
        auto d = Ready(Kinds()[2], {Path("stand.las")});
        Child<QSlider>(d.get(), "horizontalSlider")->setValue(20);
        Child<QComboBox>(d.get(), "PlotType")->setCurrentIndex(1);
        Child<QLineEdit>(d.get(), "Radius")->setText("5");
        Child<QLineEdit>(d.get(), "Degree")->setText(c.typed);
        QTextEdit log;
        d->output = &log;
        ModalResponder r;
        r.push(ModalResponder::press(QMessageBox::Cancel)); // the continue question
        PressOk(*d);
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "first message: " << r.seen.value(0).text.toStdString();
        // The report is written as rich text: its plain text holds the parameter after its name.
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(f.readAll()));
        const QRegularExpressionMatch m = QRegularExpression("Degree\\s+(\\S+)").match(doc.toPlainText());
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(1).toStdString(), c.shown);
    }
}

} // namespace

namespace {

QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The report and the map are one output: after Yes to replace an earlier pair, a Cancel at the
// accuracy question or during the map leaves both byte-identical, leaves no temporary file, and
// the Output log names no report path (it still shows the figures).
TEST_F(RegressionRunChecks, CancelOverAnEarlierMapAndReportKeepsBothByteIdentical)
{
    const QString map = Path("maps/result.tif"), report = Path("maps/result.html");
    const QByteArray earlierMap("an earlier map"), earlierReport("<html>an earlier report</html>");
    for (const auto& [path, bytes] : {std::pair{map, earlierMap}, std::pair{report, earlierReport}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Ok to the accuracy question, then the progress dialog's Cancel as the map begins.
    auto okThenCancelTheMap = [](QWidget* w) {
        QWidget* dialog = w->parentWidget();
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer] {
            for (CProcessDlg* p : dialog->findChildren<CProcessDlg*>())
                if (p->isVisible()) {
                    p->cancel();
                    timer->stop();
                }
        });
        timer->start(0);
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    };
    const struct {
        const char* name;
        ModalResponder::Handler atTheQuestion;
    } cases[] = {
        {"Cancel at the accuracy question", ModalResponder::press(QMessageBox::Cancel)},
        {"Cancel during the map", okThenCancelTheMap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextEdit log;
        auto d = Linear(&log);
        ModalResponder r;
        r.push(ModalResponder::press(QMessageBox::Yes)); // replace the earlier map and report
        r.push(c.atTheQuestion);
        PressOk(*d);
        QStringList texts;
        for (const ModalResponder::Seen& seen : r.seen) texts << seen.text;
        ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts[0], "These files already exist:\n" + map + "\n" + report + "\nReplace them?");
        EXPECT_TRUE(texts[1].endsWith("Do you want to continue to predicting?"));
        EXPECT_EQ(Content(map), earlierMap);
        EXPECT_EQ(Content(report), earlierReport);
        EXPECT_EQ(QDir(Path("maps")).entryList(QDir::Files), (QStringList{"result.html", "result.tif"}));
        EXPECT_FALSE(log.toPlainText().contains("Accuracy Report Path:")) << log.toPlainText().toStdString();
        EXPECT_TRUE(log.toPlainText().contains("Linear Regression Summary"));
        EXPECT_TRUE(log.toPlainText().contains("The accuracy report was not saved: no map was made."));
        EXPECT_NE(d->result(), QDialog::Accepted);
    }
}

} // namespace
