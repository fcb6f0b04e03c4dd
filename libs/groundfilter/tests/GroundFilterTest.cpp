#include "FILTER.h"
#include "ForestPlotFixture.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include "RecordingProgress.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using OmbrioIO::PointCloud;
using groundfilter_test::MakeScene;
using groundfilter_test::Scene;

// The record as the tool fills it: by offset, with the fixed values it passes.
FILTER ToolSettings(double gridSize = 20.0, double tinAngle = 12.0, double tinDistance = 1.0)
{
    unsigned char raw[64];
    std::memset(raw, 0xAB, sizeof raw);
    const int32_t i25 = 25, i20 = 20, i10 = 10;
    const double d15 = 15.0, d1_5 = 1.5;
    std::memcpy(raw + 0, &i25, 4);
    std::memcpy(raw + 8, &tinAngle, 8);
    std::memcpy(raw + 16, &tinDistance, 8);
    std::memcpy(raw + 24, &gridSize, 8);
    std::memcpy(raw + 32, &d15, 8);
    std::memcpy(raw + 40, &d1_5, 8);
    std::memcpy(raw + 48, &i20, 4);
    std::memcpy(raw + 52, &i10, 4);
    std::memcpy(raw + 56, &i20, 4);
    FILTER f;
    std::memcpy(&f, raw, sizeof f);
    return f;
}

using CountingProgress = ombrio_test::RecordingProgress;

bool SameExceptClass(const PointCloud& a, const PointCloud& b)
{
    PointCloud x = a, y = b;
    x.classification = y.classification = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

int RunFilter(FILTER f, std::vector<PointCloud>& points, const Scene& s, CProcessBase* progress = nullptr)
{
    std::vector<double> counters{1, 1, 1, 1};
    double fraction = 0.01;
    return f.LasFilter(points, s.maxX + 10, s.minX - 10, s.maxY + 10, s.minY - 10, progress, counters, fraction);
}

// Ground points of the scene found as ground, and object points taken as ground.
struct Hits {
    long long ground = 0, groundHit = 0, objects = 0, objectHit = 0;
};

Hits CountHits(const std::vector<PointCloud>& points, const Scene& s)
{
    Hits h;
    for (size_t i = 0; i < points.size(); ++i) {
        (s.isGround[i] ? h.ground : h.objects)++;
        if (points[i].classification == 2) (s.isGround[i] ? h.groundHit : h.objectHit)++;
    }
    return h;
}

// A square of `size` metres at (x0, y0), a point a square metre jittered by up to 0.4 m:
// height(p, gridY, draw) sets p.z, drawing from the square's random numbers, and says whether
// p is ground.
template <class Height>
Scene JitteredSquare(double x0, double y0, double size, unsigned seed, Height height)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    const auto draw = [&] { return u(rng); };
    Scene s;
    for (double x = 0; x < size; x += 1.0)
        for (double y = 0; y < size; y += 1.0) {
            PointCloud p;
            p.x = x0 + x + 0.4 * draw();
            p.y = y0 + y + 0.4 * draw();
            s.isGround.push_back(height(p, y, draw));
            s.points.push_back(p);
        }
    s.minX = x0;
    s.maxX = x0 + size;
    s.minY = y0;
    s.maxY = y0 + size;
    return s;
}

TEST(GroundFilter, RecordHasTheToolsLayout)
{
    const FILTER f = ToolSettings(20.0, 12.0, 1.0);
    EXPECT_EQ(f.MaxIterations, 25);
    EXPECT_EQ(f.TinAngle, 12.0);
    EXPECT_EQ(f.TinDistance, 1.0);
    EXPECT_EQ(f.GridSize, 20.0);
    EXPECT_EQ(f.SeedSlope, 15.0);
    EXPECT_EQ(f.MinEdgeLength, 1.5);
    EXPECT_EQ(f.SeedCandidates, 20);
    EXPECT_EQ(f.SeedRounds, 10);
    EXPECT_EQ(f.FinalOffsetCm, 20);
    FILTER copy;
    copy = f;
    EXPECT_EQ(std::memcmp(&copy, &f, sizeof f), 0) << "copies carry all 64 bytes";
    static_assert(std::is_trivially_copyable<FILTER>::value && std::is_standard_layout<FILTER>::value);
}

