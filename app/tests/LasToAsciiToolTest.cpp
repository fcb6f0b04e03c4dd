// The LAS to text dialog on generated files: the attribute boxes and the columns they give, the
// format switch and separators, the output naming, the failures told apart by the export's
// message, a cancel part-way, inputs without points, and the TXT and CSV endings from the menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fstream>
#include <memory>
#include <sstream>

#include "CProcessDlg.h"
#include "Format_Convert.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ToolDialogSession.h"
#include "ui_MainWindow.h"

#include "QStringPrinter.h"

namespace {

using OmbrioIO::PointCloud;
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The titles in column order. The expected rows below follow the same order, so a moved column
// changes both.
const QString kAllTitles = "\"X\",\"Y\",\"Z\",\"Time\",\"Intensity\",\"Scan Angle\",\"Return Number\",\"Classification\","
                           "\"User Data\",\"Number of Returns\",\"Red\",\"Green\",\"Blue\",\"Point Source ID\","
                           "\"Flight Line Edge\",\"Scan Direction\"";

std::vector<PointCloud> Points(int n, double x0 = 500000)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < n; ++i) {
        PointCloud p = ombrio_test::LasPoint(x0 + i * 0.25, 6000000 + (i % 7), 100 + i % 13, uint8_t(i % 3 + 1),
                                             uint16_t(i % 2 + 1), 2);
        p.gpsTime = 1000.5 + i;
        p.intensity = uint16_t(i * 3);
        p.scanAngleRank = int8_t(i % 11 - 5);
        p.userData = uint8_t(i % 5);
        p.red = uint16_t(i), p.green = uint16_t(2 * i), p.blue = uint16_t(3 * i);
        p.pointSourceId = 9;
        // The two flags are always opposite, 0 and 1 for even points and 1 and 0 for odd ones, so
        // exchanging them cannot go unnoticed.
        p.flightLineEdge = uint8_t(i % 2);
        p.scanDirection = uint8_t((i + 1) % 2);
        pts.push_back(p);
    }
    return pts;
}

