#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

#include "DataInterpolation.h"
#include "EpsgWkt.h"
#include "FileSizeLimit.h"
#include "GridTestSupport.h"
#include "KrigingReference.h"
#include "LasFileContents.h"
#include "LasFixture.h"
#include "ParallelParts.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;
using grid_test::CountingProgress;
using grid_test::ReadRaster;
using las_fixture::Point;

enum class Method { Idw, Kriging };
enum class Mode { Dem, Dsm, NoFilter };

C_DataInterpolation Configured(double cell, Mode mode)
{
    C_DataInterpolation g;
    g.power = 2;
    g.cellWidth = cell;
    g.cellHeight = cell;
    g.classValue = 2;
    g.filterByClass = mode == Mode::Dem;
    g.firstReturnsOnly = mode == Mode::Dsm;
    return g;
}

float Grid(Method method, C_DataInterpolation& g, const std::vector<std::string>& files, const std::string& out,
          CProcessBase* progress, double radius = -1)
{
    if (radius < 0) radius = 300 * g.cellWidth;
    return method == Method::Idw ? g.IDW(files, out, radius, progress)
                                 : g.KrigingInterpolation(files, out, radius, 150.0f, progress);
}

// ---------------------------------------------------------------------------------------------
// A ground-plus-canopy pair of overlapping files near UTM coordinates. Every cell with data
// holds a ground point (class 2, second return) exactly on its centre, two first returns above
// it and a higher second return that is not ground.

constexpr double X0 = 500000, Y0 = 5200000;
constexpr int kCols = 51, kRows = 40; // extent 50.5 x 40

double Ground(int c, int r) { return 100 + 0.1 * c + 0.05 * r; }
bool InA(int c, int r) { return c <= 29 && r >= 20; }
bool InB(int c, int r) { return c >= 20 && r <= 29 && !InA(c, r); }
bool HasData(int c, int r) { return InA(c, r) || InB(c, r); }

void AddCell(las_fixture::Writer& w, int c, int r)
{
    const double cx = X0 + c + 0.5, cy = Y0 + kRows - r - 0.5, g = Ground(c, r);
    w.Add({cx, cy, g, 2, 2, 2});
    w.Add({cx - 0.25, cy, g + 10, 1, 1, 2});
    w.Add({cx, cy - 0.25, g + 12, 1, 1, 2});
    w.Add({cx - 0.25, cy - 0.25, g + 30, 1, 2, 2});
}

std::vector<std::string> WritePair(const ombrio_test::TempDir& dir)
{
    const std::string a = dir.file("pair_a.las"), b = dir.file("pair_b.las");
    las_fixture::Writer wa(a, X0, Y0), wb(b, X0, Y0);
    wa.Add({X0, Y0, 0, 1, 1, 1});
    wb.Add({X0 + 50.5, Y0 + kRows, 0, 1, 1, 1});
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            if (InA(c, r)) AddCell(wa, c, r);
            if (InB(c, r)) AddCell(wb, c, r);
        }
    return {a, b};
}

