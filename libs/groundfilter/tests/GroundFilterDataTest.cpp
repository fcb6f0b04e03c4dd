// Scores the filter on the ISPRS reference samples and on real forest files whose ground class is
// known. Each file's class is the reference; the filter gets the points with every class reset.
#include "FILTER.h"
#include "LASIO.h"
#include "ReferenceTin.h"
#include "Scores.h"
#include "SteepForestFixture.h"
#include "TestData.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The settings recommended for mixed terrain, and the dialog's defaults.
struct Settings {
    double gridSize, tinAngle, tinDistance;
};
constexpr Settings kRecommended{20.0, 20.0, 1.0};
constexpr Settings kDialogDefaults{20.0, 12.0, 1.0};

using OmbrioIO::PointCloud;
using groundfilter_test::Scores;

FILTER ToolSettings(double gridSize, double tinAngle, double tinDistance)
{
    FILTER f{};
    f.MaxIterations = 25;
    f.TinAngle = tinAngle;
    f.TinDistance = tinDistance;
    f.GridSize = gridSize;
    f.SeedSlope = 15.0;
    f.MinEdgeLength = 1.5;
    f.SeedCandidates = 20;
    f.SeedRounds = 10;
    f.FinalOffsetCm = 20;
    return f;
}

bool ReadWhole(const std::string& path, std::vector<PointCloud>& points)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path)) return false;
    const bool ok = las.ReadData(0, static_cast<int>(las.header.pointRecordsCount), points);
    return ok && points.size() == las.header.pointRecordsCount;
}

// Filters a copy of `reference` with every class set to 1, as the whole-file mode would.
Scores FilterAndScore(FILTER f, const std::vector<PointCloud>& reference)
{
    std::vector<PointCloud> points;
    EXPECT_EQ(groundfilter_test::FilterWholeCopy(f, reference, points), 0);
    EXPECT_EQ(points.size(), reference.size());
    return groundfilter_test::Score(reference, points);
}

// Filters the seven ISPRS samples with `set`, prints their table and gives their total errors.
std::vector<double> IsprsTotals(const Settings& set)
{
    const char* samples[] = {"samp11", "samp21", "samp31", "samp41", "samp51", "samp61", "samp71"};
    std::vector<double> totals;
    std::printf("GridSize %.1f, TinAngle %.1f, TinDistance %.1f\n", set.gridSize, set.tinAngle, set.tinDistance);
    std::printf("%-8s %9s %9s %9s %7s\n", "sample", "type I %", "type II %", "total %", "kappa");
    for (const char* name : samples) {
        const std::string path = ombrio_test::DataFile(std::string("isprs/") + name + ".las");
        std::vector<PointCloud> reference;
        if (!ReadWhole(path, reference)) {
            ADD_FAILURE() << "cannot read " << path;
            return {};
        }
        const Scores s = FilterAndScore(ToolSettings(set.gridSize, set.tinAngle, set.tinDistance), reference);
        std::printf("%-8s %9.2f %9.2f %9.2f %7.3f\n", name, s.TypeI(), s.TypeII(), s.Total(), s.Kappa());
        totals.push_back(s.Total());
    }
    std::printf("mean total error %.2f %%\n\n", std::accumulate(totals.begin(), totals.end(), 0.0) / totals.size());
    return totals;
}

