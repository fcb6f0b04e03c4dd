// The block extraction run on generated files of 250,000 points (three blocks) with scripted
// selections: where the picks land, the headers written, the progress budget, and every way a
// run stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "BlockExtraction.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "PickedPoints.h"
#include "PointOps.h"
#include "RecordingProgress.h"
#include "TestData.h"

namespace {

using namespace block_extraction;
using OmbrioIO::PointCloud;
using ombrio_test::SameRecord;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::RecordingProgress;
namespace fs = std::filesystem;

// Enough for two full blocks of 100,000 and a last one that is half full.
constexpr int kPoints = 250000;

// Point i of a generated file: gpsTime = i, so every pick can be traced to its record.
PointCloud Generated(int i)
{
    // The points lie on a grid 500 wide with a spacing of 0.5. Point 1234 gets x = 1000 + 234 *
    // 0.5 = 1117, y = 2000 + 2 * 0.5 = 2001, z = 100 + 70 * 0.25 = 117.5, class 2 and return 2 of
    // 3. Multiples of 0.25 fit a scale of 0.01 exactly, so records can be compared after a write
    // and a read.
    PointCloud p = ombrio_test::LasPoint(1000 + (i % 500) * 0.5, 2000 + (i / 500) * 0.5, 100 + (i % 97) * 0.25,
                                         static_cast<uint8_t>(i % 2 == 0 ? 2 : 5), static_cast<uint16_t>(1 + i % 3), 3);
    p.gpsTime = i;
    p.intensity = static_cast<uint16_t>(i % 1000);
    return p;
}

std::vector<PointCloud> GeneratedPoints(int count)
{
    std::vector<PointCloud> pts;
    pts.reserve(count);
    for (int i = 0; i < count; ++i) pts.push_back(Generated(i));
    return pts;
}

// A selection that picks the records whose gpsTime passes `keep`.
SelectionStep PickWhere(std::function<bool(const PointCloud&)> keep)
{
    // Picks are reported as indexes into the current block, not into the file, and the vector for
    // picked records stays unused. Each record costs one step; when StepIt refuses, the selection
    // returns false and the run ends. `keep` is captured by copy because the selection outlives
    // this call.
    return [keep](std::vector<PointCloud>& block, std::vector<int>& ids, std::vector<PointCloud>&, CProcessBase* p) {
        for (size_t i = 0; i < block.size(); ++i) {
            if (keep(block[i])) ids.push_back(static_cast<int>(i));
            if (!p->StepIt()) return false;
        }
        return true;
    };
}

// Leaves the mode at its default, in which each input gets an output of its own.
Settings PerFile(SelectionStep select)
{
    Settings s;
    s.title = "Extract";
    s.suffix = "_Extract";
    s.select = std::move(select);
    return s;
}

void ExpectValid(const std::string& path)
{
    const std::string check = LasCheck(path);
    // An empty report carries no verdict and is let through; any other must contain the PASS line.
    if (!check.empty()) {
        EXPECT_NE(check.find("result: PASS"), std::string::npos) << check;
    }
}

// The big file is written once and shared by the whole suite, so a test that needs to change or
// delete it must work on a copy. The folder `dir` and the progress recorder are new for each test.
class BlockExtraction : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared_ = new ombrio_test::TempDir;
        big_ = shared_->file("big.las");
        ASSERT_TRUE(ombrio_test::WriteLasFile(big_, GeneratedPoints(kPoints)));
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }
    std::string Write(const std::string& name, const std::vector<PointCloud>& pts,
                      const ombrio_test::LasLayout& layout = ombrio_test::LasLayout())
    {
        const std::string p = dir.file(name);
        // ASSERT cannot be used here, because it returns without a value and this function must
        // return the path.
        EXPECT_TRUE(ombrio_test::WriteLasFile(p, pts, layout));
        return p;
    }

    static ombrio_test::TempDir* shared_;
    static std::string big_;
    ombrio_test::TempDir dir;
    RecordingProgress progress;
};
ombrio_test::TempDir* BlockExtraction::shared_ = nullptr;
std::string BlockExtraction::big_;

