// The ground filter dialog from its menu entry on generated terrain: the fields' checks, a run
// that classes ground and keeps everything else, and a filter failure in the second input.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "LasFilter.h"
#include "MainWindow.h"
#include "ParallelParts.h"
#include "ProjectFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::FileBytes;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::Q;

// Sloping ground every metre with a few 15 m crowns above it (the first echo of their pulse,
// the ground its last); every field set.
std::vector<PointCloud> Terrain(double size)
{
    std::vector<PointCloud> pts;
    // Crowns stand where both coordinates end in 5, so size 60 gives 3600 ground points and 36
    // crowns, size 12 gives 144 and 1, and size 5 gives 25 and none. Tests below rely on these
    // counts.
    for (double x = 0; x < size; x += 1)
        for (double y = 0; y < size; y += 1) {
            PointCloud p = ombrio_test::LasPoint(500000 + x, 6000000 + y, 200 + 0.05 * x + 0.02 * y, 1, 2, 2);
            p.intensity = static_cast<uint16_t>(x + y);
            // Different for each pulse as long as size stays below 1000; a crown shares the time
            // of the ground point under it.
            p.gpsTime = x * 1000 + y;
            p.pointSourceId = 7;
            p.scanAngleRank = -3;
            p.userData = 9;
            pts.push_back(p);
            if (std::fmod(x, 10) == 5 && std::fmod(y, 10) == 5) {
                PointCloud crown = p;
                crown.z += 15;
                crown.returnNumber = 1;
                pts.push_back(crown);
            }
        }
    return pts;
}

class LasFilterTool : public ombrio_test::ProjectFixture {};

TEST_F(LasFilterTool, FieldChecksRestoreTheDefaults)
{
    Make("plot.las", Terrain(20));
    // after is the field's text once the dialog has closed: a bad number is replaced by the
    // default, while an empty field is reported and stays empty.
    struct Case {
        const char* field;
        const char* text;
        QString message;
        const char* after;
    } cases[] = {
        {"lineEdit_4", "", "GridSize is empty! Please set!", ""},
        {"lineEdit_4", "0", "GridSize is invalid!\nIt must be greater than 0.\nRestore to default value.", "20.0"},
        {"lineEdit_5", "0.0", "TinAngle is invalid!\nIt must be greater than 0.\nRestore to default value.", "12.0"},
        {"lineEdit_6", ".", "TinDistance is invalid!\nIt must be greater than 0.\nRestore to default value.", "1.0"},
        {"lineEdit_6", "", "TinDistance is empty! Please set!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + std::string(" ") + c.text);
        ToolDialogDriver driver;
        QString after;
        driver.Pick("comboBox", 0).Set(c.field, c.text).Do([&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(c.field);
            // The text is fetched when the dialog finishes, while the field still exists; after
            // RunFromMenu returns, the dialog may be gone.
            QObject::connect(d, &QDialog::finished, [edit, &after] { after = edit->text(); });
        });
        driver.RunFromMenu(window.ui->actionFilter);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(driver.Titles(), QStringList{"Filtering"});
        EXPECT_EQ(after, c.after);
    }
    ToolDialogDriver none;
    none.RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(none.Messages(), QStringList{"Please add LAS File!"});
}

TEST_F(LasFilterTool, ClassesGroundAndKeepsEveryOtherField)
{
    const std::string path = Make("plot.las", Terrain(60));
    // Read before the run, because the filter rewrites the input in place and the original values
    // would be lost.
    const auto pts = ReadAllPoints(path);
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Set("lineEdit_4", "10");
    driver.RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(window.LasList.count(Q(path)), 1) << "the rewritten input, handed back, is in the project once";
    EXPECT_FALSE(fs::exists(dir.file("FILTER.las")));

    const auto back = ReadAllPoints(path);
    ASSERT_EQ(back.size(), pts.size());
    size_t groundRight = 0, crownsGround = 0, ground = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointCloud &a = pts[i], &b = back[i];
        // Compares point by point at the same index, so it checks the order as well.
        // Classification is the one field left out, as the filter is meant to change it.
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.intensity == b.intensity && a.gpsTime == b.gpsTime &&
                    a.returnNumber == b.returnNumber && a.numberOfReturns == b.numberOfReturns &&
                    a.pointSourceId == b.pointSourceId && a.scanAngleRank == b.scanAngleRank && a.userData == b.userData)
            << "point " << i;
        const bool isGround = b.classification == 2;
        ground += isGround;
        // The return number tells what a point truly is: 2 for the ground and 1 for a crown.
        if (a.returnNumber == 2 && isGround) ++groundRight;
        if (a.returnNumber == 1 && isGround) ++crownsGround;
    }
    EXPECT_EQ(crownsGround, 0u);
    // Leaves room for up to 299 ground points that the filter misses, while no crown at all may
    // pass as ground.
    EXPECT_GT(groundRight, 3300u) << "of 3600 ground points";
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, pts.size());
}

