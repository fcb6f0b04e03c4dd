// The one grid size limit that the libraries and the dialogs share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GridLimits.h"

using namespace GridLimits;

// The plain count rounds up, while the inclusive one rounds down and adds one so that the far edge
// has a cell: 10 / 2 gives 5 and 6, but 10.5 / 2 gives 6 for both. Bad input gives -1 in either.
TEST(GridLimits, CellsAlongAnExtent)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double extent, cell;
        int64_t ceil, inclusive;
    } cases[] = {
        {10, 2, 5, 6},   {10.5, 2, 6, 6}, {0, 2, 0, 1},       {1e-9, 1, 1, 1},
        {10, 0, -1, -1}, {10, -1, -1, -1}, {-1, 1, -1, -1},  {nan, 1, -1, -1},
        {10, nan, -1, -1}, {inf, 1, -1, -1}, {1e300, 1e-300, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridCellsAlong(c.extent, c.cell), c.ceil) << c.extent << " / " << c.cell;
        EXPECT_EQ(GridCellsAlongInclusive(c.extent, c.cell), c.inclusive) << c.extent << " / " << c.cell;
    }
}

TEST(GridLimits, CountsInSixtyFourBitsAndRefusesAboveOneHundredMillion)
{
    EXPECT_EQ(GridCellCount(100000, 100000), 10000000000LL) << "no 32-bit wrap";
    EXPECT_EQ(GridCellCount(std::numeric_limits<int64_t>::max(), 2), -1);
    EXPECT_EQ(GridCellCount(-1, 5), -1);
    // The limit itself is allowed: 10000 * 10000 is exactly 100 million, and one more row goes
    // over.
    EXPECT_TRUE(GridWithinLimit(10000, 10000));
    EXPECT_FALSE(GridWithinLimit(10000, 10001));
    EXPECT_FALSE(GridWithinLimit(0, 5)) << "an empty grid is no grid";
    // Uses the rounded-up counts: 94.6 / 5 = 18.92 gives 19, and 67.3 / 5 = 13.46 gives 14.
    EXPECT_EQ(GridCells(94.6, 67.3, 5, 5), 19 * 14);
    EXPECT_EQ(GridCells(1e6, 1e6, 0.0001, 0.0001), -1) << "10^20 cells do not fit 64 bits";
    EXPECT_EQ(GridCells(1, 1, 0, 1), -1);
}