// The picks are records 210000 to 210009, at indexes 10000 to 10009 of the third block, so the
// first two blocks give the run nothing to write.
TEST_F(BlockExtraction, PicksOnlyInTheThirdBlockCreateTheFileThere)
{
    std::vector<size_t> blockSizes;
    Settings s = PerFile([&](std::vector<PointCloud>& block, std::vector<int>& ids, std::vector<PointCloud>& picked,
                             CProcessBase* p) {
        // Notes the size of each block before passing it on, which shows how the run divides the
        // file.
        blockSizes.push_back(block.size());
        return PickWhere([](const PointCloud& c) { return c.gpsTime >= 210000 && c.gpsTime < 210010; })(block, ids,
                                                                                                        picked, p);
    });
    const std::string out = dir.file("third.las");
    const Result r = RunBlockExtraction(s, {big_}, out, &progress);
    ASSERT_EQ(r.kind, Result::Written) << r.message;
    EXPECT_EQ(r.files, std::vector<std::string>{out});
    EXPECT_EQ(r.pointsWritten, 10u);
    EXPECT_EQ(blockSizes, (std::vector<size_t>{100000, 100000, 50000}));
    // One step for each point and one more to finish the input: 250,001, all of them used.
    EXPECT_EQ(progress.stepNum, kPoints + 1);
    EXPECT_EQ(progress.steps, kPoints + 1);
    EXPECT_EQ(progress.positions.front(), 0.0);
    EXPECT_EQ(progress.positions.back(), 1.0);
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Processing..."});

    const auto back = ReadAllPoints(out);
    ASSERT_EQ(back.size(), 10u);
    // Checks the order as well as the content. Indexes applied to the wrong block would bring back
    // records such as 10000 + i.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameRecord(back[i], Generated(210000 + i))) << i;
    ExpectValid(out);
}

TEST_F(BlockExtraction, TheHeaderCountsAndBoundsThePickedPointsOnly)
{
    // Return numbers 0 and 6 count in the total and in none of the five by-return counters.
    std::vector<PointCloud> pts;
    // Point i has x = 10 + i and return number i % 7, so any seven points in a row carry each
    // number from 0 to 6 once.
    for (int i = 0; i < 40; ++i) pts.push_back(ombrio_test::LasPoint(10 + i, 20 + i, 30 + i, 3, uint16_t(i % 7), 7));
    const std::string in = Write("returns.las", pts);
    Settings s = PerFile(PickWhere([](const PointCloud& c) { return c.x >= 15 && c.x < 22; }));
    const std::string out = dir.file("returns_out.las");
    const Result r = RunBlockExtraction(s, {in}, out, &progress);
    ASSERT_EQ(r.kind, Result::Written) << r.message;

    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(out));
    // Picked: x 15..21, return numbers 1, 2, 3, 4, 5, 6, 0.
    EXPECT_EQ(las.header.pointRecordsCount, 7u);
    EXPECT_EQ(las.header.pointRecordsByReturn, (std::array<uint32_t, 5>{1, 1, 1, 1, 1}));
    // The bounds must come from the picks i = 5 to 11; copied from the input they would run from
    // 10 to 49 in x.
    EXPECT_DOUBLE_EQ(las.header.minX, 15);
    EXPECT_DOUBLE_EQ(las.header.maxX, 21);
    EXPECT_DOUBLE_EQ(las.header.minY, 25);
    EXPECT_DOUBLE_EQ(las.header.maxY, 31);
    EXPECT_DOUBLE_EQ(las.header.minZ, 35);
    EXPECT_DOUBLE_EQ(las.header.maxZ, 41);
    ExpectValid(out);
}