TEST(GroundFilterData, IsprsSamplesWithTheRecommendedAndTheDefaultSettings)
{
    OMBRIO_SAMPLE_OR_SKIP(probe, "isprs/samp11.las");
    struct Case {
        const char* name;
        Settings set;
        double maxMean, maxSample;
    } cases[] = {{"recommended", kRecommended, 3.2, 8.05}, {"dialog defaults", kDialogDefaults, 3.65, 8.55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> totals = IsprsTotals(c.set);
        ASSERT_EQ(totals.size(), 7u);
        EXPECT_LE(std::accumulate(totals.begin(), totals.end(), 0.0) / totals.size(), c.maxMean);
        EXPECT_LE(*std::max_element(totals.begin(), totals.end()), c.maxSample);
    }
}

// The files' ground classes hold last returns only and fewer of them than a filter finds, so kappa
// stays moderate; the filter must still recover most of their ground.
TEST(GroundFilterData, ForestFilesAgreeWithTheirGroundClass)
{
    struct Case {
        const char* file;
        double maxTypeI, minKappa;
    } cases[] = {{"las/Topography.las", 5.0, 0.450}, {"las/bcts_1.las", 2.3, 0.510}};
    for (const Case& c : cases) {
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        std::vector<PointCloud> reference;
        ASSERT_TRUE(ReadWhole(path, reference)) << path;
        const Scores s = FilterAndScore(
            ToolSettings(kDialogDefaults.gridSize, kDialogDefaults.tinAngle, kDialogDefaults.tinDistance), reference);
        std::printf("%-20s type I %.2f %%, type II %.2f %%, total %.2f %%, kappa %.4f\n", c.file, s.TypeI(),
                    s.TypeII(), s.Total(), s.Kappa());
        EXPECT_LE(s.TypeI(), c.maxTypeI) << c.file;
        EXPECT_GE(s.Kappa(), c.minKappa) << c.file;
    }
}

// Forest files at every GridSize from 5 to 30: no point the filter calls ground lies more than 2 m
// above the TIN of the file's own ground class, but for a few points on Topography (at most three
// per GridSize, none 2.6 m above it) where that TIN cuts across: on the tops of steep banks, whose
// foot holds the nearest ground points, and along the data's edge, where the TIN's outer triangles
// reach 15 to 24 m. Each stands within 0.6 m of the height of a ground point of the file within 8 m,
// so none is a crown or a shrub.
TEST(GroundFilterData, ForestFilesKeepTheirCrownsOutAtEveryGridSize)
{
    struct Case {
        const char* file;
        long long maxHigh;
    } cases[] = {{"las/Topography.las", 3}, {"las/bcts_1.las", 0}};
    for (const Case& c : cases) {
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        std::vector<PointCloud> reference;
        ASSERT_TRUE(ReadWhole(path, reference)) << path;
        std::vector<std::pair<double, double>> xy;
        std::vector<double> z;
        for (const PointCloud& p : reference)
            if (p.classification == 2) {
                xy.emplace_back(p.x, p.y);
                z.push_back(p.z);
            }
        const groundfilter_test::ReferenceTin tin(xy, z, reference[0].x, reference[0].y);
        for (const double gridSize : {5.0, 8.0, 10.0, 12.0, 20.0, 30.0}) {
            SCOPED_TRACE(std::string(c.file) + ", GridSize " + std::to_string(gridSize));
            std::vector<PointCloud> points;
            ASSERT_EQ(groundfilter_test::FilterWholeCopy(
                          ToolSettings(gridSize, kDialogDefaults.tinAngle, kDialogDefaults.tinDistance), reference, points),
                      0);
            long long high = 0;
            double worst = 0;
            for (const PointCloud& p : points) {
                if (p.classification != 2) continue;
                const double above = p.z - tin.HeightAt(p.x, p.y);
                if (!(above > 2.0)) continue; // NaN outside the reference's hull
                ++high;
                worst = std::max(worst, above);
                bool level = false;
                for (size_t k = 0; k < z.size() && !level; ++k)
                    level = std::hypot(xy[k].first - p.x, xy[k].second - p.y) <= 8.0 && std::fabs(z[k] - p.z) <= 0.6;
                EXPECT_TRUE(level) << "no ground point of the file at the height of " << p.x << ", " << p.y << ", "
                                   << p.z;
            }
            std::printf("%-20s GridSize %4.1f: %lld points more than 2 m above the ground (at most %.2f m), kappa %.4f\n",
                        c.file, gridSize, high, worst, groundfilter_test::Score(reference, points).Kappa());
            EXPECT_LE(high, c.maxHigh) << "the highest " << worst << " m above the reference ground";
            EXPECT_LE(worst, 2.6);
        }
    }
}

// Filters `reference` whole with every class cleared, as the dialog filters a file of this size, at
// every checked GridSize: at most 10 points classed ground more than 2 m above the true terrain,
// none more than 3 m, and the DEM of the ground found as close to the terrain as at GridSize 20.
void ExpectGroundOnTheTerrain(const char* what, const std::vector<PointCloud>& reference,
                              const groundfilter_test::SteepTerrain& terrain)
{
    std::vector<double> rmse;
    for (const double gridSize : groundfilter_test::kCheckedGridSizes) {
        SCOPED_TRACE(std::string(what) + ", GridSize " + std::to_string(gridSize));
        std::vector<PointCloud> points;
        ASSERT_EQ(groundfilter_test::FilterWholeCopy(
                      ToolSettings(gridSize, kDialogDefaults.tinAngle, kDialogDefaults.tinDistance), reference, points),
                  0);
        const groundfilter_test::GroundCheck c = groundfilter_test::CheckGround(reference, points, terrain);
        std::printf("%s, GridSize %4.1f: %s\n", what, gridSize, groundfilter_test::Summary(c).c_str());
        EXPECT_LE(c.high, 10);
        EXPECT_LE(c.worst, 3.0);
        rmse.push_back(c.rmse);
    }
    const double atTwenty = rmse[std::find(std::begin(groundfilter_test::kCheckedGridSizes),
                                           std::end(groundfilter_test::kCheckedGridSizes), 20.0) -
                                 std::begin(groundfilter_test::kCheckedGridSizes)];
    for (const double r : rmse) EXPECT_NEAR(r, atTwenty, 0.1);
}

// A steep plot made from bcts_1.las: 82 x 83 m of its forest, each point at its height above the
// file's ground class, on terrain rising 19 degrees to the east, canopy to every edge and fewer
// ground returns towards the uphill edge.
TEST(GroundFilterData, SteepPlotKeepsItsCrownsOutAtEveryGridSize)
{
    OMBRIO_SAMPLE_OR_SKIP(path, "las/bcts_1.las");
    std::vector<PointCloud> source;
    ASSERT_TRUE(ReadWhole(path, source)) << path;
    const groundfilter_test::SteepPlot plot = groundfilter_test::BctsSteepPlot(source);
    ASSERT_GT(plot.points.size(), 60000u);
    ExpectGroundOnTheTerrain("steep plot", plot.points, plot.terrain);
}

// Two copies of the same forest on terrain falling 30 degrees towards its closed canopy, the second
// mirrored: a V-shaped valley floor under closed canopy, its few ground returns beside dense
// understorey a few metres above them. (Densification used to climb that understorey through small
// steep triangles, a step of about a metre at a time, leaving ground points up to 5.5 m above the
// ground 0.1 to 2 m beside them.)
TEST(GroundFilterData, ValleyUnderClosedCanopyHasNoGroundStandingOnAir)
{
    OMBRIO_SAMPLE_OR_SKIP(path, "las/bcts_1.las");
    std::vector<PointCloud> source;
    ASSERT_TRUE(ReadWhole(path, source)) << path;
    const groundfilter_test::SteepPlot plot = groundfilter_test::BctsValleyPlot(source);
    const std::vector<PointCloud> valley = groundfilter_test::MirroredTile(plot, 2, 1, 500000, 5000000);
    ASSERT_GT(valley.size(), 120000u);
    ExpectGroundOnTheTerrain("valley", valley, groundfilter_test::MirroredTileTerrain(plot, 500000));
}

} // namespace
