/*
 * Checks LasMerge and LasTile on generated files, so that counts, extents, tile numbers and
 * progress calls can be worked out by hand. Line and Point make points, the MergeTile fixture
 * writes and reads them in a temporary folder of its own for each test, and ExpectSamePoints
 * compares results in order. LasMerge returns 0.9 when done, 0.4 when cancelled, 0.1 when it
 * refuses or cannot write, and 2.0 when an input cannot be opened. LasTile returns a bool and
 * appends the paths of the tiles it wrote to the caller's list.
 */
#include "PointOps.h"
#include "PointOpsTestSupport.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

using OmbrioIO::PointCloud;
using OmbrioIO::PointHeader;
using pointops_test::MakeHeader;
using pointops_test::Point;
using pointops_test::RecordingProgress;
namespace fs = std::filesystem;

namespace {

// A slanted row of points whose steps of 0.25, 0.5 and 1 are whole multiples of 0.01, so they
// survive storage at that scale and can be compared to 1e-9. Return numbers cycle from 1 to
// returns and classes from 1 to 5.
std::vector<PointCloud> Line(int n, double x0, double y0, double z0, int returns = 3)
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < n; ++i) pts.push_back(Point(x0 + i * 0.25, y0 + i * 0.5, z0 + i, 1 + i % returns, returns, 1 + i % 5));
    return pts;
}

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves this
// function only, so the calling test carries on.
void ExpectSamePoints(const std::vector<PointCloud>& got, const std::vector<PointCloud>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
        ASSERT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
        ASSERT_NEAR(got[i].z, want[i].z, tolerance) << "point " << i;
        ASSERT_EQ(got[i].returnNumber, want[i].returnNumber) << "point " << i;
        ASSERT_EQ(got[i].classification, want[i].classification) << "point " << i;
    }
}

class MergeTile : public ::testing::Test {
protected:
    ombrio_test::TempDir dir;

    std::string Write(const std::string& name, const std::vector<PointCloud>& pts, const PointHeader& h = MakeHeader(1))
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(pointops_test::WriteLasFile(path, h, pts));
        return path;
    }
    static std::vector<PointCloud> Read(const std::string& path, PointHeader* header = nullptr)
    {
        PointHeader h;
        std::vector<PointCloud> pts;
        EXPECT_TRUE(pointops_test::ReadLasFile(path, h, pts)) << path;
        if (header) *header = h;
        return pts;
    }
};

TEST_F(MergeTile, MergeStopsAtAnUnreadableFileAfterTheFirstFilesPoints)
{
    const std::vector<PointCloud> a = Line(10, 100, 200, 5);
    std::vector<std::string> files = {Write("a.las", a), dir.file("missing.las"), Write("c.las", Line(5, 0, 0, 0))};
    const std::string out = dir.file("merged.las");
    C_PointOps ops;
    RecordingProgress progress;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ops.LasMerge(files, out, &progress), 2.0f);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("文件" + files[1] + "打开失败！"), std::string::npos) << said;
    // What was merged before the stop remains a readable file with the first input's ten points;
    // nothing from c.las is in it.
    ExpectSamePoints(Read(out), a, 1e-9);
    EXPECT_EQ(progress.partCount, 3);
}

TEST_F(MergeTile, MergedHeaderSumsCountsAndUnitesExtents)
{
    const std::vector<PointCloud> a = Line(7, 100, 200, 5, 2);
    const std::vector<PointCloud> c = Line(11, 50, 400, -3, 4);
    std::vector<std::string> files = {Write("a.las", a), Write("empty.las", {}), Write("c.las", c)};
    const std::string out = dir.file("merged.las");
    C_PointOps ops;
    RecordingProgress progress;
    EXPECT_EQ(ops.LasMerge(files, out, &progress), 0.9f);

    PointHeader h;
    std::vector<PointCloud> want = a;
    want.insert(want.end(), c.begin(), c.end());
    ExpectSamePoints(Read(out, &h), want, 1e-9);
    EXPECT_EQ(h.pointRecordsCount, 18u);
    std::array<uint32_t, 5> byReturn{};
    // Seven points cycle over 2 returns and eleven over 4, so returns 1 to 5 should count 4 + 3 =
    // 7, 3 + 3 = 6, 3, 2 and 0, which add up to 18.
    for (const PointCloud& p : want) ++byReturn[p.returnNumber - 1];
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(h.pointRecordsByReturn[k], byReturn[k]);
    // Each bound comes from whichever file reaches further: the lowest x is c's 50, the highest
    // a's 100 + 6 * 0.25 = 101.5, and the highest z a's 5 + 6 = 11 against c's 7.
    EXPECT_DOUBLE_EQ(h.minX, 50);
    EXPECT_DOUBLE_EQ(h.maxX, 100 + 6 * 0.25);
    EXPECT_DOUBLE_EQ(h.minY, 200);
    EXPECT_DOUBLE_EQ(h.maxY, 400 + 10 * 0.5);
    EXPECT_DOUBLE_EQ(h.minZ, -3);
    EXPECT_DOUBLE_EQ(h.maxZ, 11);
    // One step per chunk, the part offset moved on after each file; the empty file takes no
    // step, so its third of the bar is never reached.
    EXPECT_EQ(progress.steps, 2);
    EXPECT_NEAR(progress.PartOffset, 2.0 / 3, 1e-9);
}

