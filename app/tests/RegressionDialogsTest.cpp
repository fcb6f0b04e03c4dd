// The three regression dialogs and the metric picker as forms: object names, the state after
// construction, validators, and the input slots (LAS list, sample table, hold-out, plot type,
// map path, help panel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextBrowser>
#include <QtTest/QTest>

#include <filesystem>

#include "LastDirectory.h"
#include "ModalResponder.h"
#include "ParametersDlg.h"
#include "RegressionFixture.h"
#include "TestData.h"

namespace {

using ombrio_test::ModalResponder;
using regression_test::Child;
using regression_test::Kinds;
using regression_test::Q;

// Each test gets a fresh fixture object, so files written by one test stay out of the folder the
// next one uses. Dialogs come from Kinds() and are built anew inside the tests, so widget state
// does not carry over between them. LastDirectory lives outside the fixture and does carry over,
// which is why a test that depends on it sets it first.
class RegressionDialogs : public ::testing::Test {
protected:
    // Path("") must end in a separator, because the tests append a bare file name to it.
    QString Path(const char* name) const { return Q(dir.file(name)); }
    // The file is opened without the Text flag, so the bytes land as given and "\r\n" stays "\r\n"
    // on each platform. A subfolder has to exist already, since QFile creates none. A failed
    // ASSERT here leaves only this helper, and the calling test runs on.
    void WriteText(const char* name, const QByteArray& text) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ombrio_test::TempDir dir;
};

// findChild searches the whole widget tree and matches class and name together, so a right name on
// the wrong widget class fails too. EXPECT rather than ASSERT lets one run list all the missing
// names.
template <class W>
void ExpectNamed(const QObject* d, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        EXPECT_NE(d->findChild<W*>(QLatin1String(name)), nullptr) << d->objectName().toStdString() << ": " << name;
}

// The other tests reach widgets by these names, so a rename in a form shows up here first, with
// the dialog and the name in the message.
TEST_F(RegressionDialogs, ObjectNamesOfTheFourForms)
{
    // Holds what differs between the forms. It is read with the same index as Kinds(), so both
    // tables must keep the same order; swapping two rows in one of them checks a dialog against
    // another's names.
    struct Own {
        const char* cls;
        const char* dependentLabel;
        const char* holdOutLabel;
        std::vector<const char*> lineEdits, combos;
    } own[] = {
        {"ANNRegression", "label_5", "label_10", {"Momentum", "LRate"}, {}},
        {"LinearRegression", "label_8", "label_7", {}, {"RegressionMethod"}},
        {"SVMRegression", "label_11", "label_14", {"Degree", "gamma"}, {"KernelType", "SVMType"}},
    };
    for (size_t k = 0; k < Kinds().size(); ++k) {
        auto d = Kinds()[k].launch({});
        SCOPED_TRACE(Kinds()[k].cls);
        EXPECT_EQ(d->objectName(), Kinds()[k].cls);
        ExpectNamed<QGroupBox>(d.get(), {"groupBox_2", "groupBox", "IDVGroup", "groupBox_4", "groupBox_5", "groupBox_3"});
        ExpectNamed<QLabel>(d.get(), {"label", "label_2", "label_3", "RadiusLabel", "XMin", "YMin",
                                      own[k].dependentLabel, own[k].holdOutLabel});
        ExpectNamed<QComboBox>(d.get(), {"comboBox", "DependentValue", "PlotType", "X", "Y"});
        ExpectNamed<QListWidget>(d.get(), {"listWidget"});
        ExpectNamed<QPushButton>(d.get(), {"AddBtn", "DeleteBtn", "OutputBtn", "NormBtn", "PercenBtn", "DensityBtn",
                                           "OutPathBtn", "OK", "Cancel", "ShowHelpBtn"});
        ExpectNamed<QLineEdit>(d.get(), {"textEdit", "Radius", "lineEdit", "OutputPath"});
        ExpectNamed<QPlainTextEdit>(d.get(), {"plainTextEdit"});
        ExpectNamed<QSlider>(d.get(), {"horizontalSlider"});
        ExpectNamed<QTextBrowser>(d.get(), {"HelpText"});
        for (const char* name : own[k].lineEdits) ExpectNamed<QLineEdit>(d.get(), {name});
        for (const char* name : own[k].combos) ExpectNamed<QComboBox>(d.get(), {name});
        // Captions in form order, the same for all three dialogs although the object names are
        // not. Row 2 reads "Elevation Density" but its box is "Density" in the ANN form and
        // "Percentiles_checkBox" in the other two, so go by the row and not by the name.
        const char* texts[] = {"Elevation Percentile", "Elevation Density", "Intensity Percentile",
                               "Effective LAI",        "GAP Fraction",      "Canopy Cover"};
        for (int g = 0; g < 6; ++g) {
            auto* box = Child<QCheckBox>(d.get(), Kinds()[k].boxes[size_t(g)]);
            // Child() only records a failure for a missing widget; the ASSERT stops the test
            // before the null pointer is used.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), texts[g]) << "row " << g + 1;
        }
    }
    ParametersDlg picker(nullptr);
    EXPECT_EQ(picker.objectName(), "ParametersDlg");
    ExpectNamed<QListWidget>(&picker, {"listWidget"});
    ExpectNamed<QPushButton>(&picker, {"SelectAll", "UnselectAll", "OK", "Cancel"});
    EXPECT_EQ(picker.windowTitle(), "Parameters");
    EXPECT_EQ(picker.size(), QSize(277, 271));
    EXPECT_EQ(picker.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
}

// Checks the state right after the launcher's steps, with an empty project and before the dialog
// is shown.
TEST_F(RegressionDialogs, StateAfterConstruction)
{
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        EXPECT_EQ(d->windowTitle(), kind.title);
        EXPECT_EQ(Child<QGroupBox>(d.get(), "groupBox_4")->title(), kind.title);
        EXPECT_EQ(d->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(Child<QComboBox>(d.get(), "PlotType")->currentText(), "Square");
        EXPECT_EQ(Child<QComboBox>(d.get(), "PlotType")->count(), 2);
        EXPECT_EQ(Child<QLabel>(d.get(), "RadiusLabel")->text(), "Length(m)");
        EXPECT_TRUE(Child<QLineEdit>(d.get(), "Radius")->text().isEmpty());
        EXPECT_EQ(Child<QSlider>(d.get(), "horizontalSlider")->value(), 10);
        EXPECT_EQ(Child<QLineEdit>(d.get(), "lineEdit")->text(), "10");
        EXPECT_TRUE(Child<QPushButton>(d.get(), "NormBtn")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(d.get(), "PercenBtn")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(d.get(), "DensityBtn")->isEnabled());
        // Rows 1, 4, 5 and 6 start checked. Their groups hold 15, 1, 1 and 1 flags, which gives
        // the 18 selected metrics expected below.
        const bool checked[] = {true, false, false, true, true, true};
        for (int g = 0; g < 6; ++g) EXPECT_EQ(Child<QCheckBox>(d.get(), kind.boxes[size_t(g)])->isChecked(), checked[g]);
        EXPECT_EQ(CountSelected(d->metricFlags), 18);
        // Flags 15 to 39 belong to the two unchecked rows, 10 for row 2 and 15 for row 3. Together
        // with the count of 18 this pins down which flags are set and not just how many.
        for (int i = 15; i < 40; ++i) EXPECT_EQ(d->metricFlags[i], 0) << i;
        // isHidden() is true only for an explicitly hidden widget. isVisible() would prove nothing
        // here, because it is false for each child of a dialog that has not been shown.
        EXPECT_TRUE(Child<QTextBrowser>(d.get(), "HelpText")->isHidden());
        EXPECT_TRUE(Child<QTextBrowser>(d.get(), "HelpText")->toPlainText().contains(kind.title));
        EXPECT_EQ(d->output, nullptr);
        EXPECT_TRUE(d->resultList.isEmpty());
        EXPECT_EQ(Child<QComboBox>(d.get(), "DependentValue")->count(), 0);
    }
    // The indices follow the order in Kinds(): 0 is the ANN dialog, 1 the linear one and 2 the SVM
    // one.
    auto ann = Kinds()[0].launch({});
    EXPECT_EQ(Child<QLineEdit>(ann.get(), "Momentum")->text(), "0.3");
    EXPECT_EQ(Child<QLineEdit>(ann.get(), "LRate")->text(), "0.1");
    auto linear = Kinds()[1].launch({});
    auto* method = Child<QComboBox>(linear.get(), "RegressionMethod");
    EXPECT_EQ(method->currentIndex(), 0);
    EXPECT_EQ(method->itemText(1), "Stepwise");
    auto svm = Kinds()[2].launch({});
    EXPECT_EQ(Child<QComboBox>(svm.get(), "KernelType")->itemText(3), "sigmoid");
    EXPECT_EQ(Child<QComboBox>(svm.get(), "SVMType")->itemText(1), "NU_SVR");
    EXPECT_EQ(Child<QLineEdit>(svm.get(), "Degree")->text(), "3");
    EXPECT_EQ(Child<QLineEdit>(svm.get(), "gamma")->text(), "0.1");
}

// What the validators let the user type, field by field and dialog by dialog.
TEST_F(RegressionDialogs, Validators)
{
    // "refused" stands for QValidator::Invalid alone. Intermediate counts as typeable, so a row
    // with false does not say that the text is a finished, acceptable value. A lone "-" can only
    // begin a negative number, so refusing it shows that none can be typed in that field.
    struct Case {
        const char* dialog; // null: every dialog
        const char* field;
        QString text;
        bool refused;
    } cases[] = {
        {nullptr, "lineEdit", "0", false},
        {nullptr, "lineEdit", "100", false},
        {nullptr, "lineEdit", "101", true},
        {nullptr, "lineEdit", "-", true},
        {"ANNRegression", "Radius", "-", true},
        {"SVMRegression", "Radius", "-", true},
        {"LinearRegression", "Radius", "-5", false},
        {nullptr, "Radius", "2,5", false}, // a decimal comma, read as 2.5
        {"ANNRegression", "Momentum", "1.5", false},
        {"ANNRegression", "LRate", "-0.1", true},
        {"SVMRegression", "Degree", "2.5", false},
        {"SVMRegression", "gamma", "-1", true},
    };
    for (const regression_test::Kind& kind : Kinds()) {
        auto d = kind.launch({});
        for (const Case& c : cases) {
            // Wrapping one side in QString compares the characters; two const char* would be
            // compared by address.
            if (c.dialog && QString(c.dialog) != kind.cls) continue;
            SCOPED_TRACE(std::string(kind.cls) + " " + c.field + " " + c.text.toStdString());
            const QValidator* v = Child<QLineEdit>(d.get(), c.field)->validator();
            // validator() is null for a field that has none, and the next step calls through it.
            ASSERT_NE(v, nullptr);
            // validate() takes the text and the cursor position by reference and may change both,
            // so it works on local copies and the table row stays intact for the next dialog.
            QString text = c.text;
            int pos = text.size();
            EXPECT_EQ(v->validate(text, pos) == QValidator::Invalid, c.refused);
        }
    }
}

// The link runs both ways: the slider writes the edit and the edit moves the slider.
TEST_F(RegressionDialogs, HoldOutSliderAndEditStayInStep)
{
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        auto* slider = Child<QSlider>(d.get(), "horizontalSlider");
        auto* edit = Child<QLineEdit>(d.get(), "lineEdit");
        slider->setValue(35);
        EXPECT_EQ(edit->text(), "35");
        // setText() from code bypasses the validator, so this step tests the link alone.
        edit->setText("72");
        EXPECT_EQ(slider->value(), 72);
        edit->clear();
        EXPECT_EQ(slider->value(), 0);
        // The cleared field moves the slider from 72 to 0, and the field ends up showing "0"
        // instead of staying empty.
        EXPECT_EQ(edit->text(), "0");
        // Typed keys: a third digit past 100 is refused.
        edit->clear();
        // Key events do pass through the validator, one digit at a time: "1" and "10" are taken,
        // "101" is over 100 and its last digit is dropped. The "0" typed afterwards makes 100, the
        // top of the range.
        QTest::keyClicks(edit, "101");
        EXPECT_EQ(edit->text(), "10");
        EXPECT_EQ(slider->value(), 10);
        QTest::keyClicks(edit, "0");
        EXPECT_EQ(slider->value(), 100);
    }
}

// Picking a project file in the combo appends it to the list widget, and the combo then returns to
// no selection.
TEST_F(RegressionDialogs, LasListAndProjectCombo)
{
    const QStringList project{"/data/a.las", "/data/b.las", "/data/c.las"};
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto empty = kind.launch({});
        EXPECT_EQ(Child<QComboBox>(empty.get(), "comboBox")->count(), 0);

        auto d = kind.launch(project);
        auto* combo = Child<QComboBox>(d.get(), "comboBox");
        auto* list = Child<QListWidget>(d.get(), "listWidget");
        EXPECT_EQ(combo->count(), 3);
        // No file is selected at first, so that even the pick of index 0 is a change of index and
        // can be noticed.
        EXPECT_EQ(combo->currentIndex(), -1);
        // setCurrentIndex() emits currentIndexChanged but not activated, so the dialog must react
        // to the index change for this to add a row.
        combo->setCurrentIndex(1);
        combo->setCurrentIndex(1); // the same file twice is listed twice
        combo->setCurrentIndex(2);
        // The return to -1 is what makes the second pick of index 1 work: without it the index
        // would not change and Qt would send no signal.
        EXPECT_EQ(combo->currentIndex(), -1);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "/data/b.las");
        EXPECT_EQ(list->item(1)->text(), "/data/b.las");