// Flat and sloped terrain, at local and at map coordinates: the terrain is ground, the boxes and
// trees are not, and every point comes back in its order with only its class changed.
TEST(GroundFilter, SceneGroundIsFoundAndObjectsAreNot)
{
    struct Case {
        const char* name;
        double x0, y0, slope;
    } cases[] = {{"flat", 0, 0, 0.0}, {"sloped 20%", 0, 0, 0.2}, {"map coordinates", 512000.0, 5403000.0, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = MakeScene(c.x0, c.y0, 150, 1.0, c.slope, 7);
        std::vector<PointCloud> points = s.points;
        ASSERT_EQ(RunFilter(ToolSettings(), points, s), 0);
        ASSERT_EQ(points.size(), s.points.size());
        long long ground = 0, groundHit = 0, objects = 0, objectHit = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            ASSERT_TRUE(SameExceptClass(points[i], s.points[i])) << "point " << i << " changed";
            ASSERT_TRUE(points[i].classification == 1 || points[i].classification == 2);
            (s.isGround[i] ? ground : objects)++;
            if (points[i].classification == 2) (s.isGround[i] ? groundHit : objectHit)++;
        }
        EXPECT_GE(groundHit, 0.97 * ground) << "ground found " << groundHit << " of " << ground;
        EXPECT_LE(objectHit, 0.01 * objects) << "objects taken as ground " << objectHit << " of " << objects;
    }
}

// Wooded hillsides with the dialog's defaults: the angle widens with the terrain's slope, so the
// ground is found while the crowns stay objects.
TEST(GroundFilter, SteepWoodedSlopeKeepsItsGroundWithTheDefaults)
{
    for (const double slope : {0.4, 0.5, 0.6, 0.7}) { // about 22 and 35 degrees
        SCOPED_TRACE(slope);
        const Scene s = JitteredSquare(600000, 5200000, 120, 23, [&](PointCloud& p, double y, const auto& u) {
            const double ground = 400 + slope * (p.x - 600000) + 0.8 * std::sin(y / 9.0);
            const bool crown = u() < 0.35;
            p.z = crown ? ground + 4 + 10 * u() : ground + 0.05 * u();
            return !crown;
        });
        std::vector<PointCloud> points = s.points;
        ASSERT_EQ(RunFilter(ToolSettings(), points, s), 0);
        const Hits h = CountHits(points, s);
        EXPECT_GE(h.groundHit, 0.97 * h.ground) << "ground found " << h.groundHit << " of " << h.ground;
        EXPECT_LE(h.objectHit, 0.01 * h.objects) << "crowns taken as ground " << h.objectHit << " of " << h.objects;
    }
}

// Noise is never a seed nor ground and keeps its class; a lone low outlier does not pull the
// surface down around it.
TEST(GroundFilter, NoiseAndLowOutliersAreNotGround)
{
    Scene s = MakeScene(0, 0, 100, 1.0, 0.0, 3);
    auto addLow = [&](double x, double y, double depth, uint8_t cls) {
        PointCloud p;
        p.x = x;
        p.y = y;
        p.z = 100 - depth;
        p.classification = cls;
        s.points.push_back(p);
        s.isGround.push_back(0);
    };
    addLow(10.3, 10.3, 40, 7);
    addLow(50.3, 70.3, 30, 1);
    addLow(50.9, 70.9, 29, 1); // a pair of outliers in one cell
    addLow(85.3, 45.3, 25, 1);
    // A patch of low echoes that keep each other company: only the seed screen can catch it.
    for (int k = 0; k < 6; ++k) addLow(30.2 + 0.8 * k, 30.4 + 0.5 * (k % 2), 20 + 0.1 * k, 2);
    const size_t lows = 10;
    std::vector<PointCloud> points = s.points;
    ASSERT_EQ(RunFilter(ToolSettings(), points, s), 0);
    const size_t n = points.size();
    EXPECT_EQ(points[n - lows].classification, 7);
    for (size_t i = n - lows + 1; i < n; ++i) EXPECT_EQ(points[i].classification, 1) << i;
    long long ground = 0, found = 0;
    for (size_t i = 0; i + lows < n; ++i)
        if (s.isGround[i]) {
            ++ground;
            found += points[i].classification == 2;
        }
    EXPECT_GE(found, 0.97 * ground);
}

