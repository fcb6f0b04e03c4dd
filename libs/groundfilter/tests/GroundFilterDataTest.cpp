// Scores the filter on the ISPRS reference samples and on real forest files whose ground class is
// known. Each file's class is the reference; the filter gets the points with every class reset.
#include "FILTER.h"
#include "LASIO.h"
#include "Scores.h"
#include "TestData.h"

#include <cstdio>
#include <numeric>

namespace {

constexpr double kIsprsGrid = 20.0, kIsprsAngle = 25.0, kIsprsDistance = 1.5;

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
    std::vector<PointCloud> points = reference;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (PointCloud& p : points) {
        p.classification = 1;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    std::vector<double> counters{1, 1, 1, 1};
    double fraction = 0.01;
    EXPECT_EQ(f.LasFilter(points, maxX + 10, minX - 10, maxY + 10, minY - 10, nullptr, counters, fraction), 0);
    EXPECT_EQ(points.size(), reference.size());
    return groundfilter_test::Score(reference, points);
}

TEST(GroundFilterData, IsprsSamplesMeanTotalErrorWithinFivePercent)
{
    const char* samples[] = {"samp11", "samp21", "samp31", "samp41", "samp51", "samp61", "samp71"};
    std::vector<double> totals;
    std::printf("%-8s %9s %9s %9s %7s\n", "sample", "type I %", "type II %", "total %", "kappa");
    for (const char* name : samples) {
        OMBRIO_SAMPLE_OR_SKIP(path, std::string("isprs/") + name + ".las");
        std::vector<PointCloud> reference;
        ASSERT_TRUE(ReadWhole(path, reference)) << path;
        const Scores s = FilterAndScore(ToolSettings(kIsprsGrid, kIsprsAngle, kIsprsDistance), reference);
        std::printf("%-8s %9.2f %9.2f %9.2f %7.3f\n", name, s.TypeI(), s.TypeII(), s.Total(), s.Kappa());
        totals.push_back(s.Total());
    }
    const double mean = std::accumulate(totals.begin(), totals.end(), 0.0) / totals.size();
    std::printf("mean total error %.2f %%\n", mean);
    EXPECT_LE(mean, 5.0);
}

// The files' ground classes hold last returns only and fewer of them than a filter finds, so kappa
// stays moderate; the filter must still recover nearly all of their ground.
TEST(GroundFilterData, ForestFilesAgreeWithTheirGroundClass)
{
    struct Case {
        const char* file;
        double maxTypeI, minKappa;
    } cases[] = {{"las/Topography.las", 10.0, 0.40}, {"las/bcts_1.las", 3.0, 0.28}};
    for (const Case& c : cases) {
        OMBRIO_SAMPLE_OR_SKIP(path, c.file);
        std::vector<PointCloud> reference;
        ASSERT_TRUE(ReadWhole(path, reference)) << path;
        const Scores s = FilterAndScore(ToolSettings(20.0, 12.0, 1.0), reference);
        std::printf("%-20s type I %.2f %%, type II %.2f %%, total %.2f %%, kappa %.3f\n", c.file, s.TypeI(),
                    s.TypeII(), s.Total(), s.Kappa());
        EXPECT_LE(s.TypeI(), c.maxTypeI) << c.file;
        EXPECT_GE(s.Kappa(), c.minKappa) << c.file;
    }
}

} // namespace
