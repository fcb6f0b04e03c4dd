#include "ArborSplit.h"
#include "TestData.h"
#include "TreeLabels.h"
#include "TreeTestSupport.h"
#include "ParallelParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tree_test;
using OmbrioIO::PointCloud;

namespace {

constexpr double kX0 = 500000, kY0 = 5000000;

struct SegmentRun {
    bool ok = false;
    Table table;
    RecordingProgress progress;
};

// Writes the points as one LAS file and segments it with the tool's defaults.
void Segment(SegmentRun& run, const std::vector<PointCloud>& pts, double threshold = 2.0, double buffer = 10.0,
             bool withProgress = true)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("plot.las");
    ASSERT_TRUE(WriteLas(las, pts, kX0, kY0));
    std::vector<std::string> files{las};
    run.ok = ArborSplit(files, dir.file("plot_PCS.csv"), threshold, buffer, withProgress ? &run.progress : nullptr);
    run.table = ReadTable(dir.file("plot_PCS.csv"));
}

// One cone-shaped tree in "a.las" of the folder.
std::string WriteOneTree(const ombrio_test::TempDir& dir)
{
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);
    const std::string las = dir.file("a.las");
    EXPECT_TRUE(WriteLas(las, pts, kX0, kY0));
    return las;
}

const char* kHeader = "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume";

} // namespace

TEST(ArborSplitTest, ConeCrownAtUtmCoordinatesIsMeasuredExactly)
{
    // Floats at a northing of 5,000,000 step by 0.5 m; the crown is measured relative to its top.
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 250.37, kY0 + 250.81, 3.0, 20.0, 5.0);
    SegmentRun run;
    Segment(run, pts);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.table.header, kHeader);
    ASSERT_EQ(run.table.rows.size(), 1u);
    const std::vector<double>& r = run.table.rows[0];
    ASSERT_EQ(r.size(), 6u);
    EXPECT_DOUBLE_EQ(r[0], kX0 + 250.37);
    EXPECT_DOUBLE_EQ(r[1], kY0 + 250.81);
    EXPECT_DOUBLE_EQ(r[2], 20.0);
    const double area = M_PI * 9;
    EXPECT_NEAR(r[4], area, 0.01 * area);
    EXPECT_NEAR(r[3], 6.0, 0.03);
    EXPECT_NEAR(r[5], area * 15 / 3, 0.02 * area * 15 / 3);
    // Three decimals, no spaces, every line ended by a line feed.
    for (const std::string& field : SplitFields(run.table.lines[0])) {
        const size_t dot = field.find('.');
        ASSERT_NE(dot, std::string::npos) << field;
        EXPECT_EQ(field.size() - dot - 1, 3u) << field;
    }
}

TEST(ArborSplitTest, TableTextEndsEveryLineWithALineFeed)
{
    ombrio_test::TempDir dir;
    std::vector<std::string> files{WriteOneTree(dir)};
    ASSERT_TRUE(ArborSplit(files, dir.file("a.csv"), 2.0, 10.0, nullptr)); // a null progress is allowed
    const std::string text = ReadText(dir.file("a.csv"));
    EXPECT_EQ(text.substr(0, std::string(kHeader).size() + 1), std::string(kHeader) + "\n");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(ArborSplitTest, TileCountsFollowTheUnionExtent)
{
    // Ground corners set the header extent without taking part; one tree gives a table.
    struct Case {
        double width, height;
        int parts; // 2 * columns * rows
    } cases[] = {{1200, 300, 2 * 3 * 1}, {1000, 300, 2 * 3 * 1}, {499.9, 499.9, 2}, {500, 1000.5, 2 * 2 * 3}};
    for (const Case& c : cases) {
        std::vector<PointCloud> pts{Pt(kX0, kY0, 0, 2), Pt(kX0 + c.width, kY0 + c.height, 0, 2)};
        AddCone(pts, kX0 + 100, kY0 + 100, 3.0, 20.0, 5.0);
        SegmentRun run;
        Segment(run, pts);
        EXPECT_TRUE(run.ok) << c.width << " x " << c.height;
        EXPECT_EQ(run.progress.PartCount, c.parts) << c.width << " x " << c.height;
        EXPECT_EQ(run.table.rows.size(), 1u) << c.width << " x " << c.height;
    }
}

TEST(ArborSplitTest, ThresholdBelowOneWritesTheHeaderAndFails)
{
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);
    SegmentRun run;
    Segment(run, pts, 0.5);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.table.header, kHeader);
    EXPECT_TRUE(run.table.rows.empty());
}

TEST(ArborSplitTest, TreesWithoutAreaOrVolumeAreNotWritten)
{
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);     // written
    pts.push_back(Pt(kX0 + 50, kY0 + 50, 15));             // two points: no hull area
    pts.push_back(Pt(kX0 + 50.5, kY0 + 50, 14));
    AddCone(pts, kX0 + 80, kY0 + 20, 3.0, 1.9, 0.5);       // below 2 m: no volume
    pts.push_back(Pt(kX0, kY0, 0, 2));
    pts.push_back(Pt(kX0 + 100, kY0 + 100, 0, 2));
    SegmentRun run;
    Segment(run, pts);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.table.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(run.table.rows[0][0], kX0 + 20);
}

