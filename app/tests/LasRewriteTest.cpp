// The in-place rewrite on generated files: the tiling, the temporary file's name, and that the
// input is replaced only by a complete, checked file.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "FileSizeLimit.h"
#include "LASIO.h"
#include "LasFileContents.h"
#include "LasFileWriter.h"
#include "LasRewrite.h"
#include "PickedPoints.h"
#include "TestData.h"

namespace {

using namespace las_rewrite;
using OmbrioIO::PointCloud;
namespace fs = std::filesystem;
using ombrio_test::FileBytes;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;

// A grid of points every `step` metres over [x0, x0 + w] × [y0, y0 + h], z = x + y.
std::vector<PointCloud> Grid(double x0, double y0, double w, double h, double step)
{
    std::vector<PointCloud> pts;
    // The 1e-9 slack keeps the far edge when repeated adding of step ends a hair above it. Both
    // ends are included: 500 m at 12.5 m gives 41 × 41 = 1681 points. z rises from 100 by 1 m for
    // 10 m of x, and the fifth argument cycles through 1, 2, 3.
    for (double x = x0; x <= x0 + w + 1e-9; x += step)
        for (double y = y0; y <= y0 + h + 1e-9; y += step) pts.push_back(ombrio_test::LasPoint(x, y, 100 + (x - x0) / 10, 1, 1 + pts.size() % 3, 3));
    return pts;
}

// A step that keeps every point of the square's core, read with the tool's own area read; it
// counts the squares it saw and can stop or fail at a chosen square.
struct CoreStep {
    // StepFor fills path and tiling by position, so these two have to stay the first members, in
    // this order.
    std::string path;
    Tiling tiling;
    // Squares are numbered from 0, so -1 matches none and the step runs through.
    int64_t cancelAt = -1, failAt = -1;
    int64_t seen = 0;
    // Metres by which the read box reaches past the square. Neighbouring reads then overlap, and
    // the core test in the call operator drops the surplus.
    double margin = 1;
    std::function<bool(const PointCloud&)> keepIf = [](const PointCloud&) { return true; };

    // Adds to keep the points that belong to this square. Neighbouring squares may read the same
    // point, but the cores do not overlap, so a point is kept once over a whole run.
    StepResult operator()(const Square& s, std::vector<PointCloud>& keep)
    {
        // Both stops come before the count, so seen leaves out the square at which the step was
        // cancelled or failed.
        if (s.number == cancelAt) return StepResult::Cancelled;
        if (s.number == failAt) return StepResult::Failed;
        ++seen;
        std::vector<std::string> files{path};
        std::vector<PointCloud> pts;
        if (!ReadSquare(files, s, margin, pts)) return StepResult::Failed;
        for (const PointCloud& p : pts)
            if (tiling.InCore(s, p.x, p.y) && keepIf(p)) keep.push_back(p);
        return StepResult::Keep;
    }
};

// Lays the step's tiling over the header's extent. The squares handed to the step come from the
// rewrite, so both grids have to agree, or InCore would refuse points of the square or take a
// neighbour's. Call it before the rewrite, while the file still has its input extent.
CoreStep StepFor(const std::string& path)
{
    OmbrioIO::CLASIO las;
    las.LoadFile(path);
    return CoreStep{path, Tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY)};
}

// Runs the rewrite with a step the caller keeps, so that its counters can be read afterwards. With
// keepCount on, a run that loses points ends in CountChanged; tests that drop points on purpose
// and expect another outcome turn it off.
Outcome Rewrite(const std::string& path, CoreStep& step, const std::string& temp = "FILTER.las", bool keepCount = true)
{
    Options o;
    o.tempName = temp;
    o.keepCount = keepCount;
    // The lambda holds a reference because a copy of the step would do the counting and leave the
    // caller's seen at 0.
    return RewriteLasInPlace(path, o, [&step](const Square& s, std::vector<PointCloud>& keep) { return step(s, keep); });
}

