/*
 * Segments a sample plot and checks that each tree row falls within the extent of the plot's own
 * header, then segments it again with the tile grid shifted and expects the same rows.
 */
#include "ArborSplit.h"
#include "TestData.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tree_test;

namespace {

// The table is read back even when the run fails, so check the result before using it.
bool RunOn(std::vector<std::string> files, const std::string& csv, Table& table)
{
    RecordingProgress progress;
    const bool ok = ArborSplit(files, csv, 2.0, 10.0, &progress);
    table = ReadTable(csv);
    return ok;
}

} // namespace

TEST(ArborSplitDataTest, MegaplotTreesLieInTheExtentAndIgnoreTheTileGrid)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const std::string las = dir.copy(sample);
    OmbrioIO::CLASIO io;
    ASSERT_TRUE(io.LoadFile(las));
    const OmbrioIO::PointHeader& h = io.header;

    Table alone;
    ASSERT_TRUE(RunOn({las}, dir.file("Megaplot_PCS.csv"), alone));
    EXPECT_EQ(alone.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume");
    ASSERT_GT(alone.rows.size(), 50u);
    for (const std::vector<double>& r : alone.rows) {
        ASSERT_EQ(r.size(), 6u);
        EXPECT_TRUE(r[0] >= h.minX && r[0] <= h.maxX && r[1] >= h.minY && r[1] <= h.maxY) << r[0] << ", " << r[1];
        // Volume is hulled only from points at 2 m and up, so a lower top cannot give a written
        // tree.
        EXPECT_TRUE(r[2] >= 2.0 && r[2] <= h.maxZ) << r[2];
        EXPECT_GE(r[4], 1.0);
        EXPECT_GE(r[5], 1.0);
    }

    // A second file of two ground points moves the union's west and north edges, so that a
    // column seam and a row seam of the 500 m tiles cross the plot.
    const std::string shift = dir.file("shift.las");
    // The west edge becomes minX - 380, putting a seam at minX + 120; the north edge becomes maxY
    // + 390, putting one at maxY - 110.
    ASSERT_TRUE(WriteLas(shift, {Pt(h.minX + 120 - 500, h.minY + 30, 0, 2), Pt(h.minX + 60, h.maxY - 110 + 500, 0, 2)}));
    Table seamed;
    ASSERT_TRUE(RunOn({las, shift}, dir.file("seamed.csv"), seamed));
    std::vector<std::string> a = alone.lines, b = seamed.lines;
    // Row order may change with the tiling, so the lines are compared sorted, as exact text.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}