TEST_F(MergeTile, MergeReencodesOtherScalesOffsetsAndFormats)
{
    // The first non-empty file sets format 1, scale 0.01 and offset 0; the next one has
    // millimetres, offsets and colour.
    PointHeader fine = MakeHeader(3, 2, 0.001, 0);
    fine.offsetX = 1000;
    fine.offsetY = 2000;
    std::vector<PointCloud> b;
    for (int i = 0; i < 50; ++i) b.push_back(Point(1000.123 + i * 0.017, 2000.456 + i * 0.031, 7.777 + i * 0.003));
    const std::vector<PointCloud> a = Line(20, 990, 1990, 3);
    // The empty file comes first with a scale of 1 and an offset of 5. Were its header used for
    // the output, coordinates would be rounded to whole metres and the checks below would fail.
    std::vector<std::string> files = {Write("empty.las", {}, MakeHeader(0, 2, 1.0, 5)), Write("a.las", a),
                                      Write("b.las", b, fine)};
    const std::string out = dir.file("merged.las");
    C_PointOps ops;
    RecordingProgress progress;
    ASSERT_EQ(ops.LasMerge(files, out, &progress), 0.9f);

    // Within half a step of the output's scale from the coordinates the inputs hold.
    PointHeader h;
    std::vector<PointCloud> want = Read(files[1]);
    const std::vector<PointCloud> stored = Read(files[2]);
    want.insert(want.end(), stored.begin(), stored.end());
    ExpectSamePoints(Read(out, &h), want, 0.005 + 1e-9);
    EXPECT_EQ(h.dataFormatId, 1);
    EXPECT_EQ(h.scaleX, 0.01);
    EXPECT_EQ(h.offsetX, 0);
    EXPECT_EQ(h.pointRecordsCount, 70u);
}

// far.las is valid by itself, as 3e7 fits 32 bits at its scale of 1. The failure comes only from
// re-encoding it at the scale of a.las, the first file: 3,000,000,000 is more than 2,147,483,647.
TEST_F(MergeTile, MergeRefusesACoordinateThatDoesNotFit)
{
    // 3e7 m at a 0.01 scale and no offset is 3e9 units: past 32 bits.
    std::vector<std::string> files = {Write("a.las", Line(3, 0, 0, 0)),
                                      Write("far.las", {Point(3e7, 0, 0)}, MakeHeader(1, 2, 1.0, 0))};
    C_PointOps ops;
    RecordingProgress progress;
    EXPECT_EQ(ops.LasMerge(files, dir.file("merged.las"), &progress), 0.1f);
}

TEST_F(MergeTile, MergeRefusesToReplaceAnInputAndUnwritableOutputs)
{
    std::vector<std::string> files = {Write("a.las", Line(3, 0, 0, 0)), Write("b.las", Line(4, 9, 9, 9))};
    const auto before = pointops_test::FileBytes(files[1]);
    C_PointOps ops;
    RecordingProgress progress;
    EXPECT_EQ(ops.LasMerge(files, files[1], &progress), 0.1f);
    // The same file spelled with a "." in its path: comparing the path strings alone would miss
    // it, and the input would be overwritten.
    EXPECT_EQ(ops.LasMerge(files, (dir.path() / "." / "b.las").string(), &progress), 0.1f);
    EXPECT_EQ(pointops_test::FileBytes(files[1]), before);
    EXPECT_EQ(ops.LasMerge(files, dir.file("missing/merged.las"), &progress), 0.1f);

    // Only empty inputs, or none: done, and no file.
    std::vector<std::string> empty = {Write("e1.las", {}), Write("e2.las", {})};
    EXPECT_EQ(ops.LasMerge(empty, dir.file("none.las"), &progress), 0.9f);
    std::vector<std::string> nothing;
    EXPECT_EQ(ops.LasMerge(nothing, dir.file("none.las"), &progress), 0.9f);
    EXPECT_FALSE(fs::exists(dir.file("none.las")));

    RecordingProgress cancelling;
    cancelling.cancelAt = 1;
    EXPECT_EQ(ops.LasMerge(files, dir.file("cancelled.las"), &cancelling), 0.4f);
}