TEST(Interpolation, GroundCanopyPairGivesTheExpectedDemAndDsm)
{
    ombrio_test::TempDir dir;
    const std::vector<std::string> files = WritePair(dir);

    struct Case {
        Method method;
        Mode mode;
        std::function<double(int, int)> expected; // NaN: not checked
        std::function<bool(int, int)> checked;
    } cases[] = {
        {Method::Idw, Mode::Dem, [](int c, int r) { return Ground(c, r); }, HasData},
        {Method::Idw, Mode::Dsm, [](int c, int r) { return Ground(c, r) + 12; }, HasData},
        // A lone ground sample widens to its 3 x 3 neighbours; kriging reproduces the sample
        // that lies on the centre.
        {Method::Kriging, Mode::Dem, [](int c, int r) { return Ground(c, r); }, HasData},
        // Two first returns per cell are too few: the 3 x 3 neighbourhood's highest is taken.
        {Method::Kriging, Mode::Dsm, [](int c, int r) { return Ground(c + 1, r + 1) + 12; },
         [](int c, int r) { return c >= 1 && c <= 18 && r >= 21 && r <= 38; }},
    };
    int run = 0;
    for (Case& tc : cases) {
        SCOPED_TRACE("case " + std::to_string(run));
        const std::string out = dir.file("out" + std::to_string(run++) + ".tif");
        C_DataInterpolation g = Configured(1.0, tc.mode);
        CountingProgress progress;
        ASSERT_NEAR(Grid(tc.method, g, files, out, &progress), 0.9, 1e-6);
        EXPECT_EQ(progress.Message, "Processing...");
        EXPECT_EQ(progress.stepNum, 3 * 2);
        EXPECT_EQ(progress.steps, 3 * 2);

        const grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, kCols);
        EXPECT_EQ(r.height, kRows);
        EXPECT_EQ(r.bands, 1);
        EXPECT_EQ(r.type, GDT_Float64);
        EXPECT_EQ(r.transform, (std::array<double, 6>{X0, 1, 0, Y0 + kRows, 0, -1}));
        int wrong = 0;
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < kCols; ++col)
                if (tc.checked(col, row) && std::fabs(r.at(col, row) - tc.expected(col, row)) > 1e-6 && wrong++ < 5)
                    ADD_FAILURE() << "cell " << col << "," << row << ": " << r.at(col, row) << " instead of "
                                  << tc.expected(col, row);
        EXPECT_EQ(wrong, 0);
        // Nothing lies within 19 cells of the top-left corner.
        EXPECT_EQ(r.at(0, 0), C_DataInterpolation::kNoData);
    }

    // An independent reader sees the same grid.
    const std::string info =
        grid_test::Compact(grid_test::Run("gdalinfo -json '" + dir.file("out0.tif") + "' 2>/dev/null"));
    if (info.empty()) GTEST_SKIP() << "gdalinfo not available";
    EXPECT_NE(info.find("\"size\":[51,40]"), std::string::npos) << info;
    EXPECT_NE(info.find("\"type\":\"Float64\""), std::string::npos) << info;
    EXPECT_EQ(info.find("\"band\":2"), std::string::npos) << "one band";
}

// ---------------------------------------------------------------------------------------------
// Cell rules on a 4 x 4 m fixture; the cell checked is column 1, row 1 (centre 1.5, 2.5 from
// the lower-left corner). The two corner points have a class and return no filter keeps.

constexpr double OX = 1000, OY = 2000;

struct CellCase {
    const char* name;
    Method method;
    Mode mode;
    std::vector<Point> points; // relative to (OX, OY)
    double expected;
    double radius = -1;
};

double Weighted(std::vector<std::pair<double, double>> distanceAndZ)
{
    double sz = 0, sw = 0;
    for (auto [d, z] : distanceAndZ) sz += z / (d * d), sw += 1 / (d * d);
    return sz / sw;
}

double KrigedAtCentre(std::vector<Point> pts)
{
    std::vector<TPoint3D<double>> s;
    for (const Point& p : pts) s.push_back({p.x, p.y, p.z});
    return KrigingReference(s, 1.5, 2.5);
}