        Child<QPushButton>(d.get(), "DeleteBtn")->click(); // nothing selected
        EXPECT_EQ(list->count(), 3);
        // Both rows must stay selected, which a single-selection list would not allow. They are
        // neighbours with equal text, so the deletion has to go by selection and cope with rows
        // moving up after the first one is removed.
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        Child<QPushButton>(d.get(), "DeleteBtn")->click();
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "/data/c.las");
        // lasList is the project offered in the combo, apart from the rows of the list widget;
        // neither picking nor deleting changes it.
        EXPECT_EQ(d->lasList, project);

        // The launcher's ClearInputs empties the list only.
        Child<QLineEdit>(d.get(), "OutputPath")->setText("/data/map.tif");
        d->ClearInputs();
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(Child<QLineEdit>(d.get(), "OutputPath")->text(), "/data/map.tif");
    }
}

// The header fills the three field combos; the preview shows it and at most five lines.
TEST_F(RegressionDialogs, SampleTableHeaderPreviewAndDefaultMap)
{
    std::filesystem::create_directories(dir.path() / "t");
    WriteText("t/crlf.txt", "X,Y,Volume\r\n1,2,3\r\n4,5,6\r\n");
    WriteText("t/two.txt", "X,Y\n1,2\n");
    WriteText("t/gap.txt", "X,,Volume\n");
    // 101 lines with four fields, to show that the preview is cut and that the field count follows
    // the header.
    QByteArray many = "X,Y,Plot,Volume\n";
    for (int i = 0; i < 100; ++i) many += QByteArray::number(i) + ",0,0,0\n";
    WriteText("t/many.txt", many);

    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        // Queues the answer before the click, because the click does not return until the modal
        // file dialog is closed. The record of windows is returned by value, since the responder
        // ends with the call.
        auto pick = [&](const QString& file) {
            ModalResponder r;
            r.push(ModalResponder::chooseFile(file));
            Child<QPushButton>(d.get(), "OutputBtn")->click();
            return r.seen;
        };
        auto* preview = Child<QPlainTextEdit>(d.get(), "plainTextEdit");
        auto* x = Child<QComboBox>(d.get(), "X");

        pick(Path("t/crlf.txt"));
        // The line ends come out as plain "\n", and the newline that closes the file adds no empty
        // last line.
        EXPECT_EQ(preview->toPlainText(), "X,Y,Volume\n1,2,3\n4,5,6");
        for (const char* name : {"X", "Y", "DependentValue"}) {
            auto* c = Child<QComboBox>(d.get(), name);
            ASSERT_EQ(c->count(), 3);
            EXPECT_EQ(c->itemText(2), "Volume") << "no carriage return left";
            // The combos are filled but nothing is chosen, so the user has to name each field.
            EXPECT_EQ(c->currentIndex(), -1);
        }
        EXPECT_EQ(Child<QLineEdit>(d.get(), "textEdit")->text(), Path("t/crlf.txt"));
        // The default map lies beside the sample table, under the dialog's own map name.
        EXPECT_EQ(Child<QLineEdit>(d.get(), "OutputPath")->text(), Path("t/") + kind.mapName);
        EXPECT_EQ(LastDirectory, Path("t"));

        // Two fields: a warning, and nothing changes, the folder included.
        LastDirectory = Path("");
        const auto seen = pick(Path("t/two.txt"));
        // Two windows are seen for one queued answer: the file dialog as seen[0] and the warning
        // as seen[1]. ASSERT guards the index used next.
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[1].text, "The Sample Fields less than 3!");
        EXPECT_EQ(seen[1].title, kind.title);
        // Still the three fields of the earlier table, so the refused one was turned down before
        // the combos were touched.
        EXPECT_EQ(x->count(), 3);
        EXPECT_EQ(Child<QLineEdit>(d.get(), "textEdit")->text(), Path("t/crlf.txt"));
        EXPECT_EQ(LastDirectory, Path(""));

        pick(Path("t/gap.txt"));
        ASSERT_EQ(x->count(), 3);
        // An empty header field keeps its place. It counts toward the minimum of three, and
        // "Volume" stays at index 2, in line with its data column.
        EXPECT_EQ(x->itemText(1), "");

        pick(Path("t/many.txt"));
        // The header and five data lines make six, out of 101 in the file.
        EXPECT_EQ(preview->toPlainText().split('\n').size(), 6);
        EXPECT_EQ(x->count(), 4);
    }

    // The linear dialog names the map after the method chosen at that moment.
    auto linear = Kinds()[1].launch({});
    // Index 1 is "Stepwise" and has to be set before the table is picked, as the pick writes the
    // map name.
    Child<QComboBox>(linear.get(), "RegressionMethod")->setCurrentIndex(1);
    ModalResponder r;
    r.push(ModalResponder::chooseFile(Path("t/crlf.txt")));
    Child<QPushButton>(linear.get(), "OutputBtn")->click();
    EXPECT_EQ(Child<QLineEdit>(linear.get(), "OutputPath")->text(), Path("t/StepRegression.tif"));
    // Going back to the first method does not rewrite a path that is already in the field.
    Child<QComboBox>(linear.get(), "RegressionMethod")->setCurrentIndex(0);
    EXPECT_EQ(Child<QLineEdit>(linear.get(), "OutputPath")->text(), Path("t/StepRegression.tif"));
}