TEST(ArborSplitTest, HullsKeepTheStandardErrorQuiet)
{
    // qhull reports statistics for every volume hull and complaints for degenerate ones (a
    // tree whose points lie on a line has no area hull).
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);
    for (int i = 0; i < 5; ++i) pts.push_back(Pt(kX0 + 50 + 0.3 * i, kY0 + 50, 15 - i));
    ombrio_test::TempDir dir;
    const std::string captured = dir.file("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    SegmentRun run;
    Segment(run, pts);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.table.rows.size(), 1u);
    EXPECT_EQ(ReadText(captured), "");
}

TEST(ArborSplitTest, GroundPointsNeverTakePart)
{
    // A ground point above the top would otherwise be the tree's top.
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);
    pts.push_back(Pt(kX0 + 20.5, kY0 + 20, 40, 2));
    pts.push_back(Pt(kX0 + 40, kY0 + 40, 35, 2));
    SegmentRun run;
    Segment(run, pts);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.table.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(run.table.rows[0][2], 20.0);
}

TEST(ArborSplitTest, NoTreeFoundFailsWithTheHeaderKept)
{
    std::vector<PointCloud> pts{Pt(kX0, kY0, 10), Pt(kX0 + 30, kY0 + 30, 12)};
    SegmentRun run;
    Segment(run, pts);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.progress.Message, "No tree found!");
    EXPECT_EQ(run.table.header, kHeader);
    EXPECT_TRUE(run.table.rows.empty());
}

TEST(ArborSplitTest, TopOnATileEdgeIsWrittenOnceAndMeasuredWhole)
{
    // Tiles of 500 m from the union's west edge: x = kX0 + 500 is the edge shared by two tiles,
    // and y = kY0 + 500 (from the north edge at kY0 + 1000) the edge between two rows.
    std::vector<PointCloud> pts{Pt(kX0, kY0, 0, 2), Pt(kX0 + 1000, kY0 + 1000, 0, 2)};
    AddCone(pts, kX0 + 500, kY0 + 500, 3.0, 20.0, 5.0);
    AddCone(pts, kX0 + 500, kY0 + 200, 3.0, 20.0, 5.0);
    AddCone(pts, kX0 + 200, kY0 + 200, 3.0, 20.0, 5.0);
    AddCone(pts, kX0 + 1000, kY0 + 1000, 3.0, 20.0, 5.0); // on the union's north-east corner
    SegmentRun run;
    Segment(run, pts);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.table.rows.size(), 4u);
    for (const std::vector<double>& r : run.table.rows) {
        if (r[0] == kX0 + 1000) continue; // cut by the extent
        EXPECT_DOUBLE_EQ(r[4], run.table.rows[0][4]) << r[0] << ", " << r[1];
        EXPECT_DOUBLE_EQ(r[5], run.table.rows[0][5]) << r[0] << ", " << r[1];
    }
}

TEST(ArborSplitTest, UncreatableTableFailsBeforeAnyRead)
{
    ombrio_test::TempDir dir;
    std::vector<std::string> files{WriteOneTree(dir)};
    const std::string& las = files[0];
    RecordingProgress progress;
    EXPECT_FALSE(ArborSplit(files, dir.file("missing/a.csv"), 2.0, 10.0, &progress));
    EXPECT_EQ(progress.steps, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.ldx"))); // no point was read
    // Nor may the table replace an input.
    EXPECT_FALSE(ArborSplit(files, las, 2.0, 10.0, &progress));
    EXPECT_GT(std::filesystem::file_size(las), 1000u);
}

TEST(ArborSplitTest, NonsenseExtentOfOverAMillionTilesFails)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("a.las");
    ASSERT_TRUE(WriteLas(las, {Pt(0, 0, 10), Pt(2e7, 2e7, 10)}, 1e7, 1e7));
    std::vector<std::string> files{las};
    RecordingProgress progress;
    EXPECT_FALSE(ArborSplit(files, dir.file("a.csv"), 2.0, 10.0, &progress));
    EXPECT_EQ(progress.steps, 0);
}

TEST(ArborSplitTest, UnreadableExtentsFail)
{
    ombrio_test::TempDir dir;
    std::vector<std::string> none;
    EXPECT_FALSE(ArborSplit(none, dir.file("a.csv"), 2.0, 10.0, nullptr));
    std::vector<std::string> missing{dir.file("missing.las")};
    EXPECT_FALSE(ArborSplit(missing, dir.file("a.csv"), 2.0, 10.0, nullptr));
    // A file of one point has an empty extent.
    const std::string las = dir.file("a.las");
    ASSERT_TRUE(WriteLas(las, {Pt(10, 10, 10)}));
    std::vector<std::string> one{las};
    EXPECT_FALSE(ArborSplit(one, dir.file("a.csv"), 2.0, 10.0, nullptr));
}

