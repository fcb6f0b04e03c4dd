// The circle and rectangle clips from their menu entries on generated files: the region
// editors and the region file reader, the default output names, the checks before a run, and
// runs compared with a brute-force test of every point; the region run itself read in
// sub-boxes and cancelled.
#include <gtest/gtest.h>


#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "CProcessDlg.h"
#include "ClipByCircleDlg.h"
#include "ClipByPolygon.h"
#include "ClipByRectangleDlg.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "MainWindow.h"
#include "ProjectFixture.h"
#include "ReadOnlyFolder.h"
#include "RecordingProgress.h"
#include "RegionClip.h"
#include "PolygonCutRule.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ReadAllPoints;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

using Key = std::tuple<double, double, double, double>;
Key KeyOf(const PointCloud& p) { return {p.x, p.y, p.z, p.gpsTime}; }

// Points every metre over [x0, x0 + size] x [y0, y0 + size] (edges included), with returns
// 0 to 6 and a GPS time that names the point.
std::vector<PointCloud> Grid(double x0, double y0, int size, double z0)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i <= size; ++i)
        for (int j = 0; j <= size; ++j) {
            PointCloud p = ombrio_test::LasPoint(x0 + i, y0 + j, z0 + 0.01 * i + 0.02 * j, 1,
                                                 static_cast<uint16_t>((i + j) % 7), 6);
            p.gpsTime = z0 * 1e6 + i * 1000 + j;
            p.intensity = static_cast<uint16_t>(i * 3 + j);
            pts.push_back(p);
        }
    return pts;
}

// The points of the files, file by file in file order, that lie in the region: what one
// region of a run writes.
std::vector<PointCloud> BruteForce(const std::vector<std::vector<PointCloud>>& files, const ClipRegion& r)
{
    std::vector<PointCloud> out;
    if (r.SelectsNothing()) return out;
    for (const auto& f : files) {
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (const PointCloud& p : f) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        if (!(r.minX < maxX && r.minY < maxY && r.maxX > minX && r.maxY > minY)) continue;
        for (const PointCloud& p : f) {
            const bool in = r.kind == ClipRegion::Circle ? std::hypot(p.x - r.cx, p.y - r.cy) <= r.r
                                                         : p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
            if (in) out.push_back(p);
        }
    }
    return out;
}

void ExpectHeaderMatches(const std::string& path, const std::vector<PointCloud>& pts)
{
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, pts.size());
    std::array<uint32_t, 5> byReturn{};
    double minX = 1e300, maxX = -1e300;
    for (const PointCloud& p : pts) {
        if (p.returnNumber >= 1 && p.returnNumber <= 5) ++byReturn[p.returnNumber - 1];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    }
    EXPECT_EQ(las.header.pointRecordsByReturn, byReturn);
    EXPECT_DOUBLE_EQ(las.header.minX, minX);
    EXPECT_DOUBLE_EQ(las.header.maxX, maxX);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class ClipTools : public ombrio_test::ProjectFixture {
protected:
    // Two files over [0, 100] and [90, 190] in x, 10 m apart in z.
    void MakePair()
    {
        a = Grid(500000, 4000000, 100, 100);
        b = Grid(500090, 4000000, 100, 110);
        pathA = Make("a.las", a);
        pathB = Make("b.las", b);
        // As stored: the brute force sees the coordinates the files hold.
        a = ReadAllPoints(pathA);
        b = ReadAllPoints(pathB);
    }
    static ToolDialogDriver::Step Typed(std::vector<std::pair<const char*, QString>> fields)
    {
        return [fields](QDialog* d) {
            for (const auto& f : fields) d->findChild<QLineEdit*>(f.first)->setText(f.second);
            d->findChild<QAbstractButton*>("AddXYRBtn")->click();
        };
    }
    static ToolDialogDriver::Step FromFile(const std::string& path)
    {
        return [path](QDialog* d) { static_cast<RegionClipDialog*>(d)->ReadRegionFile(Q(path)); };
    }

    std::vector<PointCloud> a, b;
    std::string pathA, pathB;
};