TEST_F(BlockExtraction, PerFileOutputsCarryTheirOwnInputsHeader)
{
    // The two inputs differ in version, point format, scale, offset and reference system, so a
    // header carried over from one to the other shows in the checks below.
    std::vector<PointCloud> a, b;
    for (int i = 0; i < 20; ++i) a.push_back(ombrio_test::LasPoint(500 + i, 600, 7, 2));
    // The height 800.125 is a whole multiple of 0.00025 but not of the first input's 0.01, so
    // these records survive only under their own scale.
    for (int i = 0; i < 20; ++i) b.push_back(ombrio_test::LasPoint(270000.5 + i, 5270000.25, 800.125, 2));
    const std::string wkt = "PROJCS[\"test\"]";
    const std::string first = Write("first.las", a, ombrio_test::LasLayout().Format(1).Scale(0.01).ProjectedKey(32617));
    const std::string second = Write("second.v2.las", b,
                                     ombrio_test::LasLayout().Version(4).Format(6).Scale(0.00025).Offset(270000, 5270000).Wkt(wkt));
    fs::create_directory(dir.path() / "out");
    // The slash at the end makes the output a folder, in which each file is named after its input:
    // "second.v2.las" is cut at its first dot.
    const std::string folder = (dir.path() / "out").string() + "/";
    Settings s = PerFile(PickWhere([](const PointCloud&) { return true; }));
    const Result r = RunBlockExtraction(s, {first, second}, folder, &progress);
    ASSERT_EQ(r.kind, Result::Written) << r.message;
    ASSERT_EQ(r.files, (std::vector<std::string>{folder + "first_Extract.las", folder + "second_Extract.las"}));

    OmbrioIO::CLASIO one, two;
    ASSERT_TRUE(one.LoadFile(r.files[0]));
    ASSERT_TRUE(two.LoadFile(r.files[1]));
    EXPECT_EQ(one.header.dataFormatId, 1);
    EXPECT_EQ(one.header.versionMinor, 2);
    EXPECT_DOUBLE_EQ(one.header.scaleX, 0.01);
    EXPECT_EQ(two.header.dataFormatId, 6);
    EXPECT_EQ(two.header.versionMinor, 4);
    EXPECT_DOUBLE_EQ(two.header.scaleX, 0.00025);
    EXPECT_DOUBLE_EQ(two.header.offsetY, 5270000);
    EXPECT_EQ(two.header.srs.GetWKT(), wkt);
    // The first input states its reference system by a projected key, not as WKT text, so none may
    // appear here.
    EXPECT_TRUE(one.header.srs.GetWKT().empty());
    const auto back = ReadAllPoints(r.files[1]);
    ASSERT_EQ(back.size(), b.size());
    for (size_t i = 0; i < b.size(); ++i) EXPECT_TRUE(SameRecord(back[i], b[i])) << i;
    for (const std::string& f : r.files) ExpectValid(f);
}

TEST_F(BlockExtraction, AnInputWithoutPointsStillMovesTheBar)
{
    const std::string empty = Write("empty.las", {});
    const std::string some = Write("some.las", GeneratedPoints(10));
    std::vector<double> afterFinalSteps;
    // Records the bar's position at each step, to show how much of the bar each input moves.
    progress.onStep = [&](int) { afterFinalSteps.push_back(progress.Position); };
    fs::create_directory(dir.path() / "out");
    Settings s = PerFile(PickWhere([](const PointCloud& c) { return c.gpsTime < 3; }));
    const Result r = RunBlockExtraction(s, {empty, some}, (dir.path() / "out").string() + "/", &progress);
    ASSERT_EQ(r.kind, Result::Written) << r.message;
    EXPECT_EQ(r.files.size(), 1u) << "no file for the empty input";
    EXPECT_EQ(progress.partCounts, std::vector<int>{2});
    // One step for the empty input, then ten points and a final step for the other: 1 + 10 + 1 =
    // 12.
    ASSERT_EQ(afterFinalSteps.size(), 12u);
    EXPECT_DOUBLE_EQ(afterFinalSteps[0], 0.5) << "the empty input's one step is its whole share";
    EXPECT_DOUBLE_EQ(afterFinalSteps.back(), 1.0);
}

TEST_F(BlockExtraction, TwoInputsOneWithoutPicksGiveOneOutputAndNoMessage)
{
    const std::string withPicks = Write("with.las", GeneratedPoints(30));
    std::vector<PointCloud> none = GeneratedPoints(30);
    // Moves the times to 1000 and above, so that the selection below passes all of the first file
    // and none of this one.
    for (PointCloud& p : none) p.gpsTime += 1000;
    const std::string without = Write("without.las", none);
    fs::create_directory(dir.path() / "out");
    const std::string folder = (dir.path() / "out").string() + "/";
    Settings s = PerFile(PickWhere([](const PointCloud& c) { return c.gpsTime < 1000; }));
    const Result r = RunBlockExtraction(s, {withPicks, without}, folder, &progress);
    EXPECT_EQ(r.kind, Result::Written);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(r.files, std::vector<std::string>{folder + "with_Extract.las"});
    EXPECT_FALSE(fs::exists(folder + "without_Extract.las"));

    // Neither input yields a point: the settings' empty message, no file, the bar still full.
    RecordingProgress again;
    s.select = PickWhere([](const PointCloud&) { return false; });
    // The folder "nothing" is not created. As nothing is picked, no output is opened in it, and
    // the run ends as NothingFound instead of a write failure.
    const Result nothing = RunBlockExtraction(s, {withPicks, without}, dir.file("nothing/"), &again);
    EXPECT_EQ(nothing.kind, Result::NothingFound);
    EXPECT_EQ(nothing.message, "No point is found!");
    EXPECT_TRUE(nothing.files.empty());
    EXPECT_EQ(again.positions.back(), 1.0);
}