// An echo with a later echo of its pulse is never ground, however close to the ground it lies;
// when no echo is a last one, the return fields say nothing and every echo counts.
TEST(GroundFilter, EarlierEchoesOfAPulseAreNotGround)
{
    const Scene base = MakeScene(0, 0, 100, 1.0, 0.05, 17);
    for (const bool noLastEcho : {false, true}) {
        SCOPED_TRACE(noLastEcho ? "no last echo" : "earlier echoes above the ground");
        Scene s = base;
        std::vector<size_t> early;
        for (size_t i = 0; i < base.points.size(); i += 3) {
            if (!base.isGround[i]) continue;
            PointCloud p = base.points[i];
            p.x += 0.1;
            p.z += 0.03; // grass: within any tolerance of the ground
            p.returnNumber = 1;
            p.numberOfReturns = 2;
            early.push_back(s.points.size());
            s.points.push_back(p);
            s.isGround.push_back(0);
        }
        if (noLastEcho)
            for (PointCloud& p : s.points) {
                p.returnNumber = 1;
                p.numberOfReturns = 2;
            }
        std::vector<PointCloud> points = s.points;
        ASSERT_EQ(RunFilter(ToolSettings(), points, s), 0);
        long long ground = 0, found = 0, earlyGround = 0;
        for (size_t i = 0; i < base.points.size(); ++i)
            if (s.isGround[i]) {
                ++ground;
                found += points[i].classification == 2;
            }
        for (const size_t i : early) earlyGround += points[i].classification == 2;
        EXPECT_GE(found, 0.97 * ground);
        if (noLastEcho)
            EXPECT_GE(earlyGround, 0.9 * early.size());
        else
            EXPECT_EQ(earlyGround, 0);
    }
}

TEST(GroundFilter, CancelAnswersOneAndLeavesThePointsAlone)
{
    const Scene s = MakeScene(0, 0, 120, 1.0, 0.1, 5);
    for (int cancelAt : {0, 3, 12}) {
        SCOPED_TRACE(cancelAt);
        std::vector<PointCloud> points = s.points;
        CountingProgress progress;
        progress.cancelAtPos = cancelAt;
        ASSERT_EQ(RunFilter(ToolSettings(), points, s, &progress), 1);
        EXPECT_EQ(progress.posCalls, cancelAt + 1) << "no report after the cancel";
        ASSERT_EQ(points.size(), s.points.size());
        EXPECT_EQ(std::memcmp(points.data(), s.points.data(), points.size() * sizeof(PointCloud)), 0);
    }
}

// The running fraction moves forward within this square's share and ends inside it.
TEST(GroundFilter, ProgressStaysWithinTheSquaresShare)
{
    const Scene s = MakeScene(0, 0, 120, 1.0, 0.0, 9);
    std::vector<PointCloud> points = s.points;
    CountingProgress progress;
    std::vector<double> counters{2, 2, 4, 3}; // second of two inputs, square 3 of 4
    const double share = 1.0 / 8;
    const double start = 0.5 + 2 * share + 0.01 * share;
    double fraction = start;
    ASSERT_EQ(ToolSettings().LasFilter(points, s.maxX + 10, s.minX - 10, s.maxY + 10, s.minY - 10, &progress,
                                       counters, fraction),
              0);
    ASSERT_FALSE(progress.positions.empty());
    for (size_t k = 0; k < progress.positions.size(); ++k) {
        EXPECT_GE(progress.positions[k], start);
        EXPECT_LE(progress.positions[k], start + 0.9 * share);
        if (k) {
            EXPECT_GE(progress.positions[k], progress.positions[k - 1]);
        }
    }
    EXPECT_GT(fraction, start + 0.8 * share);
    EXPECT_LE(fraction, start + 0.9 * share);
}