TEST_F(ClipTools, RegionEditorsAndFileReader)
{
    // Typed rows: an empty field adds nothing silently; a refused row keeps the edits.
    {
        ClipByCircleDlg circle;
        auto* x = circle.findChild<QLineEdit*>("lineEdit");
        auto* y = circle.findChild<QLineEdit*>("lineEdit_2");
        auto* r = circle.findChild<QLineEdit*>("lineEdit_3");
        auto* list = circle.findChild<QListWidget*>("listWidget_2");
        auto* add = circle.findChild<QAbstractButton*>("AddXYRBtn");
        x->setText("-12.5"), y->setText("7"), add->click();
        EXPECT_EQ(list->count(), 0);
        r->setText("3"), add->click();
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "-12.5,7,3");
        EXPECT_EQ(circle.RegionList, (std::vector<double>{-12.5, 7, 3}));
        EXPECT_TRUE(x->text().isEmpty() && y->text().isEmpty() && r->text().isEmpty());
        EXPECT_TRUE(x->validator()->inherits("QDoubleValidator"));
        int pos = 0;
        QString negative = "-3.5";
        EXPECT_EQ(x->validator()->validate(negative, pos), QValidator::Acceptable) << "no bottom bound";

        ombrio_test::ModalResponder responder;
        x->setText("1"), y->setText("2"), r->setText("0"), add->click();
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(r->text(), "0");
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].text, "Please reset the Raduis value(Raduis>0)!");
        EXPECT_EQ(responder.seen[0].title, "Clip by Circle");
    }
    {
        ClipByRectangleDlg rect;
        auto set = [&](const char* top, const char* bottom, const char* left, const char* right) {
            rect.findChild<QLineEdit*>("Top")->setText(top);
            rect.findChild<QLineEdit*>("Bottom")->setText(bottom);
            rect.findChild<QLineEdit*>("Left")->setText(left);
            rect.findChild<QLineEdit*>("Right")->setText(right);
            rect.findChild<QAbstractButton*>("AddXYRBtn")->click();
        };
        ombrio_test::ModalResponder responder;
        set("5", "5", "0", "10");  // top equal to bottom
        set("10", "0", "3", "-1"); // right left of left
        set("100", "0", "-50", "50");
        auto* list = rect.findChild<QListWidget*>("listWidget_2");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "100,0,-50,50");
        EXPECT_EQ(rect.RegionList, (std::vector<double>{100, 0, -50, 50}));
        ASSERT_EQ(responder.seen.size(), 2);
        EXPECT_EQ(responder.seen[0].text, "The input range error!");
        EXPECT_EQ(responder.seen[1].text, "The input range error!");
    }

    // The file reader: rows as read, values in order, and the first bad line stops it.
    struct Case {
        bool circle;
        const char* text;
        QStringList rows;
        std::vector<double> values;
        bool formatError;
    } cases[] = {
        {true, "1,2,3\n4,5,6\n7,8,9\n\n10,11,12\n", {"1,2,3", "4,5,6", "7,8,9"}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {true, "5,7,\n", {"5,7,"}, {5, 7, 0}, false},
        {true, "1,2,-4\r\nx,2,3", {"1,2,-4", "x,2,3"}, {1, 2, -4, 0, 2, 3}, false},
        {true, "1,2,3,4\n", {}, {}, true},
        {true, "1,2\n", {}, {}, true},
        {false, "100,0,0,50\n", {"100,0,0,50"}, {100, 0, 0, 50}, false},
        {false, "10,20,0,50\n1,2,3\n", {"10,20,0,50"}, {10, 20, 0, 50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = dir.file("regions.txt");
        WriteText(file, c.text);
        std::unique_ptr<RegionClipDialog> d;
        if (c.circle)
            d.reset(new ClipByCircleDlg);
        else
            d.reset(new ClipByRectangleDlg);
        ombrio_test::ModalResponder responder;
        EXPECT_EQ(d->ReadRegionFile(Q(file)), !c.formatError);
        auto* list = d->findChild<QListWidget*>("listWidget_2");
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(d->RegionList, c.values);
        ASSERT_EQ(responder.seen.size(), c.formatError ? 1 : 0);
        if (c.formatError) {
            EXPECT_EQ(responder.seen[0].text, "File format error!");
        }
    }
    ClipByCircleDlg missing;
    EXPECT_TRUE(missing.ReadRegionFile(Q(dir.file("none.txt"))));
    EXPECT_TRUE(missing.RegionList.empty());
}

TEST_F(ClipTools, DeletingRowsOneAndTwoOfFourKeepsValuesAligned)
{
    const std::string file = dir.file("four.txt");
    WriteText(file, "0,0,1\n10,10,2\n20,20,3\n30,30,4\n");
    ClipByCircleDlg d;
    ASSERT_TRUE(d.ReadRegionFile(Q(file)));
    auto* list = d.findChild<QListWidget*>("listWidget_2");
    list->item(1)->setSelected(true);
    list->item(2)->setSelected(true);
    d.findChild<QAbstractButton*>("DeleteXYRBtn")->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "0,0,1");
    EXPECT_EQ(list->item(1)->text(), "30,30,4");
    EXPECT_EQ(d.RegionList, (std::vector<double>{0, 0, 1, 30, 30, 4}));
    d.findChild<QAbstractButton*>("DeleteXYRBtn")->click(); // nothing selected now
    EXPECT_EQ(list->count(), 2);
}

TEST_F(ClipTools, DefaultOutputAfterTheFirstInputByComboAndTheLastByAdd)
{
    MakePair();
    for (const bool circle : {true, false}) {
        const QString suffix = circle ? "_ClipByCircle.las" : "_ClipByRectangle.las";
        QString byCombo, byAdd;
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("comboBox", 1).Do([&](QDialog* d) {
            byCombo = d->findChild<QLineEdit*>("textEdit")->text();
            d->findChild<QListWidget*>("listWidget")->clear();
            d->findChild<QAbstractButton*>("AddBtn")->click();
            byAdd = d->findChild<QLineEdit*>("textEdit")->text();
        });
        driver.ChooseFile(Q(pathB));
        driver.RunFromMenu(circle ? window.ui->actionClip_by_Circle : window.ui->actionClip_by_Rectangle);
        EXPECT_EQ(byCombo, Q(dir.file("a")) + suffix);
        EXPECT_EQ(byAdd, Q(dir.file("b")) + suffix);
    }
}

TEST_F(ClipTools, ChecksBeforeARun)
{
    MakePair();
    const std::string junk = dir.file("junk.las");
    WriteText(junk, "not a LAS file at all");
    const std::string bad = dir.file("bad.txt");
    WriteText(bad, "4000010,4000000,500000,500010\n4000000,4000010,500000,500010\n");
    const QString out = Q(dir.file("out.las"));
    auto circle = Typed({{"lineEdit", "500050"}, {"lineEdit_2", "4000050"}, {"lineEdit_3", "5"}});
    auto rect = Typed({{"Top", "4000060"}, {"Bottom", "4000040"}, {"Left", "500040"}, {"Right", "500060"}});
    auto addJunk = [&](QDialog* d) {
        // An input that is no LAS file, as the add button would list it.
        auto* combo = d->findChild<QComboBox*>("comboBox");
        combo->addItem(Q(junk));
        static_cast<PointToolFrame*>(d)->ProjectLasList << Q(junk);
        combo->setCurrentIndex(combo->count() - 1);
    };
    struct Case {
        const char* name;
        bool circle;
        std::vector<ToolDialogDriver::Step> steps;
        QString output;
        QString message;
    } cases[] = {
        {"no input", true, {circle}, out, "Please add LAS File!"},
        {"no circle", true, {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }}, out,
         "Please add Circle Center and Radius!"},
        {"no output", true, {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, circle}, "",
         "Output Path is empty! Please set!"},
        {"unreadable second input", true,
         {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, addJunk, circle}, out,
         "Open LAS file failed!"},
        {"relative output", true, {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, circle},
         "out.las", "Output Path is invalid! Please reset!"},
        {"no rectangle", false, {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }}, out,
         "Please add Rectangle Region!"},
        {"missing folder", false, {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, rect},
         Q(dir.file("nowhere/out.las")), "Please add output path!"},
        {"bottom above top in a file", false,
         {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, FromFile(bad)}, out,
         "The input range error!"},
        {"unreadable input", false,
         {[](QDialog* d) { d->findChild<QComboBox*>("comboBox")->setCurrentIndex(0); }, addJunk, rect}, out,
         "Open LAS file failed!"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        for (auto& s : c.steps) driver.Do(s);
        QString after = "unset";
        driver.Do([&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("textEdit");
            edit->setText(c.output);
            QObject::connect(d, &QDialog::finished, [edit, &after] { after = edit->text(); });
        });
        driver.RunFromMenu(c.circle ? window.ui->actionClip_by_Circle : window.ui->actionClip_by_Rectangle);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(driver.Titles(), QStringList{c.circle ? "Clip by Circle" : "Clip by Rectangle"});
        EXPECT_FALSE(fs::exists(dir.file("out.las"))) << "nothing written";
        if (c.message.startsWith("Output Path is invalid") || c.message == "Please add output path!") {
            EXPECT_EQ(after, "") << "the field is cleared";
        }
    }
}