TEST(ArborSplitTest, CancelStopsLabellingOrMeasuring)
{
    std::vector<PointCloud> pts;
    AddCone(pts, kX0 + 20, kY0 + 20, 3.0, 20.0, 5.0);
    AddCone(pts, kX0 + 40, kY0 + 20, 3.0, 20.0, 5.0);
    const int n = int(pts.size());
    struct Case {
        int cancelAt;
        const char* message;
        size_t rows;
    } cases[] = {{5, "Las Segment Cancel! Exiting...", 0}, {n + 1, "Point Cloud Segmentation Cancel! Exiting...", 1}};
    for (const Case& c : cases) {
        SegmentRun run;
        run.progress.cancelAt = c.cancelAt;
        Segment(run, pts);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.progress.Message, c.message);
        EXPECT_EQ(run.table.rows.size(), c.rows);
    }
}

// Labelling on its own: which tree each point joins.

namespace {

std::vector<arborsplit::LabelledPoint> Label(std::vector<OmbrioIO::XYZ> pts, double threshold = 2.0)
{
    arborsplit::Box box{-10, 10, -10, 10};
    std::vector<arborsplit::LabelledPoint> out;
    EXPECT_TRUE(arborsplit::LabelPoints(pts, threshold, box, nullptr, out));
    return out;
}

int LabelAt(const std::vector<arborsplit::LabelledPoint>& pts, double x, double y)
{
    for (const auto& p : pts)
        if (p.x == x && p.y == y) return p.label;
    return -2;
}

} // namespace

TEST(ArborSplitTest, LabellingJoinsTheNearestStrictlyHigherNeighbour)
{
    // Tops 3 apart stay two trees; a lower point within 2 of both joins the nearer top.
    auto a = Label({{0, 0, 10}, {3, 0, 10.5}, {1.2, 0, 5}});
    EXPECT_EQ(LabelAt(a, 3, 0), 0);
    EXPECT_EQ(LabelAt(a, 0, 0), 1);
    EXPECT_EQ(LabelAt(a, 1.2, 0), 1);
    auto b = Label({{0, 0, 10}, {3, 0, 10.5}, {1.8, 0, 5}});
    EXPECT_EQ(LabelAt(b, 1.8, 0), 0);
    // Neighbours only at the same height: each point starts its own tree.
    auto c = Label({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}});
    EXPECT_EQ(LabelAt(c, 0, 0) + LabelAt(c, 1, 0) + LabelAt(c, 0, 1), 0 + 1 + 2);
    // A neighbour at exactly the threshold is not near; below it is.
    auto d = Label({{0, 0, 10}, {2, 0, 5}, {-1.99, 0, 5}});
    EXPECT_EQ(LabelAt(d, 2, 0), 1);
    EXPECT_EQ(LabelAt(d, -1.99, 0), 0);
    // Equally near higher neighbours: the first one found wins (the point's own cell first).
    auto e = Label({{0.5, 0.5, 10}, {0.5, 3.5, 11}, {0.5, 2.0, 5}});
    EXPECT_EQ(LabelAt(e, 0.5, 2.0), LabelAt(e, 0.5, 3.5));
}

TEST(ArborSplitTest, LabellingRefusesAThresholdBelowOne)
{
    std::vector<OmbrioIO::XYZ> pts{{0, 0, 1}};
    std::vector<arborsplit::LabelledPoint> out;
    EXPECT_FALSE(arborsplit::LabelPoints(pts, 0.99, {-1, 1, -1, 1}, nullptr, out));
    EXPECT_FALSE(arborsplit::LabelPoints(pts, std::nan(""), {-1, 1, -1, 1}, nullptr, out));
}

// Points are searched and crowns measured on several threads; the table is the one a single
// thread writes, byte for byte. Overlapping crowns of different heights on a 5 m lattice, more
// points than one search chunk.
TEST(ArborSplitTest, TableOnSeveralThreadsIsTheOneThreadTable)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            AddCone(pts, kX0 + 20 + 5.0 * i + 0.3 * (j % 3), kY0 + 20 + 5.0 * j, 3.2, 14.0 + (i * 7 + j * 5) % 9, 4.0, 0.3);
    ASSERT_GT(pts.size(), 70000u);
    ombrio_test::TempDir dir;
    const std::string las = dir.file("stand.las");
    ASSERT_TRUE(WriteLas(las, pts, kX0, kY0));
    std::vector<std::string> files{las};
    auto text = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    parallel_parts::threadLimit = 1;
    const bool one = ArborSplit(files, dir.file("one_PCS.csv"), 2.0, 10.0, nullptr);
    parallel_parts::threadLimit = 0;
    ASSERT_TRUE(one);
    ASSERT_TRUE(ArborSplit(files, dir.file("many_PCS.csv"), 2.0, 10.0, nullptr));
    EXPECT_GT(ReadTable(dir.file("many_PCS.csv")).rows.size(), 200u);
    EXPECT_EQ(text(dir.file("many_PCS.csv")), text(dir.file("one_PCS.csv")));
}