TEST(Interpolation, CellRules)
{
    const std::vector<Point> kriged = {{1.3, 2.5, 10, 2, 1, 1}, {1.7, 2.5, 12, 2, 1, 1}, {2.5, 2.8, 20, 2, 1, 1}};
    const CellCase cases[] = {
        {"a ground point on the centre wins over a nearer crowd", Method::Idw, Mode::Dem,
         {{1.5, 2.5, 5, 2, 1, 1}, {1.7, 2.3, 100, 2, 1, 1}, {1.6, 2.6, 90, 2, 1, 1}}, 5},
        {"a single point in its cell widens the search", Method::Idw, Mode::Dem,
         {{1.5, 2.6, 10, 2, 1, 1}, {2.5, 2.5, 20, 2, 1, 1}}, Weighted({{0.1, 10}, {1.0, 20}})},
        // Ground 28 cells away, beyond the widest search and the block's ring.
        {"no ground point within 19 cells gives no data", Method::Idw, Mode::Dem,
         {{1.5, 2.5, 5, 1, 1, 1}, {1.6, 2.5, 6, 1, 1, 1}, {30, 2, 8, 2, 1, 1}, {30.5, 2, 8, 2, 1, 1}},
         C_DataInterpolation::kNoData},
        {"first returns: the highest, later returns never raise it", Method::Idw, Mode::Dsm,
         {{1.4, 2.5, 5, 1, 1, 2}, {1.6, 2.5, 7, 1, 1, 2}, {1.5, 2.4, 20, 1, 2, 2}}, 7},
        // The point on the centre of cell (3, 0) keeps the grid from being empty.
        {"a radius below every distance gives no data", Method::Idw, Mode::Dem,
         {{1.6, 2.5, 5, 2, 1, 1}, {1.4, 2.5, 7, 2, 1, 1}, {3.5, 3.5, 9, 2, 1, 1}}, C_DataInterpolation::kNoData,
         0.05},
        {"without filters every point is weighed", Method::Idw, Mode::NoFilter,
         {{1.1, 2.5, 2, 1, 3, 3}, {1.9, 2.5, 4, 5, 2, 2}}, 3},
        {"kriging: two matches widen to the first search with three", Method::Kriging, Mode::Dem, kriged,
         KrigedAtCentre(kriged)},
        {"kriging: first returns need three", Method::Kriging, Mode::Dsm,
         {{1.4, 2.5, 5, 1, 1, 2}, {1.6, 2.5, 7, 1, 1, 2}, {2.5, 2.5, 9, 1, 1, 2}}, 9},
    };
    ombrio_test::TempDir dir;
    int i = 0;
    for (const CellCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<Point> pts = {{0, 0, 0, 7, 3, 3}, {4, 4, 0, 7, 3, 3}};
        for (Point p : tc.points) pts.push_back(p);
        for (Point& p : pts) p.x += OX, p.y += OY;
        const std::string las = dir.file("cell" + std::to_string(i) + ".las");
        const std::string out = dir.file("cell" + std::to_string(i++) + ".tif");
        las_fixture::Write(las, pts, OX, OY, 0.001);
        C_DataInterpolation g = Configured(1.0, tc.mode);
        CountingProgress progress;
        ASSERT_NEAR(Grid(tc.method, g, {las}, out, &progress, tc.radius), 0.9, 1e-6);
        const grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok);
        ASSERT_GE(r.width, 4);
        EXPECT_NEAR(r.at(1, 1), tc.expected, 1e-9);
    }
}

TEST(Interpolation, KrigingSolvesTheNearest256SamplesOfACrowdedCell)
{
    // 300 ground points in one 1 m cell: the estimate is the kriging of the 256 nearest.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.02, 0.98), z(10, 20);
    std::vector<Point> crowd;
    for (int i = 0; i < 300; ++i) crowd.push_back({1 + u(rng), 2 + u(rng), std::round(z(rng) * 100) / 100, 2, 1, 1});
    for (Point& p : crowd) p.x = std::round(p.x * 1000) / 1000, p.y = std::round(p.y * 1000) / 1000;
    std::vector<Point> nearest = crowd;
    std::stable_sort(nearest.begin(), nearest.end(), [](const Point& a, const Point& b) {
        return std::hypot(a.x - 1.5, a.y - 2.5) < std::hypot(b.x - 1.5, b.y - 2.5);
    });
    nearest.resize(256);
    ASSERT_GT(std::fabs(KrigedAtCentre(crowd) - KrigedAtCentre(nearest)), 1e-4) << "the fixture tells the cap apart";

    ombrio_test::TempDir dir;
    std::vector<Point> pts = {{0, 0, 0, 7, 3, 3}, {4, 4, 0, 7, 3, 3}};
    for (Point p : crowd) pts.push_back(p);
    for (Point& p : pts) p.x += OX, p.y += OY;
    las_fixture::Write(dir.file("crowd.las"), pts, OX, OY, 0.001);
    C_DataInterpolation g = Configured(1.0, Mode::Dem);
    CountingProgress progress;
    ASSERT_NEAR(g.KrigingInterpolation({dir.file("crowd.las")}, dir.file("crowd.tif"), 300, 150.0f, &progress), 0.9, 1e-6);
    const grid_test::Raster r = ReadRaster(dir.file("crowd.tif"));
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.at(1, 1), KrigedAtCentre(nearest), 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Blocks: size by cell size, one step per block, the last block column and row cut at the
// extent (the raster has ceil(extent / cell) columns and every block write fits).

TEST(Interpolation, BlockLayoutFollowsCellSize)
{
    struct Case {
        double cell, width, height;
        int columns, rows, blocks;
    } cases[] = {
        {1, 41.5, 21, 42, 21, 3 * 2},   // 20-cell blocks
        {10, 400, 200, 40, 20, 2 * 1},  // 10 is not above 10: still 20
        {15, 400, 200, 27, 14, 3 * 2},  // 10-cell blocks
        {25, 400, 200, 16, 8, 3 * 2},   // 7-cell blocks
        {35, 400, 200, 12, 6, 4 * 2},   // 3-cell blocks
        {150, 400, 200, 3, 2, 3 * 2},   // one-cell blocks
        {0.1, 2.25, 0.65, 23, 7, 2 * 1}, // sizes that are not exact in binary
        {0.3, 6.1, 6.1, 21, 21, 2 * 2},
    };
    ombrio_test::TempDir dir;
    int i = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE("cell " + std::to_string(tc.cell));
        const std::string las = dir.file("layout" + std::to_string(i) + ".las");
        const std::string out = dir.file("layout" + std::to_string(i++) + ".tif");
        // Three ground points inside the first cell give every method something to grid.
        const double c3 = 0.3 * tc.cell, c4 = 0.4 * tc.cell;
        las_fixture::Write(las, {{OX, OY, 1, 2, 1, 1}, {OX + tc.width, OY + tc.height, 3, 2, 1, 1},
                                 {OX + tc.width, OY, 5, 2, 1, 1}, {OX + c3, OY + c3, 2, 2, 1, 1},
                                 {OX + c4, OY + c3, 2, 2, 1, 1}, {OX + c3, OY + c4, 2, 2, 1, 1}},
                           0, 0, 0.001);
        C_DataInterpolation g = Configured(tc.cell, Mode::Dem);
        CountingProgress progress;
        for (Method m : {Method::Idw, Method::Kriging}) {
            progress = CountingProgress();
            fs::remove(out);
            ASSERT_NEAR(Grid(m, g, {las}, out, &progress), 0.9, 1e-6);
            EXPECT_EQ(progress.stepNum, tc.blocks);
            EXPECT_EQ(progress.steps, tc.blocks);
            const grid_test::Raster r = ReadRaster(out);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.width, tc.columns);
            EXPECT_EQ(r.height, tc.rows);
        }
    }
}