TEST_F(LasFilterTool, AFilterFailureInTheSecondInputKeepsItAndTheFirstRewritten)
{
    // The first input is too small to filter; a tiny GridSize makes the filter refuse the second.
    const std::string small = Make("small.las", Terrain(5));
    const std::string large = Make("large.las", Terrain(40));
    const std::string largeBefore = FileBytes(large);
    const std::string smallBefore = FileBytes(small);
    ToolDialogDriver driver;
    // The files are filtered in list order, small before large, so the failure strikes after the
    // first one has been rewritten.
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Set("lineEdit_4", "0.0001");
    driver.RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Filter failed!+\n+There is a error!"});
    EXPECT_EQ(FileBytes(large), largeBefore);
    EXPECT_NE(FileBytes(small), smallBefore) << "the first input was rewritten";
    // Rewritten but complete: all 25 points are still there.
    EXPECT_EQ(ReadAllPoints(small).size(), Terrain(5).size());
    EXPECT_FALSE(fs::exists(dir.file("FILTER.las")));
    EXPECT_EQ(window.LasList.size(), 2) << "nothing added";
}

TEST_F(LasFilterTool, ClassificationFlagsOfFormatSixAreKept)
{
    // A format 6 file with one point marked synthetic and on scanner channel 2.
    const std::string flagged = dir.file("flagged.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(flagged, Terrain(12), ombrio_test::LasLayout().Version(4).Format(6)));
    uint64_t at = 0;
    {
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(flagged));
        // Start of the fourth record. It is kept outside the block because the same byte is looked
        // up again after the run.
        at = las.header.dataOffset + 3 * las.header.dataRecordLength;
        std::fstream f(flagged, std::ios::in | std::ios::out | std::ios::binary);
        // In point format 6 byte 15 holds the classification flags in its low four bits and the
        // scanner channel in the next two, so 0x21 is synthetic (1) plus channel 2 (2 << 4). The
        // block closes the file before the filter opens it.
        f.seekp(static_cast<std::streamoff>(at + 15));
        f.put(0x21);
    }
    window.AddFiles({Q(flagged)});
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    // The offset still fits because a small file keeps its point order and record length when
    // rewritten.
    EXPECT_EQ(FileBytes(flagged).at(at + 15), 0x21);
}