TEST(GroundFilter, FailuresAnswerFourAndLeaveThePointsAlone)
{
    const Scene s = MakeScene(0, 0, 60, 1.0, 0.0, 11);
    std::vector<PointCloud> allNoise = s.points;
    for (PointCloud& p : allNoise) p.classification = 7;
    FILTER zeroGrid = ToolSettings(0.0), tinyGrid = ToolSettings(1e-4), badAngle = ToolSettings(20.0, 90.0),
           badDistance = ToolSettings(20.0, 12.0, -1.0), nanGrid = ToolSettings(std::nan(""));
    struct Case {
        const char* name;
        FILTER f;
        std::vector<PointCloud> points;
    } cases[] = {{"no points", ToolSettings(), {}},
                 {"only noise: no seed", ToolSettings(), allNoise},
                 {"grid size 0", zeroGrid, s.points},
                 {"grid size NaN", nanGrid, s.points},
                 {"absurd cell count", tinyGrid, s.points},
                 {"angle of 90 degrees", badAngle, s.points},
                 {"negative distance", badDistance, s.points}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PointCloud> before = c.points;
        EXPECT_EQ(RunFilter(c.f, c.points, s), 4);
        ASSERT_EQ(c.points.size(), before.size());
        if (!before.empty()) {
            EXPECT_EQ(std::memcmp(c.points.data(), before.data(), before.size() * sizeof(PointCloud)), 0);
        }
    }
}

// A header whose extent is nonsense (stored unscaled, say) must not make the grid explode.
TEST(GroundFilter, BoundsFarBeyondThePointsAreClipped)
{
    const Scene s = MakeScene(0, 0, 80, 1.0, 0.0, 13);
    std::vector<PointCloud> points = s.points;
    std::vector<double> counters{1, 1, 1, 1};
    double fraction = 0;
    ASSERT_EQ(ToolSettings().LasFilter(points, 1e12, -1e12, 1e12, -1e12, nullptr, counters, fraction), 0);
    long long ground = 0, found = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (s.isGround[i]) {
            ++ground;
            found += points[i].classification == 2;
        }
    EXPECT_GE(found, 0.97 * ground);
}

// Points sharing x and y (repeated positions) and tiny inputs are handled.
TEST(GroundFilter, RepeatedPositionsAndTinyInputs)
{
    std::vector<PointCloud> points(3);
    for (PointCloud& p : points) {
        p.x = 500000.5;
        p.y = 5400000.5;
        p.z = 300;
    }
    points[2].z = 320; // a roof point straight above, wrongly marked ground
    points[2].classification = 2;
    Scene box;
    box.minX = box.maxX = 500000.5;
    box.minY = box.maxY = 5400000.5;
    ASSERT_EQ(RunFilter(ToolSettings(), points, box), 0);
    EXPECT_EQ(points[0].classification, 2);
    EXPECT_EQ(points[1].classification, 2);
    EXPECT_EQ(points[2].classification, 1);
}

// Low points a hand's breadth above the terrain: on open ground they are its roughness and ground;
// under a canopy (pulses split into a crown echo and a last echo) they are understorey.
TEST(GroundFilter, PointsJustAboveTheTerrainAreGroundInTheOpenOnly)
{
    std::vector<PointCloud> points;
    std::vector<char> raised;
    auto add = [&](double x, double y, double z, uint8_t returnNumber, uint8_t returns) {
        PointCloud p;
        p.x = 400000 + x;
        p.y = 6000000 + y;
        p.z = z;
        p.classification = 1;
        p.returnNumber = returnNumber;
        p.numberOfReturns = returns;
        points.push_back(p);
    };
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const double x = i + 0.5, y = j + 0.5;
            const bool canopy = x >= 60;
            add(x, y, 100, 1, 1);
            raised.push_back(0);
            // Between the ground points, a last echo 18 cm up, under a crown echo in the canopy.
            if (canopy) {
                add(x + 0.5, y + 0.5, 110, 1, 2);
                raised.push_back(0);
            }
            add(x + 0.5, y + 0.5, 100.18, canopy ? 2 : 1, canopy ? 2 : 1);
            raised.push_back(1);
        }
    Scene box;
    box.minX = 400000;
    box.maxX = 400101;
    box.minY = 6000000;
    box.maxY = 6000101;
    ASSERT_EQ(RunFilter(ToolSettings(), points, box), 0);
    long long open = 0, openGround = 0, under = 0, underGround = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!raised[i]) continue;
        const double x = points[i].x - 400000;
        if (x < 40) {
            ++open;
            openGround += points[i].classification == 2;
        } else if (x >= 75) {
            ++under;
            underGround += points[i].classification == 2;
        }
    }
    EXPECT_GE(openGround, 0.95 * open);
    EXPECT_LE(underGround, 0.1 * under);
}

} // namespace

