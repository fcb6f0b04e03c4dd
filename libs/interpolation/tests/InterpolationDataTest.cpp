/*
 * Grids one real LAS sample four ways, by IDW and by kriging, each as a terrain model from class 2
 * and as a surface model from first returns. The points are first read directly to get the height
 * limits that the rasters are held to. Each raster is then checked by itself for size, position,
 * no-data value, coordinate system and range of heights. At the end the kept rasters are compared
 * with each other, which relies on the order of the cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DataInterpolation.h"
#include "EpsgWkt.h"
#include "GridTestSupport.h"
#include "LASIO.h"
#include "TestData.h"

namespace {

using grid_test::CountingProgress;
using grid_test::ReadRaster;

// Topography.las: terrain under vegetation, ground in class 2, scale 0.00025 with offsets.
TEST(InterpolationData, TopographyDemAndDsm)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Topography.las");
    ombrio_test::TempDir dir;
    const std::string las = dir.copy(sample);

    OmbrioIO::CLASIO file;
    ASSERT_TRUE(file.LoadFile(las));
    const OmbrioIO::PointHeader h = file.header;
    ASSERT_TRUE(file.ReadData(nullptr));
    double groundMin = 1e300, groundMax = -1e300, topMax = -1e300;
    for (const OmbrioIO::PointCloud& p : file.points) {
        if (p.classification == 2) groundMin = std::min(groundMin, p.z), groundMax = std::max(groundMax, p.z);
        topMax = std::max(topMax, p.z);
    }

    // The order matters: results[0] and results[1] are compared cell by cell and so need the same
    // cell size, and results[2] is laid over results[0] at twice its cell size.
    struct Case {
        const char* name;
        bool kriging, dsm;
        double cell;
    } cases[] = {{"IDW DEM", false, false, 1}, {"kriging DEM", true, false, 1},
                 {"IDW DSM", false, true, 2}, {"kriging DSM", true, true, 2}};
    std::vector<grid_test::Raster> results;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        C_DataInterpolation g;
        g.power = 2;
        g.cellWidth = g.cellHeight = tc.cell;
        g.classValue = 2;
        g.filterByClass = !tc.dsm;
        g.firstReturnsOnly = tc.dsm;
        const std::string out = dir.file(std::string(tc.kriging ? "k" : "i") + (tc.dsm ? "dsm" : "dem") + ".tif");
        CountingProgress progress;
        const float code = tc.kriging ? g.KrigingInterpolation({las}, out, 300 * tc.cell, 150.0f, &progress)
                                      : g.IDW({las}, out, 300 * tc.cell, &progress);
        // A fatal check: leaving the test here guarantees that all four rasters exist when results
        // is indexed below.
        ASSERT_NEAR(code, 0.9, 1e-6);
        EXPECT_EQ(progress.steps, progress.stepNum);

        const std::string info = grid_test::Compact(grid_test::Run("gdalinfo -json '" + out + "' 2>/dev/null"));
        // A partly covered last column or row still counts, so an extent of 41.5 m gives 42
        // columns at 1 m and 21 at 2 m.
        const int columns = static_cast<int>(std::ceil((h.maxX - h.minX) / tc.cell));
        const int rows = static_cast<int>(std::ceil((h.maxY - h.minY) / tc.cell));
        // Without gdalinfo the output is empty and only this cross-check is dropped; ReadRaster
        // repeats the size check.
        if (!info.empty()) {
            const std::string size = "\"size\":[" + std::to_string(columns) + "," + std::to_string(rows) + "]";
            EXPECT_NE(info.find(size), std::string::npos) << info.substr(0, 400);
        }
        grid_test::Raster r = ReadRaster(out);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, columns);
        EXPECT_EQ(r.height, rows);
        EXPECT_EQ(r.type, GDT_Float64);
        EXPECT_DOUBLE_EQ(r.transform[0], h.minX);
        EXPECT_DOUBLE_EQ(r.transform[3], h.maxY);
        EXPECT_DOUBLE_EQ(r.transform[1], tc.cell);
        EXPECT_DOUBLE_EQ(r.transform[5], -tc.cell);
        EXPECT_TRUE(r.hasNoData);
        EXPECT_EQ(r.noData, C_DataInterpolation::kNoData);
        EXPECT_EQ(ombrio_test::EpsgCode(r.wkt), 2949);
        size_t empty = 0, outside = 0;
        // First returns may lie lower than the lowest ground point, so the surface gets 1 m of
        // slack below; its upper limit is the highest point of any class.
        const double lo = tc.dsm ? groundMin - 1 : groundMin, hi = tc.dsm ? topMax : groundMax;
        for (double v : r.values) {
            if (v == C_DataInterpolation::kNoData) ++empty;
            else if (v < lo - 1e-9 || v > hi + 1e-9) ++outside;
        }
        EXPECT_EQ(outside, 0u);
        // Under the lake no ground point lies within 19 cells.
        if (!tc.dsm) {
            EXPECT_GT(empty, 0u) << "the lake is no data";
        }
        EXPECT_LT(empty, r.values.size() / 10) << "nearly every cell gets a value";
        results.push_back(std::move(r));
    }

    // The two methods agree on the terrain, and the surface lies above it.
    double diff = 0;
    size_t n = 0;
    for (size_t i = 0; i < results[0].values.size(); ++i)
        if (results[0].values[i] != C_DataInterpolation::kNoData && results[1].values[i] != C_DataInterpolation::kNoData)
            diff += std::fabs(results[0].values[i] - results[1].values[i]), ++n;
    ASSERT_GT(n, 0u);
    EXPECT_LT(diff / n, 0.5);
    size_t below = 0, compared = 0;
    for (int row = 0; row < results[2].height; ++row)
        for (int col = 0; col < results[2].width; ++col) {
            // Both grids start at the same top-left corner, so surface cell (3, 2) covers terrain
            // columns 6 and 7 and rows 4 and 5; the top-left of these four, (6, 4), stands for
            // them.
            const double dem = results[0].at(std::min(2 * col, results[0].width - 1), std::min(2 * row, results[0].height - 1));
            const double dsm = results[2].at(col, row);
            if (dem == C_DataInterpolation::kNoData || dsm == C_DataInterpolation::kNoData) continue;
            ++compared;
            if (dsm < dem - 1.0) ++below;
        }
    // Fewer than one cell in 50 may lie over 1 m below the terrain. The integer division also
    // makes this fail when under 50 cells were compared, since 0 < 0 is false.
    EXPECT_LT(below, compared / 50);
}

} // namespace