TEST_F(LasFilterTool, RecordsNoReadGivesAreRefusedBeforeAnyInputIsTouched)
{
    const std::string plain = Make("plain.las", Terrain(12));
    // One record with a scan angle of 100 degrees: reads skip it, so a rewrite would drop it.
    const std::string odd = dir.file("odd.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(odd, Terrain(12)));
    {
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(odd));
        std::fstream f(odd, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 16 of the sixth record is the scan angle rank in the older point formats, whose
        // range ends at 90 degrees.
        f.seekp(static_cast<std::streamoff>(las.header.dataOffset + 5 * las.header.dataRecordLength + 16));
        f.put(100);
    }
    window.AddFiles({Q(odd)});
    const std::string before = FileBytes(plain), oddBefore = FileBytes(odd);
    // Both tools rewrite their inputs, so both must refuse. The plain file is picked first: were
    // files checked one by one during the run, it would already have been changed.
    for (QAction* tool : {window.ui->actionFilter, window.ui->actionExcluding_the_error_point}) {
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("comboBox", 1).RunFromMenu(tool);
        // 145 is the 144 ground points of a 12 m plot plus its one crown.
        EXPECT_EQ(driver.Messages(), QStringList{"These files cannot be rewritten without losing data:\n" + Q(odd) +
                                                 ": 1 of its 145 point records cannot be read as valid points"});
        EXPECT_EQ(FileBytes(plain), before);
        EXPECT_EQ(FileBytes(odd), oddBefore);
    }
}

} // namespace

namespace {

// Below two million points a file is filtered whole and keeps its order; from two million it is
// filtered square by square, and the points on the squares' shared lines are written once.
TEST_F(LasFilterTool, TwoMillionPointsSwitchToSquares)
{
    std::vector<PointCloud> pts;
    pts.reserve(2000000);
    for (int i = 0; i < 2000; ++i)
        for (int j = 0; j < 1000; ++j) {
            PointCloud p = ombrio_test::LasPoint(0.25 * i, 0.5 * j, 100 + 0.01 * ((i * 7 + j * 3) % 11));
            // Numbers the points from 0 to 1999999 without gaps, which lets the last check use the
            // time as an index.
            p.gpsTime = i * 1000 + j;
            pts.push_back(p);
        }
    const std::string tiled = Make("tiled.las", pts);
    const std::string alone = Make("alone.las", pts);
    // One point fewer, 1999999, puts this file just below the switch to squares.
    pts.pop_back();
    const std::string whole = Make("whole.las", pts);
    pts.clear();
    pts.shrink_to_fit();

    ToolDialogDriver driver;
    // Runs the tiled and the whole file; the one at index 1 has the same points as the tiled file
    // and waits for the run with a single thread.
    driver.Pick("comboBox", 0).Pick("comboBox", 2).RunFromMenu(window.ui->actionFilter);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    // Squares are filtered several at once; one at a time, the file comes out byte for byte the same.
    parallel_parts::threadLimit = 1;
    ToolDialogDriver oneAtATime;
    oneAtATime.Pick("comboBox", 1).RunFromMenu(window.ui->actionFilter);
    // The limit is a global that outlives this test, so it is set back for whatever runs next in
    // the process.
    parallel_parts::threadLimit = 0;
    EXPECT_EQ(oneAtATime.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_EQ(FileBytes(alone), FileBytes(tiled));

    const auto w = ReadAllPoints(whole);
    ASSERT_EQ(w.size(), 1999999u);
    // The times 0 and 1 are the first two points generated, so the order of the input has
    // survived.
    EXPECT_EQ(w[0].gpsTime, 0) << "filtered whole, in file order";
    EXPECT_EQ(w[1].gpsTime, 1);

    const auto t = ReadAllPoints(tiled);
    ASSERT_EQ(t.size(), 2000000u);
    // x runs to 499.75 and y to 499.5, so the squares meet near the middle. The first point
    // written lies left of and above their shared lines, unlike the input, which starts at the
    // bottom left.
    EXPECT_LT(t[0].x, 250);
    EXPECT_GT(t[0].y, 249.5) << "the top-left square is written first";
    std::vector<char> seen(2000000, 0);
    for (const PointCloud& p : t) ++seen[static_cast<size_t>(p.gpsTime)];
    // With exactly two million points read, a count of two million ones leaves no room for a lost
    // point or a doubled one.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2000000) << "every point once, those on x = 250 and y = 249.5 too";
}

} // namespace