TEST(Interpolation, OneCellBlocksReadNoRing)
{
    // With 150 m cells a block reads only its own cell: a lone ground point cannot borrow the
    // neighbouring cell's points, while with 35 m cells (one-cell ring) it can.
    ombrio_test::TempDir dir;
    for (double cell : {150.0, 35.0}) {
        const std::string las = dir.file("ring" + std::to_string(int(cell)) + ".las");
        const std::string out = dir.file("ring" + std::to_string(int(cell)) + ".tif");
        las_fixture::Write(las, {{OX, OY, 10, 2, 1, 1},
                                 {OX + 1.4 * cell, OY + 0.5 * cell, 20, 2, 1, 1},
                                 {OX + 1.6 * cell, OY + 0.5 * cell, 20, 2, 1, 1},
                                 {OX + 2 * cell, OY + cell, 0, 7, 3, 3}},
                           0, 0, 0.001);
        C_DataInterpolation g = Configured(cell, Mode::Dem);
        CountingProgress progress;
        ASSERT_NEAR(g.IDW({las}, out, 300 * cell, &progress), 0.9, 1e-6);
        const grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok);
        if (cell == 150.0)
            EXPECT_EQ(r.at(0, 0), C_DataInterpolation::kNoData);
        else
            EXPECT_GT(r.at(0, 0), 10.0);
        EXPECT_NEAR(r.at(1, 0), 20.0, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Status codes.

TEST(Interpolation, StatusCodes)
{
    ombrio_test::TempDir dir;
    const std::string good = dir.file("good.las"), good2 = dir.file("good2.las"), garbage = dir.file("garbage.las");
    las_fixture::Write(good, {{OX, OY, 1, 2, 1, 1}, {OX + 30, OY + 30, 2, 2, 1, 1}, {OX + 1, OY + 1, 2, 2, 1, 1},
                              {OX + 2, OY + 1, 2, 2, 1, 1}});
    las_fixture::Write(good2, {{OX + 10, OY, 1, 2, 1, 1}, {OX + 50, OY + 30, 2, 2, 1, 1}});
    std::ofstream(garbage) << "not a LAS file";
    const std::string missing = dir.file("missing.las");

    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string out;
        double cell;
        float expected;
        bool outputExists;
    } cases[] = {
        {"empty list", {}, dir.file("a.tif"), 1, 0.0f, false},
        {"first file missing", {missing, good}, dir.file("b.tif"), 1, 1.0f, false},
        {"third file missing", {good, good2, missing}, dir.file("c.tif"), 1, 3.0f, false},
        {"second file not LAS", {good, garbage}, dir.file("d.tif"), 1, 2.0f, false},
        {"output folder missing", {good}, dir.file("no/such/folder/e.tif"), 1, 0.1f, false},
        {"absurd grid refused before creation", {good}, dir.file("f.tif"), 1e-4, 0.1f, false},
        {"cell size not a number", {good}, dir.file("g.tif"), std::nan(""), 0.1f, false},
        {"two files", {good, good2}, dir.file("h.tif"), 1, 0.9f, true},
    };
    for (Method m : {Method::Idw, Method::Kriging}) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (m == Method::Idw ? " (IDW)" : " (kriging)"));
            fs::remove(tc.out);
            C_DataInterpolation g = Configured(tc.cell, Mode::Dem);
            CountingProgress progress;
            EXPECT_NEAR(Grid(m, g, tc.files, tc.out, &progress, 300), tc.expected, 1e-6);
            EXPECT_EQ(fs::exists(tc.out), tc.outputExists);
        }
    }
}

