/*
 * Runs the canopy metrics on a real point cloud and checks them against independent counts. One
 * test fills the grids and recomputes each cell from the point ids that CellsThroughGridSeek files
 * under it; the other recounts the first returns of the whole cloud and compares the plot values.
 * Each test loads the sample for itself, so neither depends on the other having run.
 */
#include <gtest/gtest.h>

#include "CanopyMetrics.h"
#include "CanopyReference.h"
#include "LASIO.h"
#include "MetricCellReference.h"
#include "TestData.h"

#include <cmath>

namespace {

using OmbrioIO::PointCloud;

// Megaplot.las: a forest plot normalised to heights above ground, returns 1 to 4.
TEST(CanopyMetricsData, MegaplotGridsEqualPerCellComputation)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(sample));
    ASSERT_TRUE(file.ReadData(nullptr));
    std::vector<PointCloud>& pts = file.points;
    ASSERT_EQ(pts.size(), 81590u);
    const OmbrioIO::PointHeader& h = file.header;

    // The second box spans 230 x 240 from the left and top edges, so cells of 10 give 23 columns
    // and 24 rows without remainder. Its other threshold and G show that both members reach the
    // formulas.
    struct Case {
        const char* name;
        double minX, maxX, minY, maxY, cell;
        float threshold, G;
    } cases[] = {
        {"header extent, defaults", h.minX, h.maxX, h.minY, h.maxY, 10, 2.0f, 0.5f},
        {"whole cells, threshold 5, G 0.8", h.minX, h.minX + 230, h.maxY - 240, h.maxY, 10, 5.0f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canopy_Metrics m;
        m.heightThreshold = c.threshold;
        m.G = c.G;
        ASSERT_TRUE(m.canopy_for_regression(pts, c.minX, c.maxX, c.minY, c.maxY, c.cell, c.cell));
        const ombrio_test::ReferenceCells ref =
            ombrio_test::CellsThroughGridSeek(pts, c.minX, c.maxX, c.minY, c.maxY, c.cell, c.cell);
        EXPECT_EQ(ref.cols, 23);
        EXPECT_EQ(ref.rows, 24);
        int withCover = 0;
        for (size_t k = 0; k < ref.ids.size(); ++k) {
            const canopy_test::CanopyCell e = canopy_test::CanopyOfCell(pts, ref.ids[k], c.threshold, c.G);
            // Exact equality is meant: both sides add the angles in point order in single
            // precision, so a changed order could already differ in the last bit.
            EXPECT_EQ(m.coverGrid[k], e.cover) << "cell " << k;
            EXPECT_EQ(m.gapGrid[k], e.gap) << "cell " << k;
            EXPECT_EQ(m.laiGrid[k], e.lai) << "cell " << k;
            EXPECT_TRUE(m.coverGrid[k] >= 0 && m.coverGrid[k] <= 1);
            EXPECT_TRUE(m.gapGrid[k] >= 0 && m.gapGrid[k] <= 1);
            EXPECT_TRUE(std::isfinite(m.laiGrid[k]) && m.laiGrid[k] >= 0);
            if (m.coverGrid[k] > 0) ++withCover;
        }
        // A closed forest: most cells have canopy.
        EXPECT_GT(withCover, int(ref.ids.size()) * 3 / 4);
    }
}

TEST(CanopyMetricsData, MegaplotPlotValues)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(sample));
    ASSERT_TRUE(file.ReadData(nullptr));
    int first = 0, firstAbove = 0;
    for (const PointCloud& p : file.points) {
        if (p.returnNumber != 1) continue;
        ++first;
        if (p.z > 2.0f) ++firstAbove;
    }
    Canopy_Metrics m;
    ASSERT_TRUE(m.Canpoy_estimation(file.points));
    const float cover = float(firstAbove) / float(first);
    EXPECT_FLOAT_EQ(m.plotCover, cover);
    // Holds up to a cover of 0.99999; above it the class stores a gap of 0.00001 instead.
    EXPECT_FLOAT_EQ(m.plotGapFraction, 1 - cover);
    EXPECT_GT(m.plotLAI, 0);
    EXPECT_TRUE(std::isfinite(m.plotLAI));
}

} // namespace