TEST_F(BlockExtraction, ACancelInTheThirdBlockLeavesNoOutputBehind)
{
    // Through the class selection that the extract tools use: class 2 is every other point.
    C_PointOps ops;
    std::vector<unsigned char> classes{2};
    Settings s = PerFile([&](std::vector<PointCloud>& block, std::vector<int>& ids, std::vector<PointCloud>&,
                             CProcessBase* p) { return ops.GetClassPoint(classes, block, ids, p); });
    // At one step a point this falls 20,000 points into the third block, when both full blocks
    // have been dealt with.
    progress.cancelAt = 200000 + 20000;
    const std::string out = dir.file("cancelled.las");
    const Result r = RunBlockExtraction(s, {big_}, out, &progress);
    EXPECT_EQ(r.kind, Result::Cancelled);
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.files.empty());
    // Every even record is of class 2, so each block of 100,000 gives 50,000 points.
    EXPECT_EQ(r.pointsWritten, 100000u) << "two blocks were written before the cancel";
    EXPECT_NE(progress.positions.back(), 1.0);
    EXPECT_FALSE(fs::exists(out)) << "a cancelled run leaves no output";
    // Looks for the name in any form, so a partly written file under another ending would be found
    // too.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("cancelled"), std::string::npos) << e.path();

    // The same selection reported as a failure where the tool says so.
    RecordingProgress again;
    again.cancelAt = 5;
    // With this text set, a selection that stops counts as a failure with a message; without it,
    // as a silent cancel.
    s.selectionFailure = "Extract by Elevation failed!";
    const Result failed = RunBlockExtraction(s, {big_}, dir.file("failed.las"), &again);
    EXPECT_EQ(failed.kind, Result::Failed);
    EXPECT_EQ(failed.message, "Extract by Elevation failed!");
    EXPECT_TRUE(failed.files.empty());
}