// The map picker keeps the base name up to its first dot and always ends in ".tif".
TEST_F(RegressionDialogs, OutputNamesFromThePicker)
{
    // "map" gains the ending, while "map.old.tif" comes back unchanged. An empty field means that
    // OutputPath is cleared: with a warning when there is no name before ".tif", without one when
    // the folder does not exist.
    struct Case {
        const char* picked;
        QString field;     // OutputPath afterwards
        bool warned;
    } cases[] = {
        {"map", "map.tif", false},
        {"map.old.tif", "map.old.tif", false},
        {".tif", "", true},
        {"nofolder/map.tif", "", false},
    };
    for (const regression_test::Kind& kind : Kinds())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.cls) + " " + c.picked);
            auto d = kind.launch({});
            auto* out = Child<QLineEdit>(d.get(), "OutputPath");
            // A value set beforehand tells a cleared field from one that was never written.
            out->setText("/before.tif");
            ModalResponder r;
            r.push(ModalResponder::chooseFile(Path(c.picked)));
            Child<QPushButton>(d.get(), "OutPathBtn")->click();
            // The empty case is kept apart because Path("") + "" would be the folder and not an
            // empty string.
            EXPECT_EQ(out->text(), c.field.isEmpty() ? QString() : Path("") + c.field);
            ASSERT_EQ(r.seen.size(), c.warned ? 2 : 1);
            if (c.warned) {
                EXPECT_EQ(r.seen[1].text, "Output Path is invalid! Please reset!");
            }
        }
    // A cancelled picker leaves the field alone.
    auto d = Kinds()[0].launch({});
    Child<QLineEdit>(d.get(), "OutputPath")->setText("/before.tif");
    // A cancel differs from a bad choice: the old path stays, where the bad choices above clear
    // it.
    ModalResponder cancel;
    cancel.push(ModalResponder::reject());
    Child<QPushButton>(d.get(), "OutPathBtn")->click();
    EXPECT_EQ(Child<QLineEdit>(d.get(), "OutputPath")->text(), "/before.tif");
}

