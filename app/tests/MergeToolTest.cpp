// The merge dialog from its menu entry on generated LAS files: output naming and checks, the
// merged records (other scales re-encoded), the status codes, and inputs without points.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTextEdit>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "Merge.h"
#include "ProjectFixture.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

// Makes n points on a slanted line, for example x from 1000 to 1001.48 for n = 5. The other fields
// change from point to point, so swapped or lost records show, and gps0 gives each input its own
// time range. The steps are multiples of 0.01, which suits the scale the merge test uses.
std::vector<PointCloud> Row(double x0, double y0, int n, double gps0)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < n; ++i) {
        PointCloud p = ombrio_test::LasPoint(x0 + 0.37 * i, y0 + 0.11 * i, 100 + 0.5 * i, uint8_t(1 + i % 3),
                                             uint16_t(1 + i % 2), 2);
        p.gpsTime = gps0 + i;
        p.intensity = uint16_t(10 * i);
        pts.push_back(p);
    }
    return pts;
}

// Adds nothing to the fixture and only gives the suite its name. The window, the temporary folder
// and the helpers such as Make and Path come from ProjectFixture.
class MergeTool : public ombrio_test::ProjectFixture {
protected:
};

// Runs the dialog once for each row of the table, all in the same project. Every successful row
// adds its output to the end of the LAS list, so picks 0 and 1 go on meaning a.las and b.las.
TEST_F(MergeTool, OutputNamesAndChecks)
{
    const std::string a = Make("a.las", Row(1000, 2000, 5, 0));
    Make("sub/b.las", Row(1010, 2000, 5, 100));
    // Only "out" is created; "nowhere" has to stay missing for its row.
    fs::create_directories(dir.file("out"));
    const QString ask = "Do you want to add results into the project?";
    const QString invalid = "Output Path is invalid! Please reset!";
    struct Case {
        const char* name;
        std::vector<int> picks;
        QString typed; // null: the default the picks left
        QString message;
        QString fieldAfter;
    } cases[] = {
        {"named after the input added last", {0, 1}, {}, ask, Path("sub/b_Merge.las")},
        {"a folder with a slash is named after the first input", {0, 1}, Path("out") + "/", ask,
         Path("out/a_Merge.las")},
        {"the extension is replaced, the dots before it stay", {1, 0}, Path("out/merged.final.las"), ask, Path("out/merged.final.las")},
        {"an existing folder without a slash is a file in its parent", {0}, Path("out"), ask, Path("out.las")},
        {"a single input is copied", {0}, Path("out/single.las"), ask, Path("out/single.las")},
        {"no input", {}, Path("out/x.las"), "Please add LAS File!", Path("out/x.las")},
        {"no output", {0}, "", "Output Path is empty! Please set!", ""},
        {"a missing folder", {0}, Path("nowhere/x.las"), "Please reset the output file!", ""},
        {"a relative path", {0}, "x.las", invalid, ""},
        {"a forbidden character", {0}, Path("out/a*b.las"), invalid, ""},
        {"the output is an input", {0, 1}, Q(a), invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        for (int i : c.picks) driver.Pick("comboBox", i);
        // A null text leaves the name proposed by the picks, whereas "" is empty but not null and
        // really clears the field, as the row without an output needs.
        if (!c.typed.isNull()) driver.Set("textEdit", c.typed);
        QString after;
        driver.Capture("textEdit", &after);
        const int before = window.LasList.size();
        // The steps are queued first, and RunFromMenu then opens the dialog and plays them.
        driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(driver.Titles(), QStringList{"LasMerge"});
        // Shows what the dialog made of the name: "out" comes back as "out.las". A refused output
        // empties the field, but a missing input leaves it alone, since the name was not at fault.
        EXPECT_EQ(after, c.fieldAfter);
        if (c.message == ask) {
            EXPECT_TRUE(fs::exists(after.toStdString()));
            EXPECT_EQ(window.LasList.size(), before + 1);
            EXPECT_EQ(window.LasList.last(), after);
        } else {
            EXPECT_EQ(driver.Sightings("Merge"), 2) << "the dialog stays open";
            EXPECT_EQ(window.LasList.size(), before);
        }
    }
    EXPECT_EQ(ReadAllPoints(dir.file("out/single.las")).size(), 5u);
    // The last row named a.las as the output, so a merge that had started anyway would have
    // overwritten it.
    EXPECT_EQ(ReadAllPoints(a).size(), 5u) << "the input is untouched";
}

// Inputs of other scales and offsets are written under the first input's; a file added twice
// is merged twice; the header states what was written.
TEST_F(MergeTool, JoinsTheInputsInListOrder)
{
    // The second file has another offset: its points are re-encoded.
    const auto first = Row(1000, 2000, 40, 0), fine = Row(1003.1, 2001.9, 30, 1000);
    // The first input sets the scale and offset of the result; the second one differs so that its
    // coordinates have to be encoded again.
    Make("coarse.las", first);
    Make("fine.las", fine, ombrio_test::LasLayout().Scale(0.01).Offset(1000, 2000, 100));
    ToolDialogDriver driver;
    // Adding the first file again at the end gives 40 + 30 + 40 = 110 records in exactly this
    // order.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Pick("comboBox", 0).Set("textEdit", Q(dir.file("all.las")));
    driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    ASSERT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});

    std::vector<PointCloud> expected = first;
    expected.insert(expected.end(), fine.begin(), fine.end());
    expected.insert(expected.end(), first.begin(), first.end());
    const auto merged = ReadAllPoints(dir.file("all.las"));
    ASSERT_EQ(merged.size(), expected.size());
    double minX = 1e300, maxX = -1e300, minZ = 1e300, maxZ = -1e300;
    for (size_t i = 0; i < merged.size(); ++i) {
        const PointCloud &m = merged[i], &e = expected[i];
        // Rounding to a scale of 0.01 moves a coordinate by at most half a step, 0.005. The 1e-9
        // covers floating-point noise.
        ASSERT_LE(std::abs(m.x - e.x), 0.005 + 1e-9) << i;
        ASSERT_LE(std::abs(m.y - e.y), 0.005 + 1e-9) << i;
        ASSERT_LE(std::abs(m.z - e.z), 0.005 + 1e-9) << i;
        // The fields below are not scaled, so they must come through unchanged.
        ASSERT_EQ(m.gpsTime, e.gpsTime) << i;
        ASSERT_EQ(m.intensity, e.intensity) << i;
        ASSERT_EQ(m.classification, e.classification) << i;
        ASSERT_EQ(m.returnNumber, e.returnNumber) << i;
        minX = std::min(minX, m.x), maxX = std::max(maxX, m.x);
        minZ = std::min(minZ, m.z), maxZ = std::max(maxZ, m.z);
    }
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(dir.file("all.las")));
    EXPECT_EQ(las.header.pointRecordsCount, expected.size());
    EXPECT_DOUBLE_EQ(las.header.scaleX, 0.01);
    // The bounds are compared with the points read back, not with the originals, because the
    // header has to describe the rounded coordinates actually in the file.
    EXPECT_NEAR(las.header.minX, minX, 1e-9);
    EXPECT_NEAR(las.header.maxX, maxX, 1e-9);
    EXPECT_NEAR(las.header.maxZ, maxZ, 1e-9);
    EXPECT_NEAR(las.header.minZ, minZ, 1e-9);
}