TEST_F(MergeTile, BothReadTwoAndAHalfMillionPointsInThreeChunks)
{
    std::vector<PointCloud> pts(2500000);
    for (size_t i = 0; i < pts.size(); ++i) {
        // Every chunk reaches every tile.
        pts[i].x = double(i % 2000) * 0.01;
        // 2000 and 1249 have no common factor, so x and y run through all 2,498,000 pairs before
        // one repeats, and the points spread over the whole area.
        pts[i].y = double(i % 1249) * 0.01;
        pts[i].z = double(i % 97);
        pts[i].returnNumber = 1;
        pts[i].numberOfReturns = 1;
    }
    std::vector<std::string> files = {Write("big.las", pts, MakeHeader(0))};
    C_PointOps ops;
    RecordingProgress progress;
    const std::string out = dir.file("merged.las");
    ASSERT_EQ(ops.LasMerge(files, out, &progress), 0.9f);
    EXPECT_EQ(progress.lastStepNum, 3);
    EXPECT_EQ(progress.steps, 3);
    ExpectSamePoints(Read(out), pts, 1e-9);

    // Tiles of 5 x 5 m over 19.99 x 12.48 m: 4 columns and 3 rows, each filled over three
    // chunks.
    RecordingProgress tiling;
    std::vector<std::string> tiles;
    ASSERT_TRUE(ops.LasTile(files[0], dir.file("t"), 5, 5, &tiling, tiles));
    EXPECT_EQ(tiles.size(), 12u);
    EXPECT_EQ(tiling.setPosCalls, 3 * 12 + 1);
    EXPECT_NEAR(tiling.Position, 0.99, 1e-12);
    size_t total = 0;
    for (const std::string& t : tiles) {
        PointHeader h;
        const std::vector<PointCloud> in = Read(t, &h);
        EXPECT_EQ(h.pointRecordsCount, in.size());
        total += in.size();
    }
    EXPECT_EQ(total, pts.size());
}

TEST_F(MergeTile, TenByTenInFourByFourTilesNamesCellsWithGaps)
{
    // Cells are numbered column by column over 3 x 3 cells: (x, y) -> trunc(x/4) * 3 + trunc(y/4).
    const std::vector<PointCloud> pts = {Point(0, 0, 0),  Point(10, 10, 8), Point(5, 1, 3), Point(1, 9, 4),
                                         Point(9, 5, 6), Point(6, 2, 1.5), Point(0.5, 8.5, 2)};
    const std::string in = Write("plot.las", pts);
    const std::string prefix = dir.file("tile");
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<std::string> tiles = {"kept"};
    ASSERT_TRUE(ops.LasTile(in, prefix, 4, 4, &progress, tiles));
    // Tiles are listed by rising cell number, and cells without points get neither a file nor an
    // entry. For instance (9, 5) is in column 2, row 1, so its cell is 2 * 3 + 1 = 7.
    const std::vector<std::string> names = {"kept", prefix + "_0.las", prefix + "_2.las", prefix + "_3.las",
                                            prefix + "_7.las", prefix + "_8.las"};
    EXPECT_EQ(tiles, names);
    for (int gap : {1, 4, 5, 6}) EXPECT_FALSE(fs::exists(prefix + "_" + std::to_string(gap) + ".las"));

    // Within a tile the points keep their input order: (1, 9) and (0.5, 8.5) both fall in cell 2,
    // in that order.
    std::map<std::string, std::vector<PointCloud>> want = {{names[1], {pts[0]}},
                                                           {names[2], {pts[3], pts[6]}},
                                                           {names[3], {pts[2], pts[5]}},
                                                           {names[4], {pts[4]}},
                                                           {names[5], {pts[1]}}};
    for (const auto& [name, expected] : want) {
        PointHeader h;
        ExpectSamePoints(Read(name, &h), expected, 1e-9);
        EXPECT_EQ(h.pointRecordsCount, expected.size());
    }
    PointHeader first;
    Read(names[1], &first);
    EXPECT_EQ(first.minZ, 0); // the lowest point of the tile has z 0
    // Empty cells are reported too: nine cells and one more call, although only five files are
    // written.
    EXPECT_EQ(progress.setPosCalls, 9 + 1);
}

