/*
 * Runs the segmentation on a sample raster and checks the written table against the raster itself:
 * each tree must sit on a pixel centre inside the grid and carry that pixel's height.
 */
#include "ChmSegment.h"
#include "ChmTestSupport.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chm_test;

TEST(ChmSegmentDataTest, KootenayTreesSitOnPixelCentresHoldingTheirHeights)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "raster/kootenayCHM.tif");
    ombrio_test::TempDir dir;
    const std::string tif = dir.copy(sample);
    Cchm_segment seg;
    seg.chmPath = tif;
    seg.csvPath = dir.file("kootenay.csv");
    ASSERT_TRUE(seg.raster_input());
    ASSERT_EQ(seg.raster.dataType, GDT_Float64);
    RecordingProgress progress;
    ASSERT_TRUE(seg.seed_location(&progress));

    const Table table = ReadTable(seg.csvPath);
    EXPECT_EQ(table.header, "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea");
    ASSERT_GT(table.rows.size(), 20u);
    const OmbrioIO::CRasterIO& r = seg.raster;
    for (const std::vector<double>& row : table.rows) {
        ASSERT_EQ(row.size(), 5u);
        // Undoes the pixel-centre formula: x = originX + 3.5 * pixelWidth gives 3, so a centre
        // comes out as a whole number.
        const double col = (row[0] - r.originX) / r.pixelWidth - 0.5;
        const double line = (row[1] - r.originY) / r.pixelHeight - 0.5;
        ASSERT_NEAR(col, std::round(col), 1e-6) << row[0];
        ASSERT_NEAR(line, std::round(line), 1e-6) << row[1];
        ASSERT_TRUE(col >= 0 && col < r.width && line >= 0 && line < r.height) << row[0] << ", " << row[1];
        const double height = seg.raster.GetZValue(int(std::round(col)), int(std::round(line)));
        // Rounding to two decimals shifts a value by up to 0.005, which 0.006 lets through.
        EXPECT_NEAR(row[2], height, 0.006) << row[0] << ", " << row[1];
        EXPECT_GE(row[2], seg.minHeight);
        // The diameter is that of a circle with the crown's area.
        EXPECT_NEAR(row[3], 2 * std::sqrt(row[4] / M_PI), 0.006);
    }
}