TEST(LasRewriteTiling, SquaresAcrossAndCores)
{
    // Squares are 250 m wide and there is one more column than whole squares fit: 500 / 250 + 1 =
    // 3, while 499.9 holds one whole square and gives 2. The extra column takes the points lying
    // exactly on the far edge.
    struct Case {
        double width;
        int64_t columns;
    } cases[] = {{500, 3}, {499.9, 2}, {0, 1}, {250, 2}, {1, 1}};
    for (const Case& c : cases) EXPECT_EQ(Tiling(0, c.width, 0, c.width).Columns(), c.columns) << c.width;

    // Three columns by three rows, numbered along the rows from the top left: 0 to 2 at the top, 3
    // to 5 in the middle, 6 to 8 at the bottom.
    const Tiling t(1000, 1500, 2000, 2500);
    ASSERT_EQ(t.Count(), 9);
    const Square topLeft = t.At(0), last = t.At(8), middle = t.At(4);
    EXPECT_EQ(topLeft.y1, 2500);
    EXPECT_TRUE(t.InCore(topLeft, 1000, 2500)) << "closed on the left and top";
    EXPECT_FALSE(t.InCore(topLeft, 1250, 2400)) << "open on the right";
    EXPECT_TRUE(t.InCore(t.At(1), 1250, 2400));
    // (1250, 2250) is where four squares meet. With left and top closed, right and bottom open, it
    // belongs to square 4 alone.
    EXPECT_TRUE(t.InCore(middle, 1250, 2250));
    EXPECT_FALSE(t.InCore(middle, 1300, 2000)) << "open at the bottom";
    EXPECT_TRUE(t.InCore(t.At(6), 1000, 2000)) << "the minimum Y edge lies in the last row";
    EXPECT_TRUE(t.InCore(last, 1500, 2000)) << "the far corner lies in the extra column and row";
    EXPECT_TRUE(t.InCore(last, 1600, 1900)) << "points beyond the extent go to the outer squares";
    // The outer squares are unbounded outwards on this side too, so a point left of and above the
    // extent falls into square 0.
    EXPECT_TRUE(t.InCore(topLeft, 900, 2600));

    // Counted in 64 bits; a count past them is no number.
    EXPECT_EQ(Tiling(0, 250e6, 0, 250e6).Count(), 1000001LL * 1000001LL);
    // 1e300 / 250 squares a side do not fit into 64 bits, so the count is -1. The 250e6 m above
    // still fit: 1000001 a side, about 1e12 in all, which is already too many for 32 bits.
    EXPECT_EQ(Tiling(0, 1e300, 0, 1e300).Count(), -1);
}

TEST(LasRewriteNames, TemporaryFileNeverAUsersFileNorTheInput)
{
    ombrio_test::TempDir dir;
    const std::string in = dir.file("plot.las");
    EXPECT_EQ(TemporaryPath(in, "FILTER.las"), dir.file("FILTER.las"));
    // The unnamed stream closes at the end of the statement, so the file is on disk before
    // TemporaryPath looks for it. With FILTER.las and FILTER_1.las taken, the next free number is
    // 2.
    std::ofstream(dir.file("FILTER.las")) << "user";
    std::ofstream(dir.file("FILTER_1.las")) << "user";
    EXPECT_EQ(TemporaryPath(in, "FILTER.las"), dir.file("FILTER_2.las"));
    // No ETPtemple.las is written here; the name is passed over because it is the input's own.
    EXPECT_EQ(TemporaryPath(dir.file("ETPtemple.las"), "ETPtemple.las"), dir.file("ETPtemple_1.las"));
    EXPECT_EQ(IndexPath("/data/plot.v2.las"), "/data/plot.v2.ldx");
    // A dot in a folder name does not start an extension, so .ldx is appended. In plot.v2.las
    // above, just the last extension is replaced.
    EXPECT_EQ(IndexPath("/data.d/plot"), "/data.d/plot.ldx");
}