TEST_F(MergeTile, TileRefusesAMillionTilesBeforeAllocating)
{
    const std::string in = Write("wide.las", {Point(0, 0, 0), Point(1000, 1000, 0)});
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<std::string> tiles;
    // A cell of 0.01 over 1,000 m gives about 100,001 tiles a side, some ten billion in all. Sizes
    // of 0 and NaN are refused as well, since dividing by them gives no usable tile count.
    EXPECT_FALSE(ops.LasTile(in, dir.file("t"), 0.01, 0.01, &progress, tiles));
    EXPECT_FALSE(ops.LasTile(in, dir.file("t"), 0, 10, &progress, tiles));
    EXPECT_FALSE(ops.LasTile(in, dir.file("t"), 10, NAN, &progress, tiles));
    // 1,000 x 1,000 tiles are still allowed.
    EXPECT_TRUE(ops.LasTile(in, dir.file("t"), 1000.0 / 999.5, 1000.0 / 999.5, &progress, tiles));
    // 1000 / (1000 / 999.5) is 999.5, so each side has 999 + 1 = 1,000 tiles, clear of a whole
    // number where rounding could tip the count. Two points in opposite corners fill two tiles,
    // and the refused calls before added nothing to the list.
    EXPECT_EQ(tiles.size(), 2u);
    // One progress object served all four calls, so the three refused ones reported no position.
    EXPECT_EQ(progress.setPosCalls, 1000000 + 1);
}

TEST_F(MergeTile, TilesAreLaidOverThePointsWhereTheHeaderBoxMissesThem)
{
    // A header that claims a smaller box than its points, as some files do.
    const std::vector<PointCloud> pts = {Point(-3, 5, 1), Point(2, 2, 1), Point(8, 8, 1), Point(25, -4, 1), Point(9, 9, 1)};
    const std::string in = Write("spurious.las", pts);
    std::vector<char> bytes = pointops_test::FileBytes(in);
    // A LAS header holds each axis's upper bound before its lower one, as eight-byte little-endian
    // doubles. The copies below write the host's own byte order, so they rely on a little-endian
    // machine.
    const double box[4] = {10, 0, 10, 0}; // max X, min X, max Y, min Y
    std::memcpy(bytes.data() + 179, &box[0], 8);
    std::memcpy(bytes.data() + 187, &box[1], 8);
    std::memcpy(bytes.data() + 195, &box[2], 8);
    std::memcpy(bytes.data() + 203, &box[3], 8);
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

    C_PointOps ops;
    RecordingProgress progress;
    std::vector<std::string> tiles;
    ASSERT_TRUE(ops.LasTile(in, dir.file("s"), 5, 5, &progress, tiles));
    size_t total = 0;
    for (const std::string& t : tiles) total += Read(t).size();
    EXPECT_EQ(total, pts.size());
    // Over the points' extent, from (-3, -4): (8, 8) and (9, 9) share a tile, the others one each.
    EXPECT_EQ(tiles.size(), 4u);
}

TEST_F(MergeTile, TileRefusesToReplaceItsInputAndReportsFailedWrites)
{
    const std::string in = Write("t_0.las", {Point(1, 1, 1), Point(6, 6, 1)});
    const auto before = pointops_test::FileBytes(in);
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<std::string> tiles;
    // The prefix t makes the first tile t_0.las, which is the input. The refusal must come before
    // anything is written, as the unchanged bytes and the empty list show.
    EXPECT_FALSE(ops.LasTile(in, dir.file("t"), 5, 5, &progress, tiles));
    EXPECT_EQ(pointops_test::FileBytes(in), before);
    EXPECT_TRUE(tiles.empty());

    EXPECT_FALSE(ops.LasTile(in, dir.file("missing/t"), 5, 5, &progress, tiles));
    EXPECT_TRUE(tiles.empty());
    EXPECT_FALSE(ops.LasTile(dir.file("none.las"), dir.file("u"), 5, 5, &progress, tiles));

    // Cancelled after the first cell: its tile stays, listed.
    RecordingProgress cancelling;
    cancelling.cancelAt = 2;
    EXPECT_FALSE(ops.LasTile(in, dir.file("u"), 5, 5, &cancelling, tiles));
    // (1, 1) is in cell 0 and (6, 6) in cell 3 of a 2 x 2 layout. Only the first was written
    // before the stop, and the failed calls above left nothing in the list.
    EXPECT_EQ(tiles, std::vector<std::string>{dir.file("u_0.las")});
}

} // namespace
