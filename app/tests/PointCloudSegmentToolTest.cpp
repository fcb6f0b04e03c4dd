// The point cloud segmentation dialog offscreen: threshold and output checks, default names,
// the height questions, failures, and a run that writes the tree table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "CProcessDlg.h"
#include "CsvTable.h"
#include "ModalResponder.h"
#include "PointCloudSegment.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "TreeFixtures.h"
#include "ui_PointCloudSegment.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Repeats the steps of a launch. The project list is set before InitComboBox, and combo box
// indexes in the tests are positions in that list.
std::unique_ptr<PointCloudSegment> Launched(const QStringList& project)
{
    auto d = std::make_unique<PointCloudSegment>(nullptr);
    d->projectFiles = project;
    d->InitComboBox();
    d->ClearInputs();
    return d;
}

// Collects the text of every window seen, whatever its class, so comparing the whole list also
// catches an unexpected extra box.
QStringList Texts(const ModalResponder& r)
{
    QStringList t;
    for (const auto& s : r.seen) t << s.text;
    return t;
}

// %1 takes the path of the file asked about, through arg().
const QString kZQuestion = "<p align='center'>%1<br>Z Value is more than 200<br>"
                           "please confirm whether the data is normalized?</p>";

// Provides three plots with the same trees: plot1 at normal heights, and two made with 300 so that
// their Z values pass 200 and raise the height question. The order in project is the order of the
// combo box.
class PointCloudSegmentTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree_fixture::WriteTreePlot(dir.file("plot1.las"), tree_fixture::ThreeTrees()));
        ASSERT_TRUE(tree_fixture::WriteTreePlot(dir.file("high1.las"), tree_fixture::ThreeTrees(), 300));
        ASSERT_TRUE(tree_fixture::WriteTreePlot(dir.file("high2.las"), tree_fixture::ThreeTrees(), 300));
        project = QStringList{Q(dir.file("plot1.las")), Q(dir.file("high1.las")), Q(dir.file("high2.las"))};
    }
    ombrio_test::TempDir dir;
    QStringList project;
};

TEST_F(PointCloudSegmentTool, OpensEmptyAndNamesTheTableAfterThePick)
{
    auto d = Launched(project);
    EXPECT_EQ(d->ui->listWidget->count(), 0);
    EXPECT_TRUE(d->ui->textEdit->text().isEmpty());
    EXPECT_EQ(d->ui->comboBox->currentIndex(), -1);
    d->ui->comboBox->setCurrentIndex(0);
    EXPECT_EQ(d->ui->textEdit->text(), Q(dir.file("plot1_PCS.csv")));
    // The box went back to -1 after the first pick, so choosing index 0 again is a change and the
    // handler runs a second time. If it stayed at 0, Qt would send no change signal and the file
    // could not be added twice.
    d->ui->comboBox->setCurrentIndex(0);
    EXPECT_EQ(d->ui->listWidget->count(), 2) << "the same file may be listed twice";
    EXPECT_EQ(d->ui->comboBox->currentIndex(), -1);
}