// A roof that fills a whole seed cell gives that cell its lowest point: it must not become a seed
// and carry the roof into the ground, on flat or sloped terrain.
TEST(GroundFilter, RoofFillingASeedCellIsNotGround)
{
    for (const double slope : {0.0, 0.2}) {
        SCOPED_TRACE(slope);
        // Seed cells start 10 m before the points (the bounds RunFilter passes): the roof, 34 m
        // wide, covers the cell from 30 to 50 m and more.
        const auto onRoof = [](double x, double y) { return x >= 23 && x < 57 && y >= 23 && y < 57; };
        const Scene s = JitteredSquare(300000, 6100000, 100, 5, [&](PointCloud& p, double, const auto& u) {
            const double lx = p.x - 300000, ly = p.y - 6100000;
            const bool roof = onRoof(lx, ly);
            // A flat roof 9 m above the ground at its uphill edge.
            p.z = (roof ? 59 + slope * 57 : 50 + slope * lx) + 0.05 * u();
            return !roof;
        });
        std::vector<PointCloud> points = s.points;
        ASSERT_EQ(RunFilter(ToolSettings(20.0, 20.0, 1.0), points, s), 0);
        const Hits h = CountHits(points, s);
        EXPECT_GE(h.groundHit, 0.97 * h.ground) << "ground found " << h.groundHit << " of " << h.ground;
        EXPECT_EQ(h.objectHit, 0) << "roof taken as ground " << h.objectHit << " of " << h.objects;
    }
}

// Filters the plot with every class cleared at every GridSize from 5 to 30: no point more than
// 2 m above the true terrain is ground, and at least `groundShare` of the plot's ground is found.
static void ExpectCrownsOutAtEveryGridSize(const groundfilter_test::ForestPlot& plot, double groundShare)
{
    Scene s;
    s.minX = plot.minX, s.maxX = plot.maxX, s.minY = plot.minY, s.maxY = plot.maxY;
    long long groundTruth = 0;
    for (const PointCloud& p : plot.points) groundTruth += p.classification == 2;
    for (const double gridSize : {5.0, 6.0, 8.0, 10.0, 12.0, 20.0, 30.0}) {
        SCOPED_TRACE(gridSize);
        std::vector<PointCloud> points = plot.points;
        for (PointCloud& p : points) p.classification = 1;
        ASSERT_EQ(RunFilter(ToolSettings(gridSize), points, s), 0);
        long long high = 0, found = 0;
        double worst = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].classification != 2) continue;
            const double above = points[i].z - plot.terrain[i];
            high += above > 2.0;
            worst = std::max(worst, above);
            found += plot.points[i].classification == 2;
        }
        EXPECT_EQ(high, 0) << "crown points taken as ground, the highest " << worst << " m above the terrain";
        EXPECT_GE(found, groundShare * groundTruth) << "ground found " << found << " of " << groundTruth;
    }
}

// A steep mountain forest whose crowns reach every edge of the data, denser to the east: at every
// GridSize from 5 to 30 the crowns stay out of the ground, along the edges as much as inside.
// (Seeds standing on crowns over cells without a ground return, and triangles steeper than the
// terrain, used to lead the surface up into the canopy: thousands of crown points were ground.
// Later, seeds of sliver cells along the edges, border vertices carried above the terrain and
// ground returns under the canopy taken for lone points still let a few dozen in.)
TEST(GroundFilter, SteepForestToTheDataEdgesKeepsItsCrownsOutAtEveryGridSize)
{
    ExpectCrownsOutAtEveryGridSize(groundfilter_test::MakeForestPlot(431000.3, 5120000.7, 103.7, 98.2, 9, 0.8, 5), 0.95);
}

// A narrow V-shaped valley under closed forest, its sides 20 degrees steep: seed triangles span it
// from side to side above its floor, where the crowns lie close to their planes.
TEST(GroundFilter, NarrowForestValleyKeepsItsCrownsOutAtEveryGridSize)
{
    ExpectCrownsOutAtEveryGridSize(groundfilter_test::MakeForestPlot(431000.3, 5120000.7, 120.0, 98.2, 9, 0.36, 7, 61.3), 0);
}