TEST_F(BlockExtraction, ReadOpenAndWriteFailuresStopTheRunWithTheirMessages)
{
    // The input disappears while its first block is examined: the second block cannot be read.
    const std::string doomed = dir.file("doomed.las");
    fs::copy_file(big_, doomed);
    Settings s = PerFile([&](std::vector<PointCloud>& block, std::vector<int>& ids, std::vector<PointCloud>& picked,
                             CProcessBase* p) {
        // On Linux a file that is held open can be read even after its removal, so the test relies
        // on the run opening the input again for the second block. Later calls would find nothing
        // to remove, which is no error.
        fs::remove(doomed);
        // The five picks lie in the first block, so there are points to write before the read
        // fails, and the check that no output remains has something to prove.
        return PickWhere([](const PointCloud& c) { return c.gpsTime < 5; })(block, ids, picked, p);
    });
    const std::string out = dir.file("partial.las");
    Result r = RunBlockExtraction(s, {doomed}, out, &progress);
    EXPECT_EQ(r.kind, Result::Failed);
    EXPECT_EQ(r.message, "Read LAS file failed!");
    EXPECT_TRUE(r.files.empty());
    EXPECT_FALSE(fs::exists(out)) << "a failed run leaves no output";

    const std::string small = Write("small.las", GeneratedPoints(10));
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string output;
        std::string message;
    } cases[] = {
        {"a missing first input", {dir.file("missing.las"), small}, dir.file("a.las"), "Open LAS file failed!"},
        {"a missing later input", {small, dir.file("missing.las")}, dir.file("b") + "/", "Open LAS file failed!"},
        {"an output folder that is not there", {small}, dir.file("no/such/folder/c.las"), "Write LAS file failed!"},
    };
    // Without this folder the case of the missing later input could fail on its output instead of
    // on the input it is about.
    fs::create_directory(dir.file("b"));
    for (const Case& c : cases) {
        // Adds the case's description to any failure reported inside the loop.
        SCOPED_TRACE(c.what);
        RecordingProgress p;
        Settings all = PerFile(PickWhere([](const PointCloud&) { return true; }));
        r = RunBlockExtraction(all, c.inputs, c.output, &p);
        EXPECT_EQ(r.kind, Result::Failed);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(BlockExtraction, SingleOutputModeAppendsEveryInputUnderTheFirstInputsHeader)
{
    // Selections that append points themselves, as the polygon clip does, with two steps a point.
    std::vector<PointCloud> a = GeneratedPoints(150000), b;
    for (int i = 0; i < 30; ++i) {
        PointCloud p = ombrio_test::LasPoint(1003.5 + i, 2004.25, 50.5, 2, 2, 2);
        // The times are multiples of 1000, so the selection below takes all 30 points of the
        // second file.
        p.gpsTime = 900000 + 1000 * i;
        b.push_back(p);
    }
    const std::string first = Write("first.las", a);
    // The coordinates are multiples of 0.25, exact both under this coarse scale and under the
    // first input's 0.01, so converting them loses nothing.
    const std::string second = Write("second.las", b, ombrio_test::LasLayout().Scale(0.25).Offset(1000, 2000));
    Settings s;
    s.mode = OutputMode::Single;
    // Must agree with the two StepIt calls for each point in the selection, or the bar's budget
    // and the steps taken drift apart.
    s.stepsPerPoint = 2;
    s.setMessage = false;
    s.select = [](std::vector<PointCloud>& block, std::vector<int>&, std::vector<PointCloud>& picked, CProcessBase* p) {
        for (const PointCloud& c : block) {
            // Hands over whole records and leaves the index list empty, the other way in which a
            // selection can report its picks.
            if (static_cast<int>(c.gpsTime) % 1000 == 0) picked.push_back(c);
            if (!p->StepIt() || !p->StepIt()) return false;
        }
        return true;
    };
    const std::string out = dir.file("clip.las");
    const Result r = RunBlockExtraction(s, {first, second}, out, &progress);
    ASSERT_EQ(r.kind, Result::Written) << r.message;
    EXPECT_EQ(r.files, std::vector<std::string>{out});
    // The budget is set anew for each input, so what remains is that of the second: 2 * 30 + 1 =
    // 61.
    EXPECT_EQ(progress.stepNum, 2 * 30 + 1);
    EXPECT_TRUE(progress.messages.empty());
    EXPECT_DOUBLE_EQ(progress.positions.back(), 1.0);

    const auto back = ReadAllPoints(out);
    // The first file gives the records 0, 1000 and so on up to 149000, which makes 150; the second
    // adds its 30 after them.
    ASSERT_EQ(back.size(), 150u + 30u);
    EXPECT_TRUE(SameRecord(back[149], Generated(149000)));
    EXPECT_TRUE(SameRecord(back[150], b[0])) << "re-encoded under the first input's scale";
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(out));
    EXPECT_DOUBLE_EQ(las.header.scaleX, 0.01);
    EXPECT_EQ(las.header.pointRecordsCount, 180u);
    ExpectValid(out);

    // A refused start ends the run before anything is read; an empty run can leave the bar.
    RecordingProgress refused;
    // The recorder refuses position 0, the one the run sets at its start, so no step may follow
    // and no file may appear.
    refused.cancelAtPos = 0;
    s.stopWhenStartRefused = true;
    EXPECT_EQ(RunBlockExtraction(s, {first}, dir.file("never.las"), &refused).kind, Result::Cancelled);
    EXPECT_EQ(refused.steps, 0);
    EXPECT_FALSE(fs::exists(dir.file("never.las")));

    RecordingProgress empty;
    // Keeps the run from filling the bar when nothing was picked. The settings are otherwise those
    // of the runs above, still with a single output.
    s.finishWhenEmpty = false;
    s.emptyMessage = "The input Polygon no point!";
    s.select = [](std::vector<PointCloud>&, std::vector<int>&, std::vector<PointCloud>&, CProcessBase*) { return true; };
    const Result none = RunBlockExtraction(s, {second}, dir.file("none.las"), &empty);
    EXPECT_EQ(none.kind, Result::NothingFound);
    EXPECT_EQ(none.message, "The input Polygon no point!");
    // Searches all positions and not just the last, since the bar must not have been full at any
    // time.
    EXPECT_TRUE(std::find(empty.positions.begin(), empty.positions.end(), 1.0) == empty.positions.end());
}

TEST(BlockExtractionNames, OutputsAreNamedAfterTheInputsBaseName)
{
    Settings s;
    s.suffix = "_ExtractByClass";
    // The base name ends at the first dot: "plot7.a.las" gives "plot7", and ".hidden.las" gives an
    // empty name, so only the suffix is left.
    const std::vector<std::string> two{"/data/plot7.a.las", "/data/.hidden.las"};
    EXPECT_EQ(OutputFor(s, two, 0, "/out/"), "/out/plot7_ExtractByClass.las");
    EXPECT_EQ(OutputFor(s, two, 1, "/out/"), "/out/_ExtractByClass.las");
    // An output without a slash at its end is the file itself, and the suffix is not used.
    EXPECT_EQ(OutputFor(s, {"/data/plot7.las"}, 0, "/out/x.las"), "/out/x.las");
    s.mode = OutputMode::Single;
    // With a single output the input's index makes no difference: the second input goes to the
    // same file.
    EXPECT_EQ(OutputFor(s, two, 1, "/out/all.las"), "/out/all.las");
}

} // namespace