TEST_F(MergeTool, StatusesReadInDouble)
{
    struct Case {
        float status;
        ToolDialog::Outcome::Kind kind;
        QString message;
    } cases[] = {
        {1.f, ToolDialog::Outcome::Failed, "Open LAS file failed!"},
        {3.f, ToolDialog::Outcome::Failed, "Open LAS file failed!"},
        {0.1f, ToolDialog::Outcome::Failed, "Create the merge file failed!"},
        {0.4f, ToolDialog::Outcome::Cancelled, ""},
        {0.9f, ToolDialog::Outcome::Success, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A cancelled run and a successful one both have an empty message, so the kind is what
        // tells them apart.
        const ToolDialog::Outcome o = Merge::MergeOutcome(c.status);
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.message, c.message);
    }
}

TEST_F(MergeTool, AnUnreadableSecondInputLeavesNoOutput)
{
    Make("one.las", Row(1000, 2000, 7, 0));
    const std::string two = Make("two.las", Row(1000, 2000, 7, 0));
    Make("three.las", Row(1000, 2000, 7, 0));
    // The file is spoiled only after Make has put it in the project as a good LAS file, so the
    // failure comes up in the tool and not while adding it.
    std::ofstream(two, std::ios::trunc) << "no longer a LAS file";
    ToolDialogDriver driver;
    // The bad file is the middle one: a merge that wrote as it read would already have put out the
    // 7 points of the first input.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Pick("comboBox", 2).Set("textEdit", Q(dir.file("m.las")));
    driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    EXPECT_EQ(driver.Messages(), QStringList{"Open LAS file failed!"});
    EXPECT_EQ(driver.Sightings("Merge"), 2);
    // Read by the checks and again by the merge: one line in the Output log.
    EXPECT_EQ(window.OutputLog()->toPlainText().split('\n').filter("Refused "),
              QStringList{"Refused " + Q(two) + ": the file signature is not LASF"});
    EXPECT_FALSE(fs::exists(dir.file("m.las"))) << "no partial merge";
    EXPECT_EQ(window.LasList.size(), 3);
}

TEST_F(MergeTool, AnOutputThatCannotBeCreatedIsReported)
{
    Make("one.las", Row(1000, 2000, 7, 0));
    fs::create_directories(dir.file("locked"));
    ombrio_test::ReadOnlyFolder lock(dir.file("locked"));
    // Some accounts, such as root, can write despite the folder's permissions. There the failure
    // cannot be staged, so the test is skipped.
    if (!lock.locked()) GTEST_SKIP() << "the folder cannot be made read-only here";
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Set("textEdit", Q(dir.file("locked/m.las")));
    driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
    // This is the message that status 0.1f maps to in the test of the status codes.
    EXPECT_EQ(driver.Messages(), QStringList{"Create the merge file failed!"});
    EXPECT_EQ(window.LasList.size(), 1);
}

// Inputs without points write nothing: the tool says so and offers nothing, not even a file of
// that name left by an earlier run.
TEST_F(MergeTool, InputsWithoutPointsListNothing)
{
    Make("e1.las", {});
    Make("e2.las", {});
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "an earlier file of that name" : "no file of that name");
        const std::string out = dir.file(stale ? "stale.las" : "fresh.las");
        // The leftover is not a LAS file, but it does exist, so a tool that only looked for the
        // output's presence would take it for a result.
        if (stale) std::ofstream(out) << "earlier";
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("comboBox", 1).Set("textEdit", Q(out));
        driver.Press("OK").RunFromMenu(window.ui->actionLAS_Merge);
        // Only the last message is fixed here; the next check makes sure the offer to add a result
        // did not come before it.
        EXPECT_EQ(driver.Messages().last(), "no points to write");
        EXPECT_FALSE(driver.Messages().contains("Do you want to add results into the project?"));
        EXPECT_EQ(driver.Sightings("Merge"), 2) << "the dialog stays open";
        // Works for both rounds: no file is created where none was, and the earlier one is not
        // removed.
        EXPECT_EQ(fs::exists(out), stale);
        EXPECT_EQ(window.LasList.size(), 2) << "nothing added";
    }
}

} // namespace