TEST(Interpolation, NullProgressIsAccepted)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("p.las");
    las_fixture::Write(las, {{OX, OY, 1, 2, 1, 1}, {OX + 30, OY + 30, 2, 2, 1, 1}, {OX + 1, OY + 1, 2, 2, 1, 1}});
    C_DataInterpolation g = Configured(1, Mode::Dem);
    EXPECT_NEAR(g.IDW({las}, dir.file("p.tif"), 300, nullptr), 0.9, 1e-6);
}

TEST(Interpolation, OutputEqualToAnInputIsRefusedAndTheInputKept_MendedFault)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("in.las");
    las_fixture::Write(las, {{OX, OY, 1, 2, 1, 1}, {OX + 30, OY + 30, 2, 2, 1, 1}});
    const auto size = fs::file_size(las);
    for (Method m : {Method::Idw, Method::Kriging}) {
        C_DataInterpolation g = Configured(1, Mode::Dem);
        CountingProgress progress;
        EXPECT_NEAR(Grid(m, g, {las}, las, &progress), 0.1, 1e-6);
        EXPECT_EQ(fs::file_size(las), size);
    }
}

TEST(Interpolation, CancelStopsAtTheBlockAndKeepsWhatWasWritten)
{
    // 60 x 20 cells of 1 m: three blocks in one row. Cancelling at the second step: IDW steps
    // before computing a block (one block written), kriging after writing it (two written).
    ombrio_test::TempDir dir;
    const std::string las = dir.file("cancel.las");
    std::vector<Point> pts;
    for (int c = 0; c < 60; ++c)
        for (int r = 0; r < 20; ++r) pts.push_back({OX + c + 0.5, OY + r + 0.5, 50.0 + c, 2, 1, 1});
    pts.push_back({OX, OY, 1, 1, 1, 1});
    pts.push_back({OX + 60, OY + 20, 1, 1, 1, 1});
    las_fixture::Write(las, pts, 0, 0, 0.01);

    for (Method m : {Method::Idw, Method::Kriging}) {
        const std::string out = dir.file(m == Method::Idw ? "idw.tif" : "krig.tif");
        C_DataInterpolation g = Configured(1, Mode::Dem);
        CountingProgress progress;
        progress.cancelAt = 2;
        EXPECT_NEAR(Grid(m, g, {las}, out, &progress), 0.3, 1e-6);
        EXPECT_EQ(progress.steps, 2);
        const grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok) << "the raster stays on disk";
        const int written = m == Method::Idw ? 1 : 2;
        for (int block = 0; block < 3; ++block) {
            const double v = r.at(block * 20 + 5, 5);
            if (block < written)
                EXPECT_NEAR(v, 50.0 + block * 20 + 5, 1e-9) << "block " << block;
            else
                EXPECT_EQ(v, C_DataInterpolation::kNoData) << "block " << block << " is not written";
        }
    }
}

