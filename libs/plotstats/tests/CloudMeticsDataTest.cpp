/*
 * Checks the metrics of a real point cloud against separately computed reference statistics. The
 * first test compares the flat regression records cell by cell, the second the column arrays that
 * the per-cell calls produce. Both match values by name: a list of names gives the meaning of each
 * position, and the reference map is looked up with that name, so a shifted column fails with its
 * name in the message. Cells with fewer than 10 points are not evaluated.
 */
#include <gtest/gtest.h>

#include "CloudMetics.h"
#include "LASIO.h"
#include "MetricCellReference.h"
#include "ReferenceStats.h"
#include "TestData.h"

#include <cmath>

namespace {

using OmbrioIO::PointCloud;
using M = CCloudMetics;

// The tolerance is relative for large values and absolute below 1: an expected 5000 allows 5e-6,
// an expected 0.5 allows 1e-9.
void ExpectClose(double actual, double expected, const std::string& what)
{
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Names of the positions of the two regression records.
std::vector<std::string> ElevationRecordNames()
{
    // Variance sits at table column 45 but at record position 1, so the copy leaves that column
    // out and the densities follow directly from position 47. Position 0 is the point count and
    // has no name.
    const std::vector<std::string> columns = plotstats_test::ElevationNames();
    std::vector<std::string> n = {"", "elev_variance_z"};
    n.insert(n.end(), columns.begin(), columns.begin() + 45);
    n.insert(n.end(), columns.begin() + 46, columns.end());
    return n;
}

std::vector<std::string> IntensityRecordNames()
{
    const std::vector<std::string> columns = plotstats_test::IntensityNames();
    std::vector<std::string> n = {"", ""};
    n.insert(n.end(), columns.begin(), columns.end());
    return n;
}

bool LoadMegaplot(const std::string& path, OmbrioIO::CLASIO& file)
{
    // The exact point count pins the sample, since the cell counts expected below hold for this
    // data only.
    return file.LoadFile(path) && file.ReadData(nullptr) && file.points.size() == 81590;
}

// Megaplot.las at 20 m cells over its header extent: every position of every record.
TEST(CloudMeticsData, MegaplotRegressionRecordsEqualPerCellComputation)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(LoadMegaplot(sample, file));
    std::vector<PointCloud>& pts = file.points;
    const OmbrioIO::PointHeader& h = file.header;

    M m;
    ASSERT_TRUE(m.elevation_metrics_regression(pts, h.minX, h.maxX, h.minY, h.maxY, 20, 20));
    ASSERT_TRUE(m.intensity_mertrics_regression(pts, h.minX, h.maxX, h.minY, h.maxY, 20, 20));
    const ombrio_test::ReferenceCells ref =
        ombrio_test::CellsThroughGridSeek(pts, h.minX, h.maxX, h.minY, h.maxY, 20, 20);
    // Must hold before the loop, which uses the same k to index the records and ref.ids.
    ASSERT_EQ(m.recordCells, ref.cols * ref.rows);
    EXPECT_EQ(m.recordCells, 12 * 12);

    const std::vector<std::string> elevNames = ElevationRecordNames();
    const std::vector<std::string> intNames = IntensityRecordNames();
    ASSERT_EQ(elevNames.size(), size_t(M::kElevationRecordSize));
    ASSERT_EQ(intNames.size(), size_t(M::kIntensityRecordSize));
    int evaluated = 0;
    for (int k = 0; k < m.recordCells; ++k) {
        const std::vector<int>& ids = ref.ids[size_t(k)];
        const double* e = m.elevationRecords + k * M::kElevationRecordSize;
        const double* in = m.intensityRecords + k * M::kIntensityRecordSize;
        if (ids.size() < 10) {
            EXPECT_EQ(e[0], 0);
            EXPECT_EQ(in[0], 0);
            continue;
        }
        ++evaluated;
        std::vector<double> z, intensity;
        for (int id : ids) z.push_back(pts[size_t(id)].z), intensity.push_back(pts[size_t(id)].intensity);
        const auto rz = plotstats_test::Reference(z);
        const auto ri = plotstats_test::Reference(intensity);
        EXPECT_EQ(e[0], double(ids.size()));
        EXPECT_EQ(in[0], double(ids.size()));
        EXPECT_EQ(in[1], 0);
        // Starts at 1 because position 0, the count, was compared above. The intensity loop starts
        // at 2, as its position 1 is a plain 0.
        for (int i = 1; i < M::kElevationRecordSize; ++i)
            ExpectClose(e[i], rz.at(elevNames[size_t(i)]), "cell " + std::to_string(k) + " " + elevNames[size_t(i)]);
        for (int i = 2; i < M::kIntensityRecordSize; ++i)
            ExpectClose(in[i], ri.at(intNames[size_t(i)]), "cell " + std::to_string(k) + " " + intNames[size_t(i)]);
    }
    // Keeps the test from passing with nearly all of the 144 cells skipped as too sparse.
    EXPECT_GT(evaluated, 100);
}

// The elevation and intensity tools' cells: 15 m boxes from the header's minimum, edges
// inclusive, at least 10 points; elevations above a height break of 0.
TEST(CloudMeticsData, MegaplotCellColumnsEqualSettledFormulas)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(LoadMegaplot(sample, file));
    const OmbrioIO::PointHeader& h = file.header;
    const double size = 15;
    // The + 1 covers a partial last box. With an extent of exactly 30 it gives three boxes, the
    // last one starting on the maximum edge.
    const int W = int((h.maxX - h.minX) / size) + 1;
    const int H = int((h.maxY - h.minY) / size) + 1;
    std::vector<std::vector<PointCloud>> cells(size_t(W) * H);
    for (const PointCloud& p : file.points) {
        // A point on a shared edge belongs to both boxes, as the box read gives it.
        const int i0 = int(std::floor((p.x - h.minX) / size)), j0 = int(std::floor((p.y - h.minY) / size));
        // Only the box found by floor and the one before it can contain the point. At an offset of
        // 30, i0 is 2 and the point lies in both box 1 (15 to 30) and box 2 (30 to 45).
        for (int i = std::max(0, i0 - 1); i <= std::min(W - 1, i0); ++i)
            for (int j = std::max(0, j0 - 1); j <= std::min(H - 1, j0); ++j)
                if (p.x >= h.minX + i * size && p.x <= h.minX + (i + 1) * size &&
                    p.y >= h.minY + j * size && p.y <= h.minY + (j + 1) * size)
                    cells[size_t(i) * H + j].push_back(p);
    }