// Each case breaks one check, or passes the threshold and then stops at an empty output, so none
// starts a segmentation. For example, "2.01" gives the range message and puts "2.0" back, while
// the output keeps its default name.
TEST_F(PointCloudSegmentTool, FieldAndPathChecks)
{
    const QString invalid = "Distance Threshold is invalid!\nIt must be set between 1 and 2.\nRestore to default value.";
    const QString badPath = "Output Path is invalid! Please reset!";
    // In output, "-" clears the field. In outputAfter, "*" stands for the default name, and an
    // empty string means the dialog has cleared the field.
    struct Case {
        const char* name;
        bool input;
        QString threshold, output; // output "" keeps the default
        QString message, thresholdAfter, outputAfter;
    } cases[] = {
        {"no input", false, "2.0", "", "Please add Las File!", "2.0", ""},
        {"empty threshold", true, "", "", "Distance Threshold is empty! Please set!", "", "*"},
        {"2.01 reset", true, "2.01", "", invalid, "2.0", "*"},
        {"0.99 reset: the library needs 1 at least", true, "0.99", "", invalid, "2.0", "*"},
        {"0 reset", true, "0", "", invalid, "2.0", "*"},
        {"2 passes", true, "2", "-", "Output Path is empty! Please set!", "2", ""},
        {"1 passes", true, "1", "-", "Output Path is empty! Please set!", "1", ""},
        {"relative output", true, "2.0", "trees.csv", badPath, "2.0", ""},
        {"trailing separator", true, "2.0", Q(dir.file("")) + "/", badPath, "2.0", ""},
        {"missing folder", true, "2.0", Q(dir.file("none/t.csv")), badPath, "2.0", ""},
        {"forbidden character", true, "2.0", Q(dir.file("a?b.csv")), badPath, "2.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Launched(project);
        if (c.input) d->ui->comboBox->setCurrentIndex(0);
        // Read after the pick, because picking a file fills in the default name. Without an input
        // it is empty.
        const QString def = d->ui->textEdit->text();
        d->ui->lineEdit->setText(c.threshold);
        if (c.output == "-") d->ui->textEdit->clear();
        else if (!c.output.isEmpty()) d->ui->textEdit->setText(c.output);
        ModalResponder r;
        d->on_Ok_clicked();
        // Exactly one box: the first failed check ends the attempt, and later checks stay silent.
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_EQ(r.seen[0].title, "Point Cloud Segmentation");
        EXPECT_EQ(r.seen[0].text, c.message);
        EXPECT_EQ(d->ui->lineEdit->text(), c.thresholdAfter);
        EXPECT_EQ(d->ui->textEdit->text(), c.outputAfter == "*" ? def : c.outputAfter);
        // 0 is QDialog::Rejected, the value before the dialog is accepted, so the dialog was not
        // accepted by a failed check.
        EXPECT_EQ(d->result(), 0);
        EXPECT_FALSE(fs::exists(dir.file("plot1_PCS.csv")));
    }
}

TEST_F(PointCloudSegmentTool, WritesTheTreeTableAndOffersIt)
{
    auto d = Launched(project);
    d->ui->comboBox->setCurrentIndex(0);
    // The .txt ending is deliberate: the run must turn it into trees.csv, both in the field and in
    // resultFiles.
    d->ui->textEdit->setText(Q(dir.file("trees.txt")));
    // Gone before the second run, so that run's question is answered by its own responder.
    auto r = std::make_unique<ModalResponder>();
    r->push(ModalResponder::press(QMessageBox::Yes));
    d->on_Ok_clicked();
    ASSERT_EQ(Texts(*r), QStringList{"Do you want to add results into the project?"});
    r.reset();
    const QString table = Q(dir.file("trees.csv"));
    EXPECT_EQ(d->ui->textEdit->text(), table);
    EXPECT_EQ(d->resultFiles, QStringList{table});
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    const ombrio_test::CsvTable t = ombrio_test::ReadCsvTable(dir.file("trees.csv"));
    EXPECT_EQ(t.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume");
    // One row for each of the three trees, so neither a missed tree nor a split crown passes.
    ASSERT_EQ(t.rows.size(), 3u);
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), 6u);
    // Each tree is found at its own top.
    for (const tree_fixture::Top& top : tree_fixture::ThreeTrees()) {
        bool found = false;
        // row[0] and row[1] are X and Y by the header checked above. One row within 1 m in plan is
        // enough, and the order of the rows does not matter.
        for (const auto& row : t.rows) found |= std::hypot(row[0] - top.x, row[1] - top.y) < 1.0;
        EXPECT_TRUE(found) << top.x << " " << top.y;
    }

    // The second run asks before the table is replaced; No keeps it.
    auto again = Launched(project);
    again->ui->comboBox->setCurrentIndex(0);
    // Set after the pick, which would otherwise overwrite it with plot1_PCS.csv and leave no
    // existing table to ask about.
    again->ui->textEdit->setText(table);
    ModalResponder r2;
    r2.push(ModalResponder::press(QMessageBox::No));
    again->on_Ok_clicked();
    // A single box: after No there is neither a run nor the question about adding results.
    ASSERT_EQ(r2.seen.size(), 1);
    EXPECT_TRUE(r2.seen[0].text.contains("already exists")) << r2.seen[0].text.toStdString();
    EXPECT_EQ(again->result(), 0);
}

// The answers are used in the order they were queued. Yes to high1 leads on to the question for
// high2, and No there ends the attempt before anything is written.
TEST_F(PointCloudSegmentTool, AsksAboutEveryHighFileInOrderAndNoStops)
{
    auto d = Launched(project);
    d->ui->comboBox->setCurrentIndex(1);
    d->ui->comboBox->setCurrentIndex(2);
    ModalResponder r;
    r.push(ModalResponder::press(QMessageBox::Yes));
    r.push(ModalResponder::press(QMessageBox::No));
    d->on_Ok_clicked();
    // The full list is compared, so it fixes the order of the questions and shows that no failure
    // message follows the No.
    EXPECT_EQ(Texts(r), (QStringList{kZQuestion.arg(project[1]), kZQuestion.arg(project[2])}));
    EXPECT_FALSE(fs::exists(dir.file("high2_PCS.csv")));
    EXPECT_EQ(d->result(), 0);
}

TEST_F(PointCloudSegmentTool, SeveralPickedFilesShareOneTableBesideThem)
{
    auto d = Launched(project);
    ModalResponder r;
    r.push([this](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr) << w->metaObject()->className();
        // The folder comes first, because the bare names entered next are resolved against it.
        fd->setDirectory(Q(dir.path().string()));
        // Qt's own file dialog names its line edit fileNameEdit and takes several files as quoted
        // names separated by spaces.
        fd->findChild<QLineEdit*>("fileNameEdit")->setText("\"plot1.las\" \"high1.las\"");
        // QFileDialog declares accept() protected. Through the public QDialog base the call still
        // reaches the file dialog's version, as it is virtual.
        static_cast<QDialog*>(fd)->accept();
    });
    d->on_AddBtn_clicked();
    ASSERT_EQ(d->ui->listWidget->count(), 2);
    // With several files picked at once the name drops the file part: PCS.csv in their folder,
    // where a single pick gives high2_PCS.csv.
    EXPECT_EQ(d->ui->textEdit->text(), Q(dir.file("PCS.csv")));

    ModalResponder one;
    one.push(ModalResponder::chooseFile(Q(dir.file("high2.las"))));
    auto single = Launched(project);
    single->on_AddBtn_clicked();
    EXPECT_EQ(single->ui->textEdit->text(), Q(dir.file("high2_PCS.csv")));
}