TEST(Interpolation, FailedBlockReadEndsWithNotCreated_MendedFault)
{
    // The file is replaced by garbage after the first block: the next block read fails, and the
    // run must not report success over a raster of zeros.
    ombrio_test::TempDir dir;
    for (Method m : {Method::Idw, Method::Kriging}) {
        const std::string las = dir.file(m == Method::Idw ? "vanishing1.las" : "vanishing2.las");
        las_fixture::Write(las, {{OX, OY, 1, 2, 1, 1}, {OX + 60, OY + 20, 2, 2, 1, 1}, {OX + 1, OY + 1, 2, 2, 1, 1}});
        const std::string out = dir.file("vanishing.tif");
        C_DataInterpolation g = Configured(1, Mode::Dem);
        CountingProgress progress;
        progress.onStep = [&](int step) {
            if (step == 1) std::ofstream(las, std::ios::trunc) << "gone";
        };
        EXPECT_NEAR(Grid(m, g, {las}, out, &progress), 0.1, 1e-6);
        EXPECT_FALSE(fs::exists(out)) << "no half-written raster is left as if it were a result";
    }
}

// ---------------------------------------------------------------------------------------------
// What a grid must say of itself: where it has no data, where it lies, and whether it is whole.

// A 20 x 20 m ground lattice of 0.5 m spacing with first returns 5 m above it.
std::vector<Point> GroundPatch(double x0 = OX, double y0 = OY)
{
    std::vector<Point> pts;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const double x = x0 + 0.25 + 0.5 * i, y = y0 + 0.25 + 0.5 * j, z = 50 + 0.1 * i;
            pts.push_back({x, y, z, 2, 2, 2});
            pts.push_back({x, y + 0.1, z + 5, 1, 1, 2});
        }
    return pts;
}

// Cells that no sample reaches used to hold 0, which a reader takes for ground at 0 m.
TEST(Interpolation, EmptyCellsAreNoDataNotZero_MendedFault)
{
    ombrio_test::TempDir dir;
    const std::vector<std::string> files = WritePair(dir);
    const std::pair<Method, Mode> cases[] = {
        {Method::Idw, Mode::Dem}, {Method::Kriging, Mode::Dem}, {Method::Idw, Mode::Dsm}, {Method::Kriging, Mode::Dsm}};
    int run = 0;
    for (auto [method, mode] : cases) {
        SCOPED_TRACE("case " + std::to_string(run));
        const std::string out = dir.file("nodata" + std::to_string(run++) + ".tif");
        C_DataInterpolation g = Configured(1.0, mode);
        CountingProgress progress;
        ASSERT_NEAR(Grid(method, g, files, out, &progress), 0.9, 1e-6);
        const grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.hasNoData);
        EXPECT_EQ(r.noData, -9999.0);
        // The corner away from both files is beyond every search.
        EXPECT_EQ(r.at(0, 0), -9999.0);
        EXPECT_EQ(std::count(r.values.begin(), r.values.end(), 0.0), 0) << "no cell reads as 0 m";

        // An independent reader leaves the empty cells out: the lowest value is ground.
        const std::string info = grid_test::Run("gdalinfo -stats '" + out + "' 2>/dev/null");
        EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
        const size_t at = info.find("STATISTICS_MINIMUM=");
        ASSERT_NE(at, std::string::npos) << info;
        EXPECT_GE(std::stod(info.substr(at + 19)), 100.0);
    }
}