class LasRewriteFile : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed write is reported and the test goes on.
    std::string Make(const std::string& name, const std::vector<PointCloud>& pts)
    {
        const std::string p = dir.file(name);
        EXPECT_TRUE(ombrio_test::WriteLasFile(p, pts));
        return p;
    }
    // Matches by the start of the name, so numbered variants such as FILTER_1.las are found. It
    // cannot tell a leftover from a user's file or an input of that name, which a test has to
    // allow for.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("FILTER", 0) == 0 || n.rfind("ETPtemple", 0) == 0) names.push_back(n);
        }
        return names;
    }
    ombrio_test::TempDir dir;
};

TEST_F(LasRewriteFile, EveryPointWrittenOnceSquareBySquareUnderACountingHeader)
{
    // 500 m across: three columns and rows, the last holding only the far edges.
    const auto pts = Grid(1000, 2000, 500, 500, 12.5);
    const std::string path = Make("plot.las", pts);
    // A file with any content will do as the old index: the test asks whether it is removed, not
    // what it held.
    std::ofstream(IndexPath(path)) << "stale";
    CoreStep step = StepFor(path);
    const Outcome o = Rewrite(path, step);
    ASSERT_EQ(o.kind, Outcome::Rewritten);
    EXPECT_EQ(step.seen, 9);
    EXPECT_EQ(o.written, pts.size());
    EXPECT_FALSE(fs::exists(IndexPath(path))) << "the index of the old file goes";
    EXPECT_TRUE(Temporaries().empty());

    const auto back = ReadAllPoints(path);
    ASSERT_EQ(back.size(), pts.size());
    // Square 0 is written first and its core is x < 1250, y > 2250, so the first record has to lie
    // there. The last record comes from square 8, whose core holds a single grid point, (1500,
    // 2000).
    EXPECT_GT(back.front().y, 2250) << "rows from the top";
    EXPECT_LT(back.front().x, 1250);
    EXPECT_DOUBLE_EQ(back.back().x, 1500) << "the far corner's square comes last";
    EXPECT_DOUBLE_EQ(back.back().y, 2000);
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, pts.size());
    // Grid cycles the return number through 1 to 3, so the first three counters together have to
    // account for the whole file.
    EXPECT_EQ(las.header.pointRecordsByReturn[0] + las.header.pointRecordsByReturn[1] + las.header.pointRecordsByReturn[2],
              pts.size());
    EXPECT_DOUBLE_EQ(las.header.maxX, 1500);
    EXPECT_DOUBLE_EQ(las.header.minY, 2000);
    // LasCheck may come back empty, and then there is no report to judge; any other text has to
    // contain PASS.
    const std::string check = LasCheck(path);
    if (!check.empty()) {
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    }
}

// The file holds, record for record, what each square's step kept, in square order: squares
// kept thinned to different sizes one after another, so the buffers passed between the step,
// the encoding and the writes are reused for larger and smaller squares alike.
TEST_F(LasRewriteFile, WrittenFileHoldsWhatEachSquareKeptInSquareOrder)
{
    auto pts = Grid(1000, 2000, 1000, 750, 5);
    // The grid has 201 × 151 = 30351 points, fewer than 65536, so the intensity is different for
    // each point and a swapped or repeated record shows up in the comparison.
    for (size_t i = 0; i < pts.size(); ++i) pts[i].intensity = static_cast<uint16_t>(i);
    const std::string path = Make("plot.las", pts);
    const Tiling tiling = StepFor(path).tiling;
    std::vector<std::string> files{path};
    std::vector<PointCloud> kept;
    // keepCount stays at its default here, because the thinning below drops points on purpose.
    Options o;
    o.tempName = "FILTER.las";
    o.readMargin = 1;
    const Outcome r = RewriteLasInPlace(path, o, [&](const Square& s, std::vector<PointCloud>& keep) {
        std::vector<PointCloud> got;
        if (!ReadSquare(files, s, 1, got)) return StepResult::Failed;
        // Keeps one point in 1, 3, 5, 2, 4 for squares 0 to 4, then repeats. For square 2: 14 % 5
        // = 4, so every is 5.
        const int64_t every = 1 + (s.number * 7) % 5;
        int64_t n = 0;
        // n advances just for core points, since the test after && is skipped for the others.
        // Points from the margin therefore do not shift the thinning.
        for (const PointCloud& p : got)
            if (tiling.InCore(s, p.x, p.y) && n++ % every == 0) keep.push_back(p);
        // Copied before the return, while keep still holds this square's points; the rewrite takes
        // the buffer over afterwards.
        kept.insert(kept.end(), keep.begin(), keep.end());
        return StepResult::Keep;
    });
    ASSERT_EQ(r.kind, Outcome::Rewritten);
    ASSERT_EQ(r.written, kept.size());
    const auto back = ReadAllPoints(path);
    ASSERT_EQ(back.size(), kept.size());
    // Differences are counted and checked once, so a shifted file gives one failure instead of
    // thousands.
    size_t differing = 0;
    for (size_t i = 0; i < back.size(); ++i)
        differing += !ombrio_test::SameRecord(back[i], kept[i]);
    EXPECT_EQ(differing, 0u);
}

