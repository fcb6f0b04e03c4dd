/*
 * Pins down the canopy formulas on small synthetic clouds whose results can be worked out by hand.
 * Add fills a 10 m cell with points of one height, return number and scan angle, and the tests mix
 * such groups to reach each branch of the grid and plot calculations. Further tests cover the life
 * of the grids (null at the start, replaced by a later call, released on refusal), and one
 * compares random clouds with the cell-by-cell reference.
 */
#include <gtest/gtest.h>

#include "CanopyMetrics.h"
#include "CanopyReference.h"
#include "MetricCellReference.h"

#include <cmath>

namespace {

using OmbrioIO::PointCloud;

// Defaults to a first return at scan angle 0, where the cosine is 1 and drops out of the LAI.
PointCloud Pt(double x, double y, double z, int ret = 1, int angle = 0)
{
    PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.returnNumber = uint16_t(ret);
    p.scanAngleRank = int8_t(angle);
    return p;
}

// `count` points spread inside the 10 m cell whose lower-left corner is (x0, y0).
void Add(std::vector<PointCloud>& pts, int count, double z, int ret = 1, int angle = 0,
         double x0 = 0, double y0 = 0)
{
    // Points step 0.45 m along x, 20 to a line, then along y, and start over after 400. The
    // largest offset is 0.25 + 19 * 0.45 = 8.8, so no point touches a cell edge; point 21 lies at
    // offset (0.7, 0.7).
    for (int i = 0; i < count; ++i)
        pts.push_back(Pt(x0 + 0.25 + (i % 20) * 0.45, y0 + 0.25 + (i / 20 % 20) * 0.45, z, ret, angle));
}

TEST(CanopyMetrics, StartsWithDefaultsAndNoGrids)
{
    Canopy_Metrics m;
    EXPECT_EQ(m.heightThreshold, 2.0f);
    EXPECT_EQ(m.G, 0.5f);
    EXPECT_EQ(m.plotCover, 0.0f);
    EXPECT_EQ(m.plotGapFraction, 0.0f);
    EXPECT_EQ(m.plotLAI, 0.0f);
    EXPECT_EQ(m.coverGrid, nullptr);
    EXPECT_EQ(m.gapGrid, nullptr);
    EXPECT_EQ(m.laiGrid, nullptr);
    std::vector<PointCloud> none;
    EXPECT_TRUE(m.canopy_for_estimation(none, 0, 1, 0, 1, 1, 1));
    EXPECT_EQ(m.coverGrid, nullptr);
}

// One 10 m cell; threshold 2 unless stated.
TEST(CanopyMetrics, CellValues)
{
    struct Case {
        const char* name;
        std::vector<PointCloud> pts;
        float G;
        float cover, gap, lai;
    };
    std::vector<Case> cases;
    {
        // One point short of the minimum of 10, so even the gap stays 0 although 4 of the 9 points
        // lie below the threshold.
        Case c{"9 points keep zeros", {}, 0.5f, 0, 0, 0};
        Add(c.pts, 5, 10), Add(c.pts, 4, 0);
        cases.push_back(c);
    }
    {
        // Cover is 5 / 10 and gap 5 / 10, so the LAI is -ln(0.5) / 0.5 = 0.6931 / 0.5 = 1.3863.
        Case c{"10 points are evaluated, angle 0 gives -ln(gap)/G", {}, 0.5f, 0.5f, 0.5f, 1.3862944f};
        Add(c.pts, 5, 10), Add(c.pts, 5, 0);
        cases.push_back(c);
    }
    {
        Case c{"20 points, half below, G 1", {}, 1.0f, 0.5f, 0.5f, 0.6931472f};
        Add(c.pts, 10, 10), Add(c.pts, 10, 0);
        cases.push_back(c);
    }
    {
        // Of 7 first returns none is strictly above 2, so cover and LAI stay 0. The gap is stored
        // before that check: 3 of 10 points are below. The 3 second returns at height 5 add to the
        // point count alone.
        Case c{"first returns at or below the threshold", {}, 0.5f, 0, 0.3f, 0};
        Add(c.pts, 4, 2), Add(c.pts, 3, 1), Add(c.pts, 3, 5, 2);
        cases.push_back(c);
    }
    {
        Case c{"everything on the ground", {}, 0.5f, 0, 1, 0};
        Add(c.pts, 10, 0);
        cases.push_back(c);
    }
    {
        // Cover 4 / 10 and gap 5 / 10 need not add up to 1, because the point at exactly 2 counts
        // in both denominators and in neither numerator.
        Case c{"a point at the threshold counts in neither", {}, 0.5f, 0.4f, 0.5f, 1.3862944f};
        Add(c.pts, 1, 2), Add(c.pts, 4, 10), Add(c.pts, 5, 0);
        cases.push_back(c);
    }
    {
        // Absolute angles are summed: the mean is 30 degrees and the LAI 0.8660 * 1.3863 = 1.2006.
        // Signed angles would cancel out and give 1.3863.
        Case c{"scan angles of first returns", {}, 0.5f, 0.5f, 0.5f, 1.2005664f};
        Add(c.pts, 5, 10, 1, 30), Add(c.pts, 5, 0, 1, -30);
        cases.push_back(c);
    }
    {
        // Second returns add no angle but do enlarge the divisor: 4 * 20 / 10 = 8 degrees, so the
        // LAI is cos(8 degrees) * -ln(0.6) / 0.5 = 1.0117. The cover is 4 / 4, as they are no
        // first returns either.
        Case c{"the mean angle divides by all points", {}, 0.5f, 1, 0.6f, 1.0117086f};
        Add(c.pts, 4, 10, 1, 20), Add(c.pts, 6, 0, 2, 20);
        cases.push_back(c);
    }
    {
        // Cover is 0.0005, under the limit of 0.001; cover and gap are still stored, and just the
        // LAI is left at 0.
        Case c{"cover below 0.001 gives no LAI", {}, 0.5f, 1 / 2000.0f, 1999 / 2000.0f, 0};
        Add(c.pts, 1, 10), Add(c.pts, 1999, 0);
        cases.push_back(c);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canopy_Metrics m;
        m.G = c.G;
        ASSERT_TRUE(m.canopy_for_regression(c.pts, 0, 10, 0, 10, 10, 10));
        EXPECT_FLOAT_EQ(m.coverGrid[0], c.cover);
        EXPECT_FLOAT_EQ(m.gapGrid[0], c.gap);
        EXPECT_NEAR(m.laiGrid[0], c.lai, 1e-6);
    }
}

// Row 0 lies along the maximum Y, column 0 along the minimum X.
TEST(CanopyMetrics, GridLayoutTopRowFirst)
{
    // The box has 3 columns and 2 rows and the index is row * 3 + column, so the top right group
    // belongs in cell 2 and the bottom left one in cell 3.
    std::vector<PointCloud> pts;
    Add(pts, 10, 0, 1, 0, 20, 10); // top right: row 0, column 2
    Add(pts, 5, 10, 1, 0, 0, 0);   // bottom left: row 1, column 0
    Add(pts, 5, 0, 1, 0, 0, 0);
    Canopy_Metrics m;
    ASSERT_TRUE(m.canopy_for_regression(pts, 0, 30, 0, 20, 10, 10));
    const float gap[6] = {0, 0, 1, 0.5f, 0, 0};
    const float cover[6] = {0, 0, 0, 0.5f, 0, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(m.gapGrid[k], gap[k]) << "cell " << k;
        EXPECT_EQ(m.coverGrid[k], cover[k]) << "cell " << k;
    }
}

TEST(CanopyMetrics, RefusedGridsStayNull)
{
    // The successful first call leaves allocated grids behind, so each null check below shows that
    // a refused call drops earlier results instead of leaving stale ones.
    std::vector<PointCloud> pts;
    Add(pts, 20, 10);
    Canopy_Metrics m;
    ASSERT_TRUE(m.canopy_for_regression(pts, 0, 30, 0, 20, 10, 10));
    struct Case {
        const char* name;
        double maxX, w, h;
    } cases[] = {{"zero cell width", 30, 0, 10},
                 {"negative cell height", 30, 10, -10},
                 {"NaN cell", 30, std::nan(""), 10},
                 {"inverted box", -30, 10, 10},
                 {"grid above 100 million cells", 1e9, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m.canopy_for_regression(pts, 0, c.maxX, 0, 20, c.w, c.h));
        EXPECT_EQ(m.coverGrid, nullptr);
        EXPECT_EQ(m.gapGrid, nullptr);
        EXPECT_EQ(m.laiGrid, nullptr);
    }
}

// G = 0 would divide by zero: the LAI stays 0 rather than becoming infinite.
TEST(CanopyMetrics, ZeroLeafCoefficientGivesNoInfiniteLai)
{
    // Grid and plot values both go through EffectiveLai, which returns 0 unless G is above 0; the
    // cover does not depend on G and must survive.
    std::vector<PointCloud> pts;
    Add(pts, 5, 10), Add(pts, 5, 0);
    Canopy_Metrics m;
    m.G = 0;
    ASSERT_TRUE(m.canopy_for_regression(pts, 0, 10, 0, 10, 10, 10));
    EXPECT_EQ(m.laiGrid[0], 0.0f);
    EXPECT_EQ(m.coverGrid[0], 0.5f);
    ASSERT_TRUE(m.Canpoy_estimation(pts));
    EXPECT_EQ(m.plotLAI, 0.0f);
    EXPECT_EQ(m.plotCover, 0.5f);
}

TEST(CanopyMetrics, LaterCallReplacesGrids)
{
    // The grid shrinks from 3 x 2 to 1 x 1, so the same lower-left cell moves from index 3 (row 1,
    // column 0) to index 0.
    std::vector<PointCloud> first, second;
    Add(first, 10, 0);
    Add(second, 5, 10), Add(second, 5, 0);
    Canopy_Metrics m;
    ASSERT_TRUE(m.canopy_for_regression(first, 0, 30, 0, 20, 10, 10));
    EXPECT_EQ(m.gapGrid[3], 1.0f);
    ASSERT_TRUE(m.canopy_for_regression(second, 0, 10, 0, 10, 10, 10));
    EXPECT_EQ(m.gapGrid[0], 0.5f);
    EXPECT_EQ(m.coverGrid[0], 0.5f);
}

// Random canopies with points on inner edges and on the box's edges, in boxes of whole cells,
// boxes that are not, and a box smaller than one cell: every grid equals the cell-by-cell
// computation over C_GridSeek's lookup of the cell centres.
TEST(CanopyMetrics, GridsEqualPerCellReference)
{
    // Boxes and points come from the helpers shared with the CellDivision tests, so filing and
    // formulas are checked on the same kinds of edges.
    for (const ombrio_test::MetricBox& b : ombrio_test::EdgeCaseBoxes(10)) {
        SCOPED_TRACE(b.name);
        std::vector<PointCloud> pts = ombrio_test::PointsWithEdges(b, 3000, 11);
        Canopy_Metrics m;
        m.heightThreshold = 2.0f;
        m.G = 0.7f;
        ASSERT_TRUE(m.canopy_for_regression(pts, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h));
        const ombrio_test::ReferenceCells ref =
            ombrio_test::CellsThroughGridSeek(pts, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h);
        for (size_t k = 0; k < ref.ids.size(); ++k) {
            const canopy_test::CanopyCell c = canopy_test::CanopyOfCell(pts, ref.ids[k], 2.0f, 0.7f);
            EXPECT_EQ(m.coverGrid[k], c.cover) << "cell " << k;
            EXPECT_EQ(m.gapGrid[k], c.gap) << "cell " << k;
            EXPECT_EQ(m.laiGrid[k], c.lai) << "cell " << k;
        }
    }
}

TEST(CanopyMetrics, PlotEstimation)
{
    struct Case {
        const char* name;
        std::vector<PointCloud> pts;
        float cover, gap, lai;
    };
    std::vector<Case> cases;
    {
        // Cover is 4 / 10 from the first returns. The plot gap is 1 - 0.4 = 0.6, not the 6 / 15 of
        // points below the threshold that a grid cell would use, and the LAI is -ln(0.6) / 0.5 =
        // 1.0217.
        Case c{"open stand", {}, 0.4f, 0.6f, 1.0216512f};
        Add(c.pts, 4, 10), Add(c.pts, 6, 0), Add(c.pts, 5, 10, 2);
        cases.push_back(c);
    }
    {
        // A gap of 0 would make the logarithm infinite, so a cover above 0.99999 gets 0.00001:
        // -ln(0.00001) / 0.5 = 23.0259.
        Case c{"closed canopy keeps a small gap", {}, 1, 0.00001f, 23.025851f};
        Add(c.pts, 10, 10);
        cases.push_back(c);
    }
    {
        Case c{"cover below 0.0001 gives no LAI", {}, 1 / 20000.0f, 1 - 1 / 20000.0f, 0};
        Add(c.pts, 1, 10), Add(c.pts, 19999, 0);
        cases.push_back(c);
    }
    {
        // Without first returns there is no denominator for the cover; the plot then counts as
        // fully open, as it does for an empty cloud.
        Case c{"no first return", {}, 0, 1, 0};
        Add(c.pts, 10, 10, 2);
        cases.push_back(c);
    }
    cases.push_back(Case{"no point", {}, 0, 1, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canopy_Metrics m;
        ASSERT_TRUE(m.Canpoy_estimation(c.pts));
        EXPECT_FLOAT_EQ(m.plotCover, c.cover);
        EXPECT_FLOAT_EQ(m.plotGapFraction, c.gap);
        EXPECT_NEAR(m.plotLAI, c.lai, 2e-5);
        EXPECT_EQ(m.coverGrid, nullptr);
    }
}

} // namespace