// A run in which no point of the asked kind lies in the extent used to write a raster of zeros
// and report it done.
TEST(Interpolation, GridWithoutAPointOfTheAskedKindIsNotCreated_MendedFault)
{
    ombrio_test::TempDir dir;
    std::vector<Point> noGround, noFirst, nonGroundFirst;
    for (const Point& p : GroundPatch()) {
        noGround.push_back({p.x, p.y, p.z, 1, p.returnNumber, 2});
        noFirst.push_back({p.x, p.y, p.z, p.classification, 2, 2});
    }
    // Five vegetation records first, then the ground; cut after the fifth record, the header
    // (and so the extent) still promises them all: such a file is refused at its opening, as
    // the first file (1).
    nonGroundFirst = {{OX, OY, 60, 5, 1, 1}, {OX + 20, OY + 20, 60, 5, 1, 1}, {OX + 5, OY + 5, 61, 5, 1, 1},
                      {OX + 6, OY + 5, 61, 5, 1, 1}, {OX + 5, OY + 6, 61, 5, 1, 1}};
    for (const Point& p : GroundPatch())
        if (p.classification == 2) nonGroundFirst.push_back(p);
    las_fixture::Write(dir.file("noground.las"), noGround, 0, 0, 0.01);
    las_fixture::Write(dir.file("nofirst.las"), noFirst, 0, 0, 0.01);
    las_fixture::Write(dir.file("cut.las"), nonGroundFirst, 0, 0, 0.01);
    {
        std::ifstream in(dir.file("cut.las"), std::ios::binary);
        char h[107];
        in.read(h, sizeof h);
        uint32_t offset = 0;
        uint16_t length = 0;
        std::memcpy(&offset, h + 96, 4);
        std::memcpy(&length, h + 105, 2);
        in.close();
        fs::resize_file(dir.file("cut.las"), offset + 5u * length);
    }

    struct Case {
        const char* name;
        std::string las;
        Mode mode;
        std::vector<Method> methods;
        float code = 0.1f;
    } cases[] = {
        {"DEM of a file without ground", dir.file("noground.las"), Mode::Dem, {Method::Idw, Method::Kriging}},
        {"DSM of a file without first returns", dir.file("nofirst.las"), Mode::Dsm, {Method::Idw, Method::Kriging}},
        {"DEM of a cut file whose records left hold no ground", dir.file("cut.las"), Mode::Dem,
         {Method::Idw, Method::Kriging}, 1},
        {"kriging without a filter takes no sample", dir.file("noground.las"), Mode::NoFilter, {Method::Kriging}},
    };
    for (const Case& tc : cases)
        for (Method m : tc.methods) {
            SCOPED_TRACE(std::string(tc.name) + (m == Method::Idw ? " (IDW)" : " (kriging)"));
            const std::string out = dir.file("empty.tif");
            C_DataInterpolation g = Configured(1.0, tc.mode);
            CountingProgress progress;
            EXPECT_NEAR(Grid(m, g, {tc.las}, out, &progress), tc.code, 1e-6);
            EXPECT_FALSE(fs::exists(out)) << "nothing written";
        }
}

// The raster carries the coordinate system of the first input that has one (a WKT record, or
// GeoTIFF keys); it used to carry none.
TEST(Interpolation, RasterCarriesTheCoordinateSystemOfTheLasFiles_MendedFault)
{
    ombrio_test::TempDir dir;
    const ombrio_test::LasLayout withKeys = ombrio_test::LasLayout().ProjectedKey(2949);
    las_fixture::Write(dir.file("plain.las"), GroundPatch(), ombrio_test::LasLayout());
    las_fixture::Write(dir.file("utm.las"), GroundPatch(OX + 20), ombrio_test::LasLayout().Wkt(ombrio_test::EpsgWkt(32611)));
    las_fixture::Write(dir.file("keys.las"), GroundPatch(OX + 40), withKeys);

    struct Case {
        std::vector<std::string> files;
        int epsg; // -1: none
    } cases[] = {
        {{dir.file("plain.las")}, -1},
        {{dir.file("plain.las"), dir.file("utm.las")}, 32611},
        {{dir.file("keys.las"), dir.file("utm.las")}, 2949},
    };
    int run = 0;
    for (const Case& tc : cases)
        for (Method m : {Method::Idw, Method::Kriging}) {
            SCOPED_TRACE("case " + std::to_string(run));
            const std::string out = dir.file("srs" + std::to_string(run++) + ".tif");
            C_DataInterpolation g = Configured(2.0, Mode::Dem);
            CountingProgress progress;
            ASSERT_NEAR(Grid(m, g, tc.files, out, &progress), 0.9, 1e-6);
            const grid_test::Raster r = ReadRaster(out);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(ombrio_test::EpsgCode(r.wkt), tc.epsg) << r.wkt;
        }
}

// A raster cut short by a full disk (here a file-size limit) used to be reported done.
TEST(Interpolation, RasterCutShortIsNotCreatedAndRemoved_MendedFault)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("patch.las");
    las_fixture::Write(las, GroundPatch(), 0, 0, 0.01);
    for (Method m : {Method::Idw, Method::Kriging}) {
        SCOPED_TRACE(m == Method::Idw ? "IDW" : "kriging");
        // 0.125 m cells: about 156 x 157 doubles, 190 KB of samples. A first run builds the
        // index and shows the run itself succeeds.
        C_DataInterpolation g = Configured(0.125, Mode::Dem);
        CountingProgress progress;
        ASSERT_NEAR(Grid(m, g, {las}, dir.file("whole.tif"), &progress), 0.9, 1e-6);
        ASSERT_GT(fs::file_size(dir.file("whole.tif")), 128u * 1024u);

        // The same raster may not grow to its full size: it misses only its last bytes.
        const std::string out = dir.file("cut.tif");
        float status = 0;
        {
            ombrio_test::FileSizeLimit limit(fs::file_size(dir.file("whole.tif")) - 64);
            ASSERT_TRUE(limit.active());
            CountingProgress limited;
            status = Grid(m, g, {las}, out, &limited);
        }
        EXPECT_NEAR(status, 0.1, 1e-6);
        EXPECT_FALSE(fs::exists(out)) << "no partial raster is left";
    }
}