TEST_F(LasRewriteFile, SquareReadWithNoMarginKeepsThePointsOnTheExtentsFarEdges)
{
    // 500 m across: the extra column starts on maximum X and the extra row ends on minimum Y,
    // so their unwidened boxes only touch the file's extent.
    const auto pts = Grid(1000, 2000, 500, 500, 25);
    const std::string path = Make("plot.las", pts);
    CoreStep step = StepFor(path);
    step.margin = 0;
    std::vector<std::string> files{path};
    std::vector<PointCloud> edge;
    // Square 2 is the extra column in the top row. Its box starts at x = 1500, and y from 2250 to
    // 2500 in steps of 25 gives 11 points. The box includes y = 2250, although the core is open
    // there.
    ASSERT_TRUE(ReadSquare(files, step.tiling.At(2), 0, edge));
    EXPECT_EQ(edge.size(), 11u) << "x = 1500 from y = 2250 up";
    for (const PointCloud& p : edge) EXPECT_TRUE(p.x == 1500 && p.y >= 2250) << p.x << " " << p.y;
    const Outcome o = Rewrite(path, step);
    ASSERT_EQ(o.kind, Outcome::Rewritten);
    EXPECT_EQ(o.written, pts.size());
}

TEST_F(LasRewriteFile, SquaresReadAheadEqualTheirAreaReads)
{
    // Points on the square edges, at exactly the margin from them, invalid records (kept by
    // area reads) and, once the header is narrowed, points beyond its extent.
    auto pts = Grid(1000, 2000, 500, 500, 12.5);
    // Around the shared corner (1250, 2250) this gives (1248.5, 2248.5) and (1251.5, 2251.5),
    // exactly 1.5 m off in both directions, which is the second margin tried below.
    for (double d : {-1.5, 1.5}) {
        pts.push_back(ombrio_test::LasPoint(1250 + d, 2250 + d, 5));
        pts.push_back(ombrio_test::LasPoint(1250, 2400 + d, 6));
    }
    // A scan angle rank beyond 90 and a return number above the number of returns: both reads have
    // to keep such records.
    pts[7].scanAngleRank = 100;
    pts[300].returnNumber = 9;
    const std::string path = Make("plot.las", pts);
    for (double margin : {0.0, 1.5, 10.0}) {
        SCOPED_TRACE(margin);
        {
            // Opened for reading and writing so that the rest of the file survives. The block
            // closes the stream, which puts the new value on disk before LoadFile reads it. It is
            // repeated in each round because the previous rewrite left a header with a new extent.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            const double maxX = 1490;
            f.seekp(179);
            f.write(reinterpret_cast<const char*>(&maxX), sizeof maxX);
        }
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(path));
        ASSERT_EQ(las.header.maxX, 1490);
        // The squares are laid over the points, which reach past the header's box.
        ASSERT_TRUE(OmbrioIO::BoxOverPoints(path, las.header));
        ASSERT_GT(las.header.maxX, 1490);
        // The points reach 1500, so there are three columns; over 1490 there would be two and the
        // numbering would differ.
        const Tiling tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY);
        std::vector<std::string> files{path};
        int64_t ahead = 0, differing = 0;
        Options o;
        o.tempName = "FILTER.las";
        o.keepCount = true;
        // The squares are read ahead with this margin, so it has to match the one the step passes
        // to ReadSquare.
        o.readMargin = margin;
        const Outcome r = RewriteLasInPlace(path, o, [&](const Square& s, std::vector<PointCloud>& keep) {
            // Without the pointer to the data read ahead, ReadSquare has to read the same area
            // from the file itself, which gives the reference result.
            Square plain = s;
            plain.ahead = nullptr;
            std::vector<PointCloud> got, want;
            if (!ReadSquare(files, s, margin, got) || !ReadSquare(files, plain, margin, want)) return StepResult::Failed;
            // Counted so that the comparison cannot pass by setting two plain reads against each
            // other: the count has to reach the number of squares.
            ahead += s.ahead != nullptr;
            // Sizes first, then record by record, so the order has to agree as well as the
            // content.
            bool same = got.size() == want.size();
            for (size_t i = 0; same && i < got.size(); ++i)
                same = ombrio_test::SameRecord(got[i], want[i]) && got[i].scanAngleRank == want[i].scanAngleRank;
            differing += !same;
            for (const PointCloud& p : got)
                if (tiling.InCore(s, p.x, p.y)) keep.push_back(p);
            return StepResult::Keep;
        });
        ASSERT_EQ(r.kind, Outcome::Rewritten);
        EXPECT_EQ(r.written, pts.size());
        EXPECT_EQ(ahead, tiling.Count());
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(LasRewriteFile, EmptyFirstSquaresAndAZeroWidthExtent)
{
    // Points only in the bottom-right square: the first square with points creates the file.
    std::vector<PointCloud> pts{ombrio_test::LasPoint(0, 600, 1)};
    // These run from (590, 10) to (609, 29). The extent of 609 by 590 m gives three columns and
    // three rows, and all twenty lie in square 8. The single point at the top left is there to
    // stretch the extent.
    for (int i = 0; i < 20; ++i) pts.push_back(ombrio_test::LasPoint(590 + i, 10 + i, 2));
    const std::string path = Make("corner.las", pts);
    CoreStep step = StepFor(path);
    // Drops the point at x = 0, so squares 0 to 7 keep nothing, and 20 of 21 points remain.
    step.keepIf = [](const PointCloud& p) { return p.x > 1; };
    ASSERT_EQ(Rewrite(path, step, "FILTER.las", false).kind, Outcome::Rewritten);
    EXPECT_EQ(ReadAllPoints(path).size(), 20u);

    // No width and no height: one square.
    const std::string line = Make("line.las", {ombrio_test::LasPoint(5, 5, 1), ombrio_test::LasPoint(5, 5, 2)});
    CoreStep one = StepFor(line);
    ASSERT_EQ(Rewrite(line, one).kind, Outcome::Rewritten);
    // Both points share one position, and both are kept: equal coordinates do not make them
    // duplicates.
    EXPECT_EQ(one.seen, 1);
    EXPECT_EQ(ReadAllPoints(line).size(), 2u);
}