TEST_F(RegressionDialogs, PlotTypeLabelsTheSizeAndClearsItExceptInTheLinearDialog)
{
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        auto* size = Child<QLineEdit>(d.get(), "Radius");
        // The size is set before the type changes, so the line edit has something to lose.
        size->setText("11.28");
        Child<QComboBox>(d.get(), "PlotType")->setCurrentIndex(1);
        EXPECT_EQ(Child<QLabel>(d.get(), "RadiusLabel")->text(), "Radius(m)");
        // The linear dialog keeps "11.28" and now reads it as a radius; the other two make the
        // user enter the size again.
        EXPECT_EQ(size->text(), QString(kind.cls) == "LinearRegression" ? "11.28" : "");
    }
}

// The help panel widens the fixed-size dialog; hiding it gives the width back. Cancel rejects.
TEST_F(RegressionDialogs, HelpPanelAndCancel)
{
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        d->show();
        // The pending show and layout events must run before the width is read, here and after
        // each toggle, or an old width would be compared.
        QApplication::processEvents();
        const int narrow = d->width();
        Child<QPushButton>(d.get(), "ShowHelpBtn")->click();
        QApplication::processEvents();
        EXPECT_TRUE(Child<QTextBrowser>(d.get(), "HelpText")->isVisible());
        // A lower bound, since layout spacing may add to the panel's own width. The way back is
        // checked exactly, so repeated toggling cannot make the dialog creep wider.
        EXPECT_GE(d->width(), narrow + 250);
        Child<QPushButton>(d.get(), "ShowHelpBtn")->click();
        QApplication::processEvents();
        EXPECT_EQ(d->width(), narrow);

        // The dialog was shown without exec(); it is hidden first so that exec() can open it as a
        // modal window.
        d->hide();
        ModalResponder r;
        r.push([](QWidget* w) { w->findChild<QPushButton*>("Cancel")->click(); });
        // A marker that shows Cancel leaves earlier results in place.
        d->resultList << "kept";
        EXPECT_EQ(d->exec(), QDialog::Rejected);
        EXPECT_EQ(d->resultList, QStringList{"kept"});
    }
}

