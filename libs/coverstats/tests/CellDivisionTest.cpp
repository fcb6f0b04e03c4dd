/*
 * Checks how a box is divided into cells and which cell a point falls in. The first two tests fix
 * the column and row counts that Set yields near whole numbers of cells, and the input it refuses.
 * The last one expands CellOf and SharedRow into an id list per cell and compares these lists with
 * C_GridSeek's lookup.
 */
#include <gtest/gtest.h>

#include "CellDivision.h"
#include "MetricCellReference.h"

#include <cmath>

namespace {

TEST(CellDivision, CountsWithTolerances)
{
    // A surplus is dropped below a tolerance that is tighter across than down: 5e-5 of a cell adds
    // a column (10 becomes 11) but no row, while 1e-6 of a cell adds no column.
    struct Case {
        const char* name;
        double width, height, cellW, cellH;
        int cols, rows;
    } cases[] = {
        {"30 x 20 at 10", 30, 20, 10, 10, 3, 2},
        {"30.000005 across still 3", 30.000005, 20, 10, 10, 3, 2},
        {"10 cells + 1e-6 across", 100 + 10 * 1e-6, 100, 10, 10, 10, 10},
        {"10 cells + 1e-4 across", 100 + 10 * 1e-4, 100, 10, 10, 11, 10},
        {"just short of 10 across", 100 - 10 * 1e-6, 100, 10, 10, 10, 10},
        {"10 rows + 5e-5 down", 100, 100 + 10 * 5e-5, 10, 10, 10, 10},
        {"10 cols + 5e-5 across", 100 + 10 * 5e-5, 100, 10, 10, 11, 10},
        {"box smaller than a cell", 4, 3, 10, 10, 1, 1},
        {"rectangular cells", 45, 30, 15, 10, 3, 3},
        {"zero-width box", 0, 10, 10, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDivision d;
        // The large offsets resemble projected coordinates, so width and height come from
        // differences that already carry rounding error.
        ASSERT_TRUE(d.Set(500000, 500000 + c.width, 4000000, 4000000 + c.height, c.cellW, c.cellH));
        EXPECT_EQ(d.cols, c.cols);
        EXPECT_EQ(d.rows, c.rows);
    }
}

TEST(CellDivision, RefusesBadSizesAndHugeGrids)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double minX, maxX, minY, maxY, w, h;
    } cases[] = {
        {"zero cell", 0, 30, 0, 20, 0, 10},
        {"negative cell", 0, 30, 0, 20, 10, -1},
        {"NaN cell", 0, 30, 0, 20, nan, 10},
        {"NaN box", nan, 30, 0, 20, 10, 10},
        {"inverted box", 30, 0, 0, 20, 10, 10},
        {"infinite box", 0, INFINITY, 0, 20, 10, 10},
        {"above 100 million cells", 0, 10001, 0, 10000, 1, 1},
        {"absurd cells", 0, 100000, 0, 100000, 0.001, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDivision d;
        EXPECT_FALSE(d.Set(c.minX, c.maxX, c.minY, c.maxY, c.w, c.h));
        // A refused division must count no cells, so that code sizing an array by it gets an empty
        // one.
        EXPECT_EQ(d.CellCount(), 0);
    }
    CellDivision d;
    EXPECT_TRUE(d.Set(0, 10000, 0, 10000, 1, 1)); // exactly 100 million
}

// Every point lands in the cells that C_GridSeek's lookup of the cell centres gives it:
// points on inner edges, on the box's edges, beyond it, and boxes that are not whole cells.
TEST(CellDivision, MembershipEqualsGridSeekCentreLookup)
{
    for (const ombrio_test::MetricBox& b : ombrio_test::EdgeCaseBoxes(10)) {
        SCOPED_TRACE(b.name);
        std::vector<OmbrioIO::PointCloud> pts = ombrio_test::PointsWithEdges(b, 400, 7);
        const ombrio_test::ReferenceCells ref =
            ombrio_test::CellsThroughGridSeek(pts, b.minX, b.maxX, b.minY, b.maxY, b.w, b.h);
        CellDivision d;
        ASSERT_TRUE(d.Set(b.minX, b.maxX, b.minY, b.maxY, b.w, b.h));
        ASSERT_EQ(d.cols, ref.cols);
        ASSERT_EQ(d.rows, ref.rows);

        // CellOf names one cell per point, but several grid rows may share it through SharedRow,
        // so the id goes to every row that maps to the point's row. Points are visited in
        // ascending order, which leaves each list sorted as the comparison needs.
        std::vector<std::vector<int>> ids(size_t(d.CellCount()));
        for (size_t i = 0; i < pts.size(); ++i) {
            const int k = d.CellOf(pts[i].x, pts[i].y);
            // A negative index marks a point that belongs to no cell.
            if (k < 0) continue;
            const int row = k / d.cols, col = k % d.cols;
            for (int r = 0; r < d.rows; ++r)
                if (d.SharedRow(r) == row) ids[size_t(r * d.cols + col)].push_back(int(i));
        }
        for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], ref.ids[k]) << "cell " << k;
    }
}

} // namespace