    const std::vector<std::string> elevNames = plotstats_test::ElevationNames();
    const std::vector<std::string> intNames = plotstats_test::IntensityNames();
    M m; // one object serves every cell, as in the tools
    int rows = 0;
    for (std::vector<PointCloud>& cell : cells) {
        if (cell.size() < 10) continue;
        std::vector<PointCloud> kept;
        std::vector<double> z, intensity;
        for (const PointCloud& p : cell) {
            // Intensity statistics use the whole cell; only the elevation ones are limited to
            // points above the height break.
            intensity.push_back(p.intensity);
            if (p.z > 0) kept.push_back(p), z.push_back(p.z);
        }
        ASSERT_TRUE(m.cal_normal_intensity(cell));
        const auto ri = plotstats_test::Reference(intensity);
        const std::array<double, 42> in = m.IntensityColumns();
        for (size_t i = 0; i < in.size(); ++i) ExpectClose(in[i], ri.at(intNames[i]), intNames[i]);
        // The minimum of 10 applies again after the height filter, so a cell can have its
        // intensity checked and still not count as a row.
        if (kept.size() < 10) continue;
        ASSERT_TRUE(m.cal_pecentitle_z(kept));
        const auto rz = plotstats_test::Reference(z);
        const std::array<double, 56> e = m.ElevationColumns();
        for (size_t i = 0; i < e.size(); ++i) ExpectClose(e[i], rz.at(elevNames[i]), elevNames[i]);
        ++rows;
    }
    EXPECT_GT(rows, 200);
}

} // namespace