TEST_F(ClipTools, AnOutputThatCannotBeWrittenIsAFailure)
{
    MakePair();
    fs::create_directory(dir.path() / "locked");
    ombrio_test::ReadOnlyFolder locked(dir.file("locked"));
    if (!locked.locked()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Do(Typed({{"lineEdit", "500050"}, {"lineEdit_2", "4000050"}, {"lineEdit_3", "5"}}));
    driver.Set("textEdit", Q(dir.file("locked/out.las")));
    driver.RunFromMenu(window.ui->actionClip_by_Circle);
    EXPECT_EQ(driver.Messages(), QStringList{"Write LAS file failed!"});
    EXPECT_TRUE(window.LasList.size() == 2) << "nothing added";
}

TEST_F(ClipTools, CircleRunWritesEachCircleInOrderAsABruteForceTestFindsIt)
{
    MakePair();
    // An empty first circle, two overlapping circles over the seam of the files, a circle
    // whose bounding square only touches a's extent, a circle from a file with radius 0 on a
    // point, one with a negative radius and one with an infinite radius.
    const std::string list = dir.file("plots.txt");
    WriteText(list, "499000,4000050,20\n500093,4000050,6.5\n500097,4000052,4\n499990,4000050,10\n500010,4000010,0\n"
                    "500010,4000010,-5\n500010,4000010,inf\n");
    const std::vector<ClipRegion> regions = {
        ClipRegion::MakeCircle(499000, 4000050, 20),   ClipRegion::MakeCircle(500093, 4000050, 6.5),
        ClipRegion::MakeCircle(500097, 4000052, 4),    ClipRegion::MakeCircle(499990, 4000050, 10),
        ClipRegion::MakeCircle(500010, 4000010, 0),    ClipRegion::MakeCircle(500010, 4000010, -5),
        ClipRegion::MakeCircle(500010, 4000010, INFINITY)};
    std::vector<PointCloud> expected;
    for (const ClipRegion& r : regions) {
        const auto part = BruteForce({a, b}, r);
        expected.insert(expected.end(), part.begin(), part.end());
    }

    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox", 1).Do(FromFile(list));
    driver.RunFromMenu(window.ui->actionClip_by_Circle);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("a_ClipByCircle.las");
    EXPECT_TRUE(window.LasList.contains(Q(out)));
    const auto got = ReadAllPoints(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(KeyOf(got[i]), KeyOf(expected[i])) << "point " << i;
    ExpectHeaderMatches(out, got);
    const std::string check = ombrio_test::LasCheck(out);
    ASSERT_FALSE(check.empty()) << "the LAS checker is missing";
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;
}

TEST_F(ClipTools, RectangleRunAndRectanglesWithoutPoints)
{
    MakePair();
    const std::vector<ClipRegion> regions = {ClipRegion::MakeBox(500085, 500095.5, 4000010, 4000030),
                                             ClipRegion::MakeBox(500090, 500100, 4000020, 4000025)};
    std::vector<PointCloud> expected;
    for (const ClipRegion& r : regions) {
        const auto part = BruteForce({a, b}, r);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    ToolDialogDriver driver;
    driver.Pick("comboBox", 1).Pick("comboBox", 0);
    driver.Do(Typed({{"Top", "4000030"}, {"Bottom", "4000010"}, {"Left", "500085"}, {"Right", "500095.5"}}));
    driver.Do(Typed({{"Top", "4000025"}, {"Bottom", "4000020"}, {"Left", "500090"}, {"Right", "500100"}}));
    driver.RunFromMenu(window.ui->actionClip_by_Rectangle);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("b_ClipByRectangle.las");
    const auto got = ReadAllPoints(out);
    // b is the first input: its points come first in each rectangle, and its header is the template.
    std::vector<PointCloud> ordered;
    for (const ClipRegion& r : regions) {
        const auto part = BruteForce({b, a}, r);
        ordered.insert(ordered.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), ordered.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(KeyOf(got[i]), KeyOf(ordered[i])) << "point " << i;
    ExpectHeaderMatches(out, got);

    // A rectangle from a file with equal edges passes the run's check and yields nothing.
    const std::string flat = dir.file("flat.txt");
    WriteText(flat, "4000050,4000050,500000,500100\n");
    ToolDialogDriver none;
    none.Pick("comboBox", 0).Do(FromFile(flat)).Do([&](QDialog* d) {
        d->findChild<QLineEdit*>("textEdit")->setText(Q(dir.file("none.las")));
    });
    none.RunFromMenu(window.ui->actionClip_by_Rectangle);
    EXPECT_EQ(none.Messages(), QStringList{"The input range no point!"});
    EXPECT_FALSE(fs::exists(dir.file("none.las")));
}

TEST_F(ClipTools, ALargeRegionIsReadInSubBoxesAndKeepsEveryPointOnce)
{
    const std::string in = Make("grid.las", Grid(0, 0, 100, 0), {}, false);
    const auto pts = ReadAllPoints(in);
    const std::vector<ClipRegion> regions = {ClipRegion::MakeBox(0, 100, 0, 100), ClipRegion::MakeCircle(50, 50, 37),
                                             ClipRegion::MakeBox(-20, 130, 10, 60)};
    for (const uint64_t limit : {uint64_t(RegionClip::kSubBoxPoints), uint64_t(2600), uint64_t(97)}) {
        SCOPED_TRACE(limit);
        const std::string out = dir.file("sub.las");
        RegionClip clip({in}, out);
        clip.subBoxPoints = limit;
        ombrio_test::RecordingProgress progress;
        ASSERT_EQ(clip.Run(regions, progress), RegionClip::Written);
        std::multiset<Key> expected, got;
        for (const ClipRegion& r : regions)
            for (const PointCloud& p : BruteForce({pts}, r)) expected.insert(KeyOf(p));
        const auto back = ReadAllPoints(out);
        for (const PointCloud& p : back) got.insert(KeyOf(p));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        ExpectHeaderMatches(out, back);
        EXPECT_NEAR(progress.Position, 1.0, 1e-3) << "the bar ends full";
    }
}

TEST_F(ClipTools, AnEmptyRegionStillAdvancesTheBar)
{
    const std::string in = Make("grid.las", Grid(0, 0, 20, 0), {}, false);
    RegionClip clip({in}, dir.file("out.las"));
    ombrio_test::RecordingProgress progress;
    std::vector<double> offsets;
    progress.onStep = [&](int) { offsets.push_back(progress.Position); };
    ASSERT_EQ(clip.Run({ClipRegion::MakeCircle(500, 500, 5), ClipRegion::MakeCircle(10, 10, 3)}, progress),
              RegionClip::Written);
    ASSERT_FALSE(offsets.empty());
    EXPECT_DOUBLE_EQ(offsets.front(), 0.5) << "the empty circle takes its half";
    for (double p : offsets) EXPECT_TRUE(std::isfinite(p));
    EXPECT_GE(progress.Position, 1.0);
    EXPECT_LT(progress.Position, 1.05);
}

TEST_F(ClipTools, ACancelInTheThirdRegionLeavesTheFirstTwoWithAMatchingHeader)
{
    const auto pts = Grid(0, 0, 50, 0);
    const std::string in = Make("grid.las", pts, {}, false);
    const std::vector<ClipRegion> regions = {ClipRegion::MakeCircle(10, 10, 3), ClipRegion::MakeCircle(30, 30, 4),
                                             ClipRegion::MakeCircle(40, 10, 5)};
    const size_t first = BruteForce({pts}, regions[0]).size(), second = BruteForce({pts}, regions[1]).size();
    const std::string out = dir.file("out.las");
    RegionClip clip({in}, out);
    ombrio_test::RecordingProgress progress;
    progress.cancelAt = static_cast<int>(first + 1 + second + 1 + 5);
    EXPECT_EQ(clip.Run(regions, progress), RegionClip::Cancelled);
    const auto back = ReadAllPoints(out);
    EXPECT_EQ(back.size(), first + second);
    ExpectHeaderMatches(out, back);
}


// A region read in sub-boxes is written whole or not at all: a cancel or a failed read after
// some of its sub-boxes leaves the output with the regions before it, header and records.
TEST_F(ClipTools, ARegionReadInSubBoxesIsKeptWholeOrNotAtAll)
{
    const auto pts = Grid(0, 0, 50, 0);
    const std::vector<ClipRegion> regions = {ClipRegion::MakeCircle(10, 10, 3), ClipRegion::MakeBox(0, 50, 0, 50)};
    const size_t first = BruteForce({pts}, regions[0]).size();
    ASSERT_GT(BruteForce({pts}, regions[1]).size(), 1000u);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "read failure");
        const std::string in = Make(cancel ? "grid.las" : "cut.las", pts, {}, false);
        const std::string out = dir.file("out.las");
        fs::remove(out);
        RegionClip clip({in}, out);
        clip.subBoxPoints = 97;
        ombrio_test::RecordingProgress progress;
        const int inside = static_cast<int>(first + 1 + 300); // a few sub-boxes into the box
        if (cancel)
            progress.cancelAt = inside;
        else
            progress.onStep = [&](int step) {
                if (step == inside) fs::resize_file(in, fs::file_size(in) - 1000);
            };
        EXPECT_EQ(clip.Run(regions, progress), cancel ? RegionClip::Cancelled : RegionClip::ReadFailed);
        const auto back = ReadAllPoints(out);
        EXPECT_EQ(back.size(), first);
        ExpectHeaderMatches(out, back);
    }
}


// --- Clip by polygon ---

using ombrio_test::Ring;

// Writes a shapefile with OGR: one feature per entry, each a list of rings (a polygon's first
// ring is its exterior), or for a multipolygon one part per ring.
void WriteShp(const std::string& path, OGRwkbGeometryType type, const std::vector<std::vector<Ring>>& features)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    const OGRwkbGeometryType layerType = type == wkbMultiPolygon ? wkbPolygon : type;
    OGRLayer* layer = ds->CreateLayer("clip", nullptr, layerType, nullptr);
    OGRFieldDefn field("NAME", OFTString);
    layer->CreateField(&field);
    for (const std::vector<Ring>& rings : features) {
        OGRFeature f(layer->GetLayerDefn());
        f.SetField("NAME", "stand");
        if (type == wkbPoint) {
            f.SetGeometryDirectly(new OGRPoint(rings[0][0].first, rings[0][0].second));
        } else if (type == wkbLineString) {
            auto* line = new OGRLineString;
            for (const auto& v : rings[0]) line->addPoint(v.first, v.second);
            f.SetGeometryDirectly(line);
        } else {
            auto ringOf = [](const Ring& r) {
                auto* ring = new OGRLinearRing;
                for (const auto& v : r) ring->addPoint(v.first, v.second);
                ring->closeRings();
                return ring;
            };
            if (type == wkbMultiPolygon) {
                auto* multi = new OGRMultiPolygon;
                for (const Ring& r : rings) {
                    OGRPolygon part;
                    part.addRingDirectly(ringOf(r));
                    multi->addGeometry(&part);
                }
                f.SetGeometryDirectly(multi);
            } else {
                auto* poly = new OGRPolygon;
                for (const Ring& r : rings) poly->addRingDirectly(ringOf(r));
                f.SetGeometryDirectly(poly);
            }
        }
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
    }
    GDALClose(ds);
}

// What the polygon clip writes: input by input, the points in file order that lie inside any
// shape (an outer ring, then its holes), each once.
std::vector<PointCloud> PolygonBruteForce(const std::vector<std::vector<PointCloud>>& files,
                                          const std::vector<std::vector<Ring>>& shapes)
{
    std::vector<PointCloud> out;
    for (const auto& f : files)
        for (const PointCloud& p : f)
            for (const std::vector<Ring>& shape : shapes)
                if (ombrio_test::PolygonCutKeeps(shape, p.x, p.y)) {
                    out.push_back(p);
                    break;
                }
    return out;
}

Ring Closed(Ring r)
{
    r.push_back(r.front());
    return r;
}

TEST_F(ClipTools, PolygonClipEqualsTheCrossingRuleOverEveryPoint)
{
    MakePair();
    const double x = 500000, y = 4000000;
    // Two overlapping polygons across the files' seam (their shared points written once), one
    // with a hole (its points left out), and edges on whole metres, so points lie on edges, on
    // horizontal edges, at vertex heights and on the box.
    const Ring tri = {{x + 80, y + 10}, {x + 110, y + 15.5}, {x + 95.5, y + 40}};
    const Ring square = {{x + 85, y + 12}, {x + 100, y + 12}, {x + 100, y + 30}, {x + 85, y + 30}};
    const Ring hole = {{x + 90, y + 20}, {x + 95, y + 20}, {x + 95, y + 25}, {x + 90, y + 25}};
    const Ring concave = {{x + 10, y + 10}, {x + 40, y + 10}, {x + 40, y + 40}, {x + 25, y + 20.5}, {x + 10, y + 40}};
    const std::string shp = dir.file("stands.shp");
    WriteShp(shp, wkbPolygon, {{tri}, {square, hole}, {concave}});
    // A line layer clips as the ring its vertices close.
    const std::string lines = dir.file("lines.shp");
    WriteShp(lines, wkbLineString, {{{{x + 120, y + 50}, {x + 150, y + 50.5}, {x + 135, y + 80}}}});
    window.AddFiles({Q(shp)});

    struct Case {
        const char* name;
        std::string shapefile;
        std::vector<std::vector<Ring>> shapes; // as the layer stores them
    } cases[] = {
        {"polygons", shp, {{Closed(tri)}, {Closed(square), Closed(hole)}, {Closed(concave)}}},
        {"lines", lines, {{{{x + 120, y + 50}, {x + 150, y + 50.5}, {x + 135, y + 80}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PointCloud> expected = PolygonBruteForce({a, b}, c.shapes);
        if (c.shapes.size() == 3) {
            // The shapes' overlap and the hole both hold points, so both rules are put to work.
            size_t overlap = 0, inHole = 0;
            for (const auto& f : {a, b})
                for (const PointCloud& p : f) {
                    overlap += ombrio_test::PolygonCutKeeps(Closed(tri), p.x, p.y) &&
                               ombrio_test::PolygonCutKeeps({Closed(square), Closed(hole)}, p.x, p.y);
                    inHole += ombrio_test::PolygonCutKeeps(hole, p.x, p.y);
                }
            ASSERT_GT(overlap, 10u);
            ASSERT_GT(inHole, 10u);
        }
        ASSERT_FALSE(expected.empty());
        const std::string out = dir.file(std::string(c.name) + ".las");
        fs::remove(out);
        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("comboBox", 1).Set("textEdit", Q(out));
        driver.Do([&](QDialog* d) {
            auto* dlg = static_cast<ClipByPolygon*>(d);
            dlg->ShapefilePath = Q(c.shapefile);
        });
        driver.RunFromMenu(window.ui->actionClip_by_Polygon);
        EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
        const auto got = ReadAllPoints(out);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(KeyOf(got[i]), KeyOf(expected[i])) << "point " << i;
        ExpectHeaderMatches(out, got);
        const std::string check = ombrio_test::LasCheck(out);
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    }
}

TEST_F(ClipTools, PolygonClipAcrossBlocksSkipsPolygonsAwayFromTheBlock)
{
    // 250,000 points in rows, so each block of 100,000 covers a strip; a polygon over the last
    // strip is cut only there, and the bar still reaches its end.
    std::vector<PointCloud> pts;
    for (int j = 0; j < 500; ++j)
        for (int i = 0; i < 500; ++i) pts.push_back(ombrio_test::LasPoint(1000 + i * 0.5, 2000 + j * 0.5, 10));
    const std::string in = Make("rows.las", pts, {}, false);
    pts = ReadAllPoints(in);
    const Ring late = Closed({{1010.2, 2200.2}, {1100.2, 2200.2}, {1100.2, 2240.2}, {1010.2, 2240.2}});
    const Ring early = Closed({{1050.1, 2001.1}, {1060.1, 2001.1}, {1055.1, 2011.1}});
    const std::string shp = dir.file("two.shp");
    WriteShp(shp, wkbPolygon, {{late}, {early}});
    const std::vector<PointCloud> expected = PolygonBruteForce({pts}, {{late}, {early}});
    window.AddFiles({Q(in)});
    const std::string out = dir.file("rows_ClipByPolygon.las");
    double lastPosition = -1;
    int steps = 0;
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Do([&](QDialog* d) {
        static_cast<ClipByPolygon*>(d)->ShapefilePath = Q(shp);
        QObject::connect(d, &QDialog::finished, [d, &lastPosition, &steps] {
            const auto progress = d->findChildren<CProcessDlg*>();
            if (progress.size() == 1) lastPosition = progress[0]->Position, steps = progress[0]->StepCount;
        });
    });
    driver.RunFromMenu(window.ui->actionClip_by_Polygon);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const auto got = ReadAllPoints(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(KeyOf(got[i]), KeyOf(expected[i])) << "point " << i;
    EXPECT_DOUBLE_EQ(lastPosition, 1.0);
    EXPECT_EQ(steps, 250000 * 2 + 1) << "one step per point per polygon, and one at the end";
}

TEST_F(ClipTools, PolygonShapefileChoiceAndRefusals)
{
    MakePair();
    const double x = 500000, y = 4000000;
    const std::string good = dir.file("good.shp"), points = dir.file("points.shp"), thin = dir.file("thin.shp"),
                      multi = dir.file("multi.shp"), twoVertexLine = dir.file("line2.shp"), far = dir.file("far.shp");
    WriteShp(good, wkbPolygon, {{{{x + 10, y + 10}, {x + 20, y + 10}, {x + 15, y + 20}}}});
    WriteShp(points, wkbPoint, {{{{x + 10, y + 10}}}});
    WriteShp(thin, wkbPolygon, {{{{x + 10, y + 10}, {x + 20, y + 10}, {x + 15, y + 20}}}, {{{x + 10, y + 10}, {x + 20, y + 20}}}});
    WriteShp(multi, wkbMultiPolygon,
             {{{{x + 10, y + 10}, {x + 20, y + 10}, {x + 15, y + 20}}, {{x + 50, y + 50}, {x + 60, y + 50}, {x + 55, y + 60}}}});
    WriteShp(twoVertexLine, wkbLineString, {{{{x + 10, y + 10}, {x + 20, y + 20}}}});
    WriteShp(far, wkbPolygon, {{{{x + 1000, y + 1000}, {x + 1010, y + 1000}, {x + 1005, y + 1010}}}});
    window.AddFiles({Q(good), Q(points)});

    // The shapefile combo: the dialog opens with none chosen; a pick stays current; "..." adds
    // to the dialog's copy of the list only.
    {
        ToolDialogDriver driver;
        QString opened = "unset", picked, added;
        int current = -2, count = 0;
        driver.Do([&](QDialog* d) {
            auto* dlg = static_cast<ClipByPolygon*>(d);
            auto* combo = d->findChild<QComboBox*>("comboBox_2");
            opened = dlg->ShapefilePath + QString::number(combo->currentIndex());
            combo->setCurrentIndex(1);
            picked = dlg->ShapefilePath;
            d->findChild<QAbstractButton*>("AddShp")->click();
            added = dlg->ShapefilePath;
            current = combo->currentIndex();
            count = dlg->ProjectVectorList.size();
        });
        driver.ChooseFile(Q(multi));
        driver.RunFromMenu(window.ui->actionClip_by_Polygon);
        EXPECT_EQ(opened, "-1");
        EXPECT_EQ(picked, Q(points));
        EXPECT_EQ(added, Q(multi));
        EXPECT_EQ(current, 2);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(window.VectorList.size(), 2) << "the project's list is not changed";
    }

    struct Case {
        const char* name;
        std::string shapefile;
        QString message;
    } cases[] = {
        {"no shapefile", "", "Open the SHP file failed!"},
        {"a point layer", points, "Read the SHP file failed!"},
        {"a two-vertex polygon", thin, "Read the SHP file failed!"},
        {"a multipolygon", multi, "Read the SHP file failed!"},
        {"a two-vertex line", twoVertexLine, "Read the SHP file failed!"},
        {"no point inside", far, "The input Polygon no point!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolDialogDriver driver;
        bool progressOpened = true;
        driver.Pick("comboBox", 0).Set("textEdit", Q(dir.file("out.las"))).Do([&](QDialog* d) {
            static_cast<ClipByPolygon*>(d)->ShapefilePath = Q(c.shapefile);
            QObject::connect(d, &QDialog::finished,
                             [d, &progressOpened] { progressOpened = !d->findChildren<CProcessDlg*>().isEmpty(); });
        });
        driver.RunFromMenu(window.ui->actionClip_by_Polygon);
        EXPECT_EQ(driver.Messages(), QStringList{c.message});
        EXPECT_EQ(driver.Titles(), QStringList{"Clip by Polygon"});
        EXPECT_EQ(progressOpened, c.message == "The input Polygon no point!");
        EXPECT_FALSE(fs::exists(dir.file("out.las")));
    }

    // An output ending in "/" is named after the first input.
    ToolDialogDriver folder;
    folder.Pick("comboBox", 0).Pick("comboBox", 1).Set("textEdit", Q(dir.path().string() + "/")).Do([&](QDialog* d) {
        static_cast<ClipByPolygon*>(d)->ShapefilePath = Q(good);
    });
    folder.RunFromMenu(window.ui->actionClip_by_Polygon);
    EXPECT_EQ(folder.Messages(), QStringList{"Do you want to add results into the project?"});
    EXPECT_TRUE(fs::exists(dir.file("a_ClipByPolygon.las")));
}

} // namespace