// A file that cannot be opened gives no lines, and a final line break adds none, so an export of n
// points has n + 1 lines with its header.
std::vector<std::string> Lines(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class LasToAsciiTool : public ::testing::Test {
protected:
    // Point format 3 carries both GPS time and colour, which the full set of columns needs. The
    // path is also appended to project, so the order of the Make calls sets the indices used as
    // picks.
    QString Make(const std::string& name, const std::vector<PointCloud>& pts)
    {
        const std::string p = dir.file(name);
        EXPECT_TRUE(ombrio_test::WriteLasFile(p, pts, ombrio_test::LasLayout().Format(3)));
        project << Q(p);
        return Q(p);
    }
    // The dialog is given the project as it stands, so the files have to be made first. The picks
    // are indices into that list.
    std::unique_ptr<Format_Convert> Open(std::initializer_list<int> picks = {})
    {
        return tool_session::Open<Format_Convert>(project, picks);
    }
    static QLineEdit* Output(QDialog& d) { return d.findChild<QLineEdit*>("textEdit"); }
    // The slash at the end matters: it is what marks the output field's text as a folder and not a
    // file name.
    QString Folder() const { return Q(dir.path().string()) + "/"; }

    ombrio_test::TempDir dir;
    QStringList project;
};

TEST_F(LasToAsciiTool, BoxesGiveTheColumnsInLetterOrder)
{
    Make("plot.las", Points(5));
    auto d = Open({0});
    EXPECT_EQ(d->windowTitle(), "LasToAscii");
    EXPECT_EQ(d->findChild<QGroupBox*>("groupBox")->title(), "Attributes To Export");
    EXPECT_EQ(d->findChild<QGroupBox*>("groupBox_2")->title(), "Export Format");
    // Object names in column order, matching the titles above one for one, so the index also tells
    // the coordinates from the optional attributes.
    const char* names[] = {"X", "Y", "Z", "GPS_Time", "Intensity", "Scan_Angle", "number_of_the_retrun",
                           "Classification", "User_data", "number_of_returns_of_given_pulse", "R", "G", "B",
                           "Point_Source_ID", "edge_of_flight_line_flag", "direction_of_scan_flag"};
    for (int i = 0; i < 16; ++i) {
        auto* box = d->findChild<QCheckBox*>(names[i]);
        ASSERT_NE(box, nullptr) << names[i];
        EXPECT_TRUE(box->isChecked()) << names[i];
        // X, Y and Z are ticked but locked, so an export cannot leave out the coordinates.
        EXPECT_EQ(box->isEnabled(), i >= 3) << names[i];
    }
    EXPECT_TRUE(d->findChild<QRadioButton*>("All_on")->isChecked());
    EXPECT_EQ(Output(*d)->text(), Folder() + "plot_LasToAscii.txt");

    const QString out = Folder() + "plot_LasToAscii.txt";
    const struct {
        const char* press;
        std::vector<const char*> tick;
        QString header;
    } cases[] = {
        {"All_off", {}, "\"X\",\"Y\",\"Z\""},
        // Ticked in form order, written in letter order.
        {"All_off", {"direction_of_scan_flag", "B", "GPS_Time"}, "\"X\",\"Y\",\"Z\",\"Time\",\"Blue\",\"Scan Direction\""},
        {"All_on", {}, kAllTitles},
    };
    for (const auto& c : cases) {
        // click() goes through the button's signals as a user's press does, which is what changes
        // the boxes.
        d->findChild<QRadioButton*>(c.press)->click();
        for (const char* b : c.tick) d->findChild<QCheckBox*>(b)->setChecked(true);
        EXPECT_TRUE(d->findChild<QCheckBox*>("X")->isChecked());
        Output(*d)->setText(out);
        // Removed so that the lines read below cannot come from the case before.
        QFile::remove(out);
        tool_session::PressOk(*d);
        const auto lines = Lines(out);
        // One header line and five points.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(Q(lines[0]), c.header);
        // The run closed the dialog, so the next case starts with a fresh one and its boxes ticked
        // again.
        d = Open({0});
    }
    // Every box: a row holds each attribute at the file's precision.
    const auto lines = Lines(out);
    // lines[2] is point 1: 1000.5 + 1 for the time, 1 * 3 for the intensity, 1 - 5 for the scan
    // angle. Coordinates have two decimals and the time has eight.
    EXPECT_EQ(lines[2], "500000.25,6000001.00,101.00,1001.50000000,3,-4,2,2,1,2,1,2,3,9,1,0");
}

TEST_F(LasToAsciiTool, FormatSwitchRewritesTheExtensionAndTheSeparator)
{
    Make("plot.las", Points(3));
    auto d = Open({0});
    auto* format = d->findChild<QComboBox*>("ExportFormat");
    auto* separator = d->findChild<QComboBox*>("combox_Separator");
    EXPECT_EQ(format->currentText(), "TXT");
    EXPECT_EQ(separator->currentText(), "Comma");
    EXPECT_EQ(d->findChild<QLabel*>("label_3")->text(), "Separator:");

    // Chosen before the format is switched, to show later that hiding the box does not reset it.
    separator->setCurrentIndex(2); // Tab
    const QString txt = Folder() + "plot_LasToAscii.txt", csv = Folder() + "plot_LasToAscii.csv";
    // The dialog starts on TXT and the rows alternate 1, 0, 1, 0. Selecting the current index
    // again would signal no change, and the field would not be touched.
    const struct {
        int format;
        QString field, after;
        bool separatorShown;
    } cases[] = {
        {1, txt, csv, false},
        {0, csv, txt, true},
        {1, Folder(), Folder(), false}, // a folder is left alone
        {0, "", "", true},
    };
    for (const auto& c : cases) {
        Output(*d)->setText(c.field);
        format->setCurrentIndex(c.format);
        EXPECT_EQ(Output(*d)->text(), c.after);
        // isVisibleTo asks whether the box would show if the dialog did, so the answer does not
        // depend on the dialog being on screen.
        EXPECT_EQ(separator->isVisibleTo(d.get()), c.separatorShown);
        EXPECT_EQ(d->findChild<QLabel*>("label_3")->isVisibleTo(d.get()), c.separatorShown);
    }
    EXPECT_EQ(separator->currentText(), "Tab") << "the hidden choice is kept";

    // CSV writes commas whatever the hidden separator; back on TXT the tab applies again.
    format->setCurrentIndex(1);
    Output(*d)->setText(csv);
    // A CSV run asks about adding its result; the answer is given in advance, since the message
    // box would otherwise wait for a user.
    EXPECT_EQ(tool_session::PressOk(*d, {QMessageBox::No}),
              QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(Lines(csv)[1], "500000.00,6000000.00,100.00,1000.50000000,0,-5,1,1,0,2,0,0,0,9,0,1");
    d = Open({0});
    d->findChild<QComboBox*>("combox_Separator")->setCurrentIndex(2);
    tool_session::PressOk(*d);
    // The title with its quotes takes characters 0 to 2, so the first tab is at index 3.
    EXPECT_EQ(Lines(txt)[0].find('\t'), 3u);
    EXPECT_EQ(Lines(txt)[1], "500000.00\t6000000.00\t100.00\t1000.50000000\t0\t-5\t1\t1\t0\t2\t0\t0\t0\t9\t0\t1");
    d = Open({0});
    d->findChild<QComboBox*>("combox_Separator")->setCurrentIndex(1);
    tool_session::PressOk(*d, {QMessageBox::Yes});
    // Index 1 is the space. The 22 characters are x (9), a space, y (10), a space and the first
    // digit of z.
    EXPECT_EQ(Lines(txt)[2].substr(0, 22), "500000.25 6000001.00 1");
}

TEST_F(LasToAsciiTool, OutputNamesForOneAndSeveralInputs)
{
    QDir(Folder()).mkdir("b");
    QDir(Folder()).mkdir("out");
    Make("plot.las", Points(3));
    Make("stand.las", Points(4));
    // Has the base name of the first file but another folder, for the clash tested at the end.
    Make("b/plot.las", Points(2));
    const QString out = Folder() + "out/";
    const struct {
        std::vector<int> picks;
        QString field;
        QString canonical;
        QStringList written;
    } cases[] = {
        // Several inputs with a file name: its folder, one file per input.
        {{0, 1}, out + "x.txt", out, {out + "plot_LasToAscii.txt", out + "stand_LasToAscii.txt"}},
        // One input and a folder: named after the input.
        {{1}, out, out + "stand_LasToAscii.txt", {out + "stand_LasToAscii.txt"}},
        // One input, another extension typed.
        {{0}, out + "mine.dat", out + "mine.txt", {out + "mine.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        // Empties the folder, so a file found afterwards was written by this case.
        for (const QString& f : QDir(out).entryList(QDir::Files)) QFile::remove(out + f);
        auto d = tool_session::Open<Format_Convert>(project);
        // Each selection adds an input to those chosen before, so {0, 1} converts two files.
        for (int i : c.picks) d->findChild<QComboBox*>("comboBox")->setCurrentIndex(i);
        // Set after the picks, because choosing an input fills in a default output.
        Output(*d)->setText(c.field);
        EXPECT_TRUE(tool_session::PressOk(*d).isEmpty());
        EXPECT_EQ(d->result(), 0) << "a TXT run closes the dialog";
        // The run writes the path it settled on back into the field: x.txt becomes its folder for
        // two inputs, and mine.dat becomes mine.txt for one.
        EXPECT_EQ(Output(*d)->text(), c.canonical);
        for (const QString& f : c.written) EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
        // Text output offers nothing to the project, so the list handed back stays empty.
        EXPECT_TRUE(d->ResultList.isEmpty());
    }

    // Two inputs of one base name would write one file: refused before any work.
    auto d = Open({0, 2});
    Output(*d)->setText(out);
    const QStringList messages = tool_session::PressOk(*d);
    // Fatal, because the next line reads the first message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(project[0] + " and " + project[2] + " would both be written to "));
    // The same file picked twice is converted twice into one output.
    d = Open({0, 0});
    Output(*d)->setText(out);
    EXPECT_TRUE(tool_session::PressOk(*d).isEmpty());
    // Header and three points, not seven lines: the second pass replaces the first one's output
    // and does not append to it.
    EXPECT_EQ(Lines(out + "plot_LasToAscii.txt").size(), 4u);
}

TEST_F(LasToAsciiTool, OutputPickerTakesTheFormatsExtensionAndRefusesANamelessFile)
{
    Make("plot.las", Points(3));
    Make("stand.las", Points(3));
    auto d = Open({0});
    // Presses the output button with a file choice queued and returns what appeared. The choice
    // has to be queued before the click, since the dialog opened by the click blocks until it is
    // answered.
    auto pick = [&](const QString& name) {
        ombrio_test::ModalResponder responder;
        responder.push(ombrio_test::ModalResponder::chooseFile(name));
        d->findChild<QPushButton*>("OutputBtn")->click();
        QStringList seen;
        // The file dialog has no message text and is listed by its title; a message box is listed
        // by its text.
        for (const auto& s : responder.seen) seen << s.className + ": " + (s.text.isEmpty() ? s.title : s.text);
        return seen;
    };
    EXPECT_EQ(pick(Folder() + "mine.dat"), QStringList{"QFileDialog: OutPut Path"});
    EXPECT_EQ(Output(*d)->text(), Folder() + "mine.txt");
    d->findChild<QComboBox*>("ExportFormat")->setCurrentIndex(1);
    EXPECT_EQ(Output(*d)->text(), Folder() + "mine.csv");
    // .csv is an extension with no name before it. It is refused with a message, and the field is
    // emptied instead of going back to mine.csv.
    EXPECT_EQ(pick(Folder() + ".csv"),
              (QStringList{"QFileDialog: OutPut Path", "QMessageBox: Output Path is invalid! Please reset!"}));
    EXPECT_TRUE(Output(*d)->text().isEmpty());
    // Several inputs pick a folder.
    d->findChild<QComboBox*>("comboBox")->setCurrentIndex(1);
    // Adding the second input fills the emptied field again, with the extension of the format
    // still selected.
    EXPECT_EQ(Output(*d)->text(), Folder() + "stand_LasToAscii.csv");
    ombrio_test::ModalResponder responder;
    // Turned down at once: the test needs just the title, which tells a folder choice from a file
    // choice.
    responder.push([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    d->findChild<QPushButton*>("OutputBtn")->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "Select Directory");
}

TEST_F(LasToAsciiTool, FailuresAreToldApartAndEmptyInputsNamed)
{
    const QString good = Make("good.las", Points(4));
    const QString missing = Make("missing.las", Points(1));
    const QString text = Make("notes.las", {});
    const QString empty = Make("empty.las", {});
    // Deleted after Make has listed it, so the project still offers a path that no longer exists.
    QFile::remove(missing);
    {
        // Replaces the LAS content with plain text under the same name. The block closes the
        // stream, so the text is on disk before a dialog opens it.
        std::ofstream(text.toStdString(), std::ios::trunc) << "x,y,z\n1,2,3\n";
    }
    // The picks follow the order of the Make calls: 0 is the good file, 1 the missing one, 2 the
    // text, 3 the one without points. An empty input beside a good one is named, but does not stop
    // the run or its acceptance.
    const struct {
        std::vector<int> picks;
        QStringList messages;
        bool accepted;
    } cases[] = {
        {{1}, {"Open LAS file failed!"}, false},
        {{2}, {text + "\n Convert to TXT(CSV) Failed!"}, false},
        // The failure stops the run; the earlier file is complete.
        {{0, 2}, {text + "\n Convert to TXT(CSV) Failed!"}, false},
        {{3}, {"These LAS files have no points, so nothing was written for them:\n" + empty}, false},
        {{3, 0},
         {"These LAS files have no points, so nothing was written for them:\n" + empty,
          "Do you want to add results into the project?"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.join(" | ").toStdString());
        auto d = Open();
        // CSV, because a successful run then asks its question and is accepted, which sets it
        // apart from the failures.
        d->findChild<QComboBox*>("ExportFormat")->setCurrentIndex(1);
        for (int i : c.picks) d->findChild<QComboBox*>("comboBox")->setCurrentIndex(i);
        Output(*d)->setText(Folder());
        // Two answers cover the longest case, which shows the note on empty files and then the
        // question.
        EXPECT_EQ(tool_session::PressOk(*d, {QMessageBox::Yes, QMessageBox::Yes}), c.messages);
        EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted);
        EXPECT_FALSE(QFileInfo::exists(Folder() + "empty_LasToAscii.csv"));
        if (c.accepted) {
            // The file without points is not offered to the project, as nothing was written for
            // it.
            EXPECT_EQ(d->ResultList, QStringList{Folder() + "good_LasToAscii.csv"});
        }
        QFile::remove(Folder() + "good_LasToAscii.csv");
    }
    auto d = Open();
    // With no input chosen the run stops at this message.
    EXPECT_EQ(tool_session::PressOk(*d), QStringList{"Please add Las File!"});
}

TEST_F(LasToAsciiTool, CancelInTheSecondFileStopsTheRunSilently)
{
    // 200000 points a file make the export last long enough for the timer to catch it inside the
    // second one.
    for (const char* name : {"a.las", "b.las", "c.las"}) Make(name, Points(200000));
    auto d = Open({0, 1, 2});
    Output(*d)->setText(Folder());
    // Cancel once the second file has begun.
    QTimer poll;
    // The timer fires while the export handles events. PartOffset above 0 means the first file is
    // done, and the extra 0.01 that the second has moved on, so the cancel falls inside it and not
    // between two files.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* p = d->findChild<CProcessDlg*>(); p && p->PartOffset > 0 && p->Position > p->PartOffset + 0.01)
            p->cancel();
    });
    // Started before OK is pressed, since PressOk returns after the run has ended.
    poll.start(1);
    EXPECT_EQ(tool_session::PressOk(*d), QStringList{});
    // The header and all 200000 points: the cancel does not touch what was finished before it.
    EXPECT_EQ(Lines(Folder() + "a_LasToAscii.txt").size(), 200001u) << "a finished output stays";
    EXPECT_FALSE(QFileInfo::exists(Folder() + "b_LasToAscii.txt")) << "no partial output";
    EXPECT_FALSE(QFileInfo::exists(Folder() + "c_LasToAscii.txt"));
    EXPECT_NE(d->result(), QDialog::Accepted);
}

TEST_F(LasToAsciiTool, FromTheMenuTxtLeavesTheProjectAndCsvAddsTables)
{
    MainWindow window{nullptr, {"Ombrio"}};
    // The braced list is evaluated left to right, so plot.las is entry 0 and stand.las entry 1 in
    // the dialog's box.
    window.AddFiles({Make("plot.las", Points(6)), Make("stand.las", Points(3))});
    const QStringList lasBefore = window.LasList;

    ombrio_test::ToolDialogDriver txt;
    txt.Pick("comboBox", 0).RunFromMenu(window.ui->actionFormat_Convert);
    EXPECT_TRUE(txt.Messages().isEmpty()) << "no question after TXT";
    EXPECT_EQ(window.LasList, lasBefore);
    // None of the other lists takes the text file either.
    EXPECT_TRUE(window.TableList.isEmpty() && window.VectorList.isEmpty() && window.RasterList.isEmpty());
    EXPECT_EQ(Lines(Folder() + "plot_LasToAscii.txt").size(), 7u);
    // The finished progress window outlives the tool dialog until its OK is pressed.
    QPointer<CProcessDlg> finished;
    // The tool dialog is gone by now, so the progress window is looked for among the application's
    // top-level windows. The QPointer turns null when the window is deleted, which the last check
    // relies on.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CProcessDlg*>(w); p && p->isVisible()) finished = p;
    ASSERT_FALSE(finished.isNull());
    EXPECT_EQ(finished->labelText(), "Convert Las to Ascii Finished!");
    EXPECT_EQ(finished->windowTitle(), "LasToAscii");
    QPushButton* ok = finished->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    ok->click();
    // A deletion put off with deleteLater waits for an event loop, and none is running here, so
    // the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(finished.isNull());

    ombrio_test::ToolDialogDriver csv;
    // The format is changed after both inputs are picked, which also turns the extension of the
    // output into .csv.
    csv.Pick("comboBox", 0).Pick("comboBox", 1).Do([](QDialog* d) {
        d->findChild<QComboBox*>("ExportFormat")->setCurrentIndex(1);
    });
    csv.RunFromMenu(window.ui->actionFormat_Convert);
    EXPECT_EQ(csv.Messages(), QStringList{"Do you want to add results into the project?"});
    // Both tables arrive in the order the inputs were picked.
    EXPECT_EQ(window.TableList, (QStringList{Folder() + "plot_LasToAscii.csv", Folder() + "stand_LasToAscii.csv"}));
}

} // namespace