TEST_F(LasRewriteFile, AnInputWithNothingToWriteStaysAsItWas)
{
    const std::string path = Make("plot.las", Grid(0, 0, 30, 30, 3));
    const std::string before = FileBytes(path);
    CoreStep step = StepFor(path);
    step.keepIf = [](const PointCloud&) { return false; };
    // The count check is off, so that keeping nothing is reported as Empty and not as a changed
    // count.
    EXPECT_EQ(Rewrite(path, step, "FILTER.las", false).kind, Outcome::Empty);
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(LasRewriteFile, CancelFailureOrLostPointsLeaveTheInputByteIdentical)
{
    const std::string a = Make("a.las", Grid(0, 0, 600, 600, 20));
    const std::string b = Make("b.las", Grid(0, 0, 600, 600, 25));
    const std::string bBefore = FileBytes(b);

    // Two inputs in one folder: the first is rewritten, the second cancelled in its third square.
    CoreStep first = StepFor(a);
    ASSERT_EQ(Rewrite(a, first).kind, Outcome::Rewritten);
    CoreStep second = StepFor(b);
    // Squares 0 and 1 have been kept by then, so the rewrite is stopped with points already handed
    // over.
    second.cancelAt = 2;
    EXPECT_EQ(Rewrite(b, second).kind, Outcome::Cancelled);
    EXPECT_EQ(FileBytes(b), bBefore);
    EXPECT_TRUE(Temporaries().empty()) << "the partial file goes";

    CoreStep failing = StepFor(b);
    failing.failAt = 4;
    EXPECT_EQ(Rewrite(b, failing).kind, Outcome::StepFailed);
    EXPECT_EQ(FileBytes(b), bBefore);

    // A point that goes missing keeps the input when the count must hold.
    CoreStep losing = StepFor(b);
    // Loses just the corner point (0, 0), one of 625, the smallest loss the count can show.
    losing.keepIf = [](const PointCloud& p) { return p.x != 0 || p.y != 0; };
    EXPECT_EQ(Rewrite(b, losing).kind, Outcome::CountChanged);
    EXPECT_EQ(FileBytes(b), bBefore);
    EXPECT_TRUE(Temporaries().empty());
    // The first input stays rewritten and whole, whatever happened to the second one afterwards.
    EXPECT_EQ(ReadAllPoints(a).size(), Grid(0, 0, 600, 600, 20).size());
}

TEST_F(LasRewriteFile, WriteFailureLeavesTheInputByteIdentical)
{
    // Root ignores permissions, so the write is cut by a file-size limit in a child process.
    const std::string path = Make("plot.las", Grid(0, 0, 600, 600, 2));
    const std::string before = FileBytes(path);
    // The child runs the rewrite and reports through its exit code, because a failed expectation
    // in the child would not reach the parent's test result.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Half the input's size is too little for an output with the same points, so the write has
        // to fail part-way. Set in the child, the limit leaves the parent's own writes alone.
        ombrio_test::FileSizeLimit limit(before.size() / 2);
        CoreStep step = StepFor(path);
        // _exit skips destructors, so the child does not remove the temporary folder the parent
        // still checks. Code 100 means the limit could not be set and the run proves nothing.
        _exit(limit.active() ? static_cast<int>(Rewrite(path, step).kind) : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Outcome::WriteFailed));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(LasRewriteFile, AUsersFilterFileIsKeptAndAnInputOfThatNameRewritten)
{
    std::ofstream(dir.file("FILTER.las")) << "the user's notes";
    const std::string path = Make("plot.las", Grid(0, 0, 100, 100, 5));
    CoreStep step = StepFor(path);
    const Outcome o = Rewrite(path, step);
    ASSERT_EQ(o.kind, Outcome::Rewritten);
    EXPECT_EQ(o.temporary, dir.file("FILTER_1.las"));
    EXPECT_EQ(FileBytes(dir.file("FILTER.las")), "the user's notes");

    // The name has to be free before an input can be made under it.
    fs::remove(dir.file("FILTER.las"));
    const std::string named = Make("FILTER.las", Grid(0, 0, 100, 100, 5));
    CoreStep own = StepFor(named);
    const Outcome n = Rewrite(named, own);
    ASSERT_EQ(n.kind, Outcome::Rewritten);
    EXPECT_NE(n.temporary, named);
    EXPECT_EQ(ReadAllPoints(named).size(), Grid(0, 0, 100, 100, 5).size());
    // The one name left is the input itself, which matches the prefix; a leftover temporary file
    // would add a second.
    EXPECT_EQ(Temporaries(), std::vector<std::string>{"FILTER.las"});
}

} // namespace