// Cancels the progress window of a run as soon as it shows.
class CancelProgress {
public:
    // Polls with a zero interval timer, which fires whenever the event loop is idle. It therefore
    // works only while the run processes events, and it must be created before the run starts.
    CancelProgress()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // topLevelWidgets() also returns hidden windows, so visibility is tested to avoid
            // cancelling a progress window that is not showing yet.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<CProcessDlg*>(w); p && p->isVisible()) {
                    p->cancel();
                    // Stops after the first hit, so that the same window is not cancelled again on
                    // the next tick.
                    timer_.stop();
                }
        });
        timer_.start();
    }

private:
    // The lambda captures this, which is sound because the timer dies with the object and its
    // connection goes with it.
    QTimer timer_;
};

TEST_F(PointCloudSegmentTool, FailuresAreReportedAndNothingOffered)
{
    const std::string notLas = dir.file("broken.las");
    std::ofstream(notLas) << "not a LAS file";
    fs::create_directories(dir.path() / "locked");
    // Three points between 0 and 0.1 m high: a readable file in which no tree can be found.
    const std::vector<OmbrioIO::PointCloud> ground = {ombrio_test::LasPoint(500000, 5200000, 0, 2),
                                                      ombrio_test::LasPoint(500010, 5200010, 0, 2),
                                                      ombrio_test::LasPoint(500000, 5200010, 0.1, 1)};
    ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("flat.las"), ground, ombrio_test::LasLayout().Scale(0.01)));
    // A message ending in ": " is compared as a prefix only, since the text that follows comes
    // from the system. The case names matter too: the words "created" and "cancelled" switch on
    // special handling in the loop.
    struct Case {
        const char* name;
        std::string input, output;
        QString message;
    } cases[] = {
        {"the extents cannot be read", notLas, dir.file("broken_PCS.csv"), "Get All Las Files's Extent Error!"},
        {"cancelled while segmenting", dir.file("plot1.las"), dir.file("plot1_PCS.csv"),
         "Point Cloud Segmentation Failed!"},
        {"the table cannot be created", dir.file("plot1.las"), dir.file("locked/plot1_PCS.csv"),
         "Point Cloud Segmentation Failed!\nThe folder " + QDir::toNativeSeparators(Q(dir.file("locked"))) +
             " cannot be written: "}, // then the system's reason
        {"no tree: an empty product", dir.file("flat.las"), dir.file("flat_PCS.csv"),
         "Point Cloud Segmentation Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Launched(QStringList{Q(c.input)});
        d->ui->comboBox->setCurrentIndex(0);
        // Replaces the default name the pick has just filled in, so the order of these two lines
        // matters.
        d->ui->textEdit->setText(Q(c.output));
        // Made anew for each case and released at the end of the iteration, although only one case
        // writes into the folder.
        ombrio_test::ReadOnlyFolder locked(dir.file("locked"));
        if (std::string(c.name).find("created") != std::string::npos && !locked.locked()) {
            // Records a failure and moves on, so the remaining cases still run where the folder
            // stays writable.
            ADD_FAILURE() << "the folder cannot be made read-only here";
            continue;
        }
        // Declared outside the condition so that it lives through on_Ok_clicked. It stays null in
        // the other cases, whose progress windows must not be cancelled.
        std::unique_ptr<CancelProgress> cancel;
        if (std::string(c.name).find("cancelled") != std::string::npos) cancel = std::make_unique<CancelProgress>();
        ModalResponder r;
        d->on_Ok_clicked();
        ASSERT_EQ(r.seen.size(), 1) << Texts(r).join("; ").toStdString();
        EXPECT_EQ(r.seen[0].title, "Point Cloud Segmentation");
        if (c.message.endsWith(": ")) {
            EXPECT_TRUE(r.seen[0].text.startsWith(c.message)) << r.seen[0].text.toStdString();
            // The text must be longer than the prefix, so a message without the system's reason
            // fails.
            EXPECT_GT(r.seen[0].text.size(), c.message.size());
        } else {
            EXPECT_EQ(r.seen[0].text, c.message);
        }
        EXPECT_EQ(d->result(), 0);
        EXPECT_TRUE(d->resultFiles.isEmpty());
        // The dialog may start a table before it fails, so the output is checked on disk as well
        // as through resultFiles.
        EXPECT_FALSE(fs::exists(c.output)) << "a failed run leaves no table";
    }
}

} // namespace