// A picture of each dialog with its help panel, for a look; to OMBRIO_SCREENSHOT_DIR when set.
TEST_F(RegressionDialogs, PictureOfEachDialog)
{
    const QByteArray env = qgetenv("OMBRIO_SCREENSHOT_DIR");
    // An unset and an empty variable both give an empty array. mkpath() also succeeds for an
    // existing folder; if it fails, the pictures go to the fixture's folder.
    const QString folder = !env.isEmpty() && QDir().mkpath(QString::fromLocal8Bit(env)) ? QString::fromLocal8Bit(env)
                                                                                         : Path("");
    for (const regression_test::Kind& kind : Kinds()) {
        auto d = kind.launch({"/data/Megaplot.las"});
        Child<QComboBox>(d.get(), "comboBox")->setCurrentIndex(0);
        Child<QPushButton>(d.get(), "ShowHelpBtn")->click();
        d->show();
        QApplication::processEvents();
        const QImage shot = d->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // grab() returns device pixels: at a ratio of 2, a 300 x 200 dialog gives a 600 x 400
        // image.
        EXPECT_EQ(shot.size(), d->size() * shot.devicePixelRatio());
        EXPECT_TRUE(shot.save(folder + "/" + kind.cls + ".png"));
    }
    ParametersDlg picker(nullptr);
    // The names must be set before InitList(), which builds the rows from them.
    picker.names = QStringList{"Elev P01", "Elev P05", "Elev P10"};
    picker.InitList();
    picker.setWindowTitle("Elevation Percentile");
    picker.show();
    QApplication::processEvents();
    EXPECT_TRUE(picker.grab().toImage().save(folder + "/ParametersDlg.png"));
}

} // namespace