// ---------------------------------------------------------------------------------------------
// Threads.

// The calling thread's CPU affinity and the thread limit, as they were, put back on leaving.
struct ThreadSettingsGuard {
    cpu_set_t saved;
    ThreadSettingsGuard()
    {
        CPU_ZERO(&saved);
        sched_getaffinity(0, sizeof saved, &saved);
    }
    ~ThreadSettingsGuard()
    {
        sched_setaffinity(0, sizeof saved, &saved);
        parallel_parts::threadLimit = 0;
    }
    bool PinToOneCore() const
    {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                return sched_setaffinity(0, sizeof one, &one) == 0;
            }
        return false;
    }
};

// Cells are computed on no more threads than the process may run on (its CPU affinity) and
// the thread limit allow, for both methods; the raster is the same byte for byte whatever
// the count.
TEST(Interpolation, ThreadsFollowTheAffinityAndTheThreadLimit_MendedFault)
{
    ombrio_test::TempDir dir;
    const std::vector<std::string> files = WritePair(dir); // 1 m cells: 3 x 2 blocks
    const unsigned cores = parallel_parts::Threads();
    const struct {
        const char* name;
        bool oneCore;
        unsigned limit;
        unsigned expected;
    } cases[] = {
        {"as many as the cores", false, 0, cores},
        {"pinned to one core", true, 0, 1},
        {"thread limit 1", false, 1, 1},
        {"thread limit 2", false, 2, std::min(cores, 2u)},
    };
    for (Method m : {Method::Idw, Method::Kriging}) {
        std::string first;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(m == Method::Idw ? "IDW, " : "kriging, ") + c.name);
            ThreadSettingsGuard guard;
            if (c.oneCore) {
                ASSERT_TRUE(guard.PinToOneCore());
            }
            parallel_parts::threadLimit = c.limit;
            C_DataInterpolation g = Configured(1, Mode::Dem);
            const std::string out = dir.file(std::string(m == Method::Idw ? "idw_" : "kriging_") + c.name + ".tif");
            ASSERT_NEAR(Grid(m, g, files, out, nullptr), 0.9, 1e-6);
            EXPECT_EQ(g.threadsUsed, c.expected);
            const std::string bytes = ombrio_test::FileBytes(out);
            ASSERT_FALSE(bytes.empty());
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "the raster differs from the run on every core";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The single-file operations (exported, not used by the program).

TEST(Interpolation, SingleFileOperationsWriteTheWholeGrid)
{
    ombrio_test::TempDir dir;
    const std::string las = dir.file("single.las");
    std::vector<Point> pts;
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 8; ++r) pts.push_back({OX + c + 0.5, OY + r + 0.5, 10.0 + c, 2, 1, 1});
    pts.push_back({OX, OY, 10, 2, 1, 1});
    pts.push_back({OX + 10, OY + 8, 10, 2, 1, 1});
    las_fixture::Write(las, pts, 0, 0, 0.01);

    C_DataInterpolation g = Configured(1, Mode::Dem);
    ASSERT_TRUE(g.IDW(las, dir.file("single_idw.tif"), 300.0));
    ASSERT_TRUE(g.KrigingInterpolation(las, dir.file("single_krig.tif"), 50.0f, 6));
    EXPECT_EQ(g.grid, nullptr);
    for (const char* name : {"single_idw.tif", "single_krig.tif"}) {
        SCOPED_TRACE(name);
        const grid_test::Raster r = ReadRaster(dir.file(name));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, 11); // trunc + 1
        EXPECT_EQ(r.height, 9);
        EXPECT_NEAR(r.at(3, 1), 13.0, 1e-6); // centre (3.5, 6.5) holds the point of column 3
        EXPECT_TRUE(r.hasNoData && r.noData == C_DataInterpolation::kNoData);
    }
    EXPECT_FALSE(g.IDW(dir.file("missing.las"), dir.file("x.tif"), 300.0));
    EXPECT_FALSE(g.IDW(las, las, 300.0));
}

} // namespace
