/*
 * Runs polygon cutting, merging, tiling and height normalisation on real sample files and compares
 * each result with one worked out separately in the test. Point files are copied into a temporary
 * folder first, and written outputs are read back from disk with ReadAll. LasCheckPasses then has
 * a separate script judge the written files. Success looks different for each operation:
 * PolygonCut and LasTile return true, LasMerge returns 0.9 and LasheighNormalization 1.9.
 */
#include "PointOps.h"
#include "PointOpsTestSupport.h"
#include "ShpIO.h"
#include "TestData.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

using OmbrioIO::PointCloud;
using OmbrioIO::PointHeader;
using pointops_test::RecordingProgress;

namespace {

// lascheck.py's verdict on files: true when every one passes the hard checks.
bool LasCheckPasses(const std::vector<std::string>& paths, std::string* report = nullptr)
{
    std::string command = "python3 '" + std::string(OMBRIO_TOOLS_DIR) + "/lascheck.py'";
    for (const std::string& p : paths) command += " '" + p + "'";
    // The marker is printed only when the script exits with 0, so finding it in the output is the
    // verdict. The script's errors are joined into the same output and reach the caller's report.
    const std::string out = ombrio_test::RunCommand(command + " 2>&1 && echo LASCHECK-PASSED");
    if (report) *report = out;
    return out.find("LASCHECK-PASSED") != std::string::npos;
}

// Returns the points in file order. A failed read is recorded, but the caller still goes on with
// whatever was read, so compare sizes before indexing.
std::vector<PointCloud> ReadAll(const std::string& path, PointHeader* header = nullptr)
{
    PointHeader h;
    std::vector<PointCloud> pts;
    EXPECT_TRUE(pointops_test::ReadLasFile(path, h, pts)) << path;
    if (header) *header = h;
    return pts;
}

TEST(ClipMergeData, PolygonCutOfMegaplotByTheLakeMatchesBruteForce)
{
    OMBRIO_SAMPLE_OR_SKIP(las, "las/Megaplot.las");
    OMBRIO_SAMPLE_OR_SKIP(shp, "vector/lake_polygons_UTM17.shp");
    ombrio_test::TempDir dir;
    std::vector<PointCloud> pts = ReadAll(dir.copy(las));

    OmbrioIO::CShpIO shape;
    ASSERT_TRUE(shape.LoadFile(shp));
    ASSERT_TRUE(shape.GetLayerData(shape.GetLayerByIndex(0)));
    ASSERT_GE(shape.featureCount, 1);
    std::vector<std::vector<double>> polygon;
    for (unsigned k = 0; k < shape.vertexCounts[0]; ++k) polygon.push_back({shape.vertexX[0][k], shape.vertexY[0][k]});
    if (polygon.size() > 1 && polygon.front() == polygon.back()) polygon.pop_back(); // the ring is closed implicitly
    ASSERT_GE(polygon.size(), 3u);

    // The reference answer tests each point on its own and keeps input order, so the loop below
    // can compare by index and also shows that the cut does not reorder points.
    std::vector<PointCloud> expected;
    for (const PointCloud& p : pts)
        if (pointops_test::InsideByRayRules(polygon, p.x, p.y)) expected.push_back(p);

    C_PointOps ops;
    RecordingProgress progress;
    std::vector<PointCloud> out;
    ASSERT_TRUE(ops.PolygonCut(pts, polygon, out, &progress));
    EXPECT_EQ(progress.steps, int(pts.size()));
    // The lake covers part of the plot: some points in, some out.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), pts.size());
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].x, expected[i].x) << i;
        ASSERT_EQ(out[i].y, expected[i].y) << i;
        ASSERT_EQ(out[i].gpsTime, expected[i].gpsTime) << i;
    }
}

TEST(ClipMergeData, MergeOfMegaplotAndTopography2016KeepsEveryPointInOrder)
{
    OMBRIO_SAMPLE_OR_SKIP(mega, "las/Megaplot.las");
    OMBRIO_SAMPLE_OR_SKIP(topo, "las/Topography2016.las");
    ombrio_test::TempDir dir;
    std::vector<std::string> files = {dir.copy(mega), dir.copy(topo)};
    const std::string out = dir.file("merged.las");
    C_PointOps ops;
    RecordingProgress progress;
    ASSERT_EQ(ops.LasMerge(files, out, &progress), 0.9f);

    std::vector<PointCloud> want = ReadAll(files[0]);
    const std::vector<PointCloud> second = ReadAll(files[1]);
    want.insert(want.end(), second.begin(), second.end());
    PointHeader h;
    const std::vector<PointCloud> got = ReadAll(out, &h);
    // The fixed total is checked as well, since two reads that both came back short could still
    // agree with each other.
    ASSERT_EQ(got.size(), 133736u);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Both files are stored at 0.01 with no offset: the records are copied exactly.
        ASSERT_EQ(got[i].x, want[i].x) << i;
        ASSERT_EQ(got[i].y, want[i].y) << i;
        ASSERT_EQ(got[i].z, want[i].z) << i;
        ASSERT_EQ(got[i].intensity, want[i].intensity) << i;
        ASSERT_EQ(got[i].returnNumber, want[i].returnNumber) << i;
        ASSERT_EQ(got[i].classification, want[i].classification) << i;
    }
    EXPECT_EQ(h.pointRecordsCount, 133736u);
    std::string report;
    EXPECT_TRUE(LasCheckPasses({out}, &report)) << report;
}

TEST(ClipMergeData, MergeAcrossScalesKeepsEveryCoordinateWithinHalfAStep)
{
    OMBRIO_SAMPLE_OR_SKIP(topography, "las/Topography.las");
    OMBRIO_SAMPLE_OR_SKIP(mega, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const std::string a = dir.copy(topography), b = dir.copy(mega);
    // Each order: the first file's scale and offset hold for all.
    for (const auto& files : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
        std::vector<std::string> list = files;
        const std::string out = dir.file("merged.las");
        C_PointOps ops;
        RecordingProgress progress;
        ASSERT_EQ(ops.LasMerge(list, out, &progress), 0.9f);
        PointHeader first, merged;
        std::vector<PointCloud> want = ReadAll(list[0], &first);
        const std::vector<PointCloud> second = ReadAll(list[1]);
        want.insert(want.end(), second.begin(), second.end());
        const std::vector<PointCloud> got = ReadAll(out, &merged);
        EXPECT_EQ(merged.scaleX, first.scaleX);
        EXPECT_EQ(merged.offsetY, first.offsetY);
        ASSERT_EQ(got.size(), want.size());
        // Rounding to the output's step moves a coordinate by at most half of it, for example
        // 0.005 at a scale of 0.01; the factor leaves room for floating-point error. The x scale
        // serves y too, so the samples' x and y scales must be equal.
        const double half = first.scaleX / 2 * (1 + 1e-6);
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_NEAR(got[i].x, want[i].x, half) << i;
            ASSERT_NEAR(got[i].y, want[i].y, half) << i;
            ASSERT_NEAR(got[i].z, want[i].z, first.scaleZ / 2 * (1 + 1e-6)) << i;
        }
        std::string report;
        EXPECT_TRUE(LasCheckPasses({out}, &report)) << report;
    }
}

TEST(ClipMergeData, TilesOfBcts1HoldEveryPointOnce)
{
    OMBRIO_SAMPLE_OR_SKIP(bcts, "las/bcts_1.las");
    ombrio_test::TempDir dir;
    const std::string in = dir.copy(bcts);
    PointHeader h;
    const std::vector<PointCloud> pts = ReadAll(in, &h);
    C_PointOps ops;
    RecordingProgress progress;
    std::vector<std::string> tiles;
    // With the prefix "bcts" the second tile would be bcts_1.las, the input itself.
    EXPECT_FALSE(ops.LasTile(in, dir.file("bcts"), 50, 50, &progress, tiles));
    EXPECT_TRUE(tiles.empty());
    ASSERT_TRUE(ops.LasTile(in, dir.file("tile"), 50, 50, &progress, tiles));
    // Tile rows per column: a height of 120 m gives 2 + 1 = 3. The extra one also takes points
    // exactly on the top edge, as at 100 m, where 100 / 50 is already row 2.
    const int rows = int((h.maxY - h.minY) / 50) + 1;

    using Key = std::tuple<double, double, double, double>;
    std::vector<Key> all;
    for (const std::string& t : tiles) {
        const std::vector<PointCloud> tile = ReadAll(t);
        // Takes the cell number from the name: in tile_12.las it lies between the last underscore
        // and the four characters of the extension.
        const size_t lead = t.rfind('_') + 1;
        const int cell = std::stoi(t.substr(lead, t.size() - lead - 4));
        for (const PointCloud& p : tile) {
            // Cells are numbered up each column in turn: with 3 rows, column 2 and row 1 give cell
            // 2 * 3 + 1 = 7.
            ASSERT_EQ(int((p.x - h.minX) / 50) * rows + int((p.y - h.minY) / 50), cell) << t;
            all.emplace_back(p.gpsTime, p.x, p.y, p.z);
        }
    }
    std::string report;
    EXPECT_TRUE(LasCheckPasses(tiles, &report)) << report;
    std::vector<Key> want;
    for (const PointCloud& p : pts) want.emplace_back(p.gpsTime, p.x, p.y, p.z);
    // Tiling scatters the points, so both lists are sorted before they are compared. A lost point
    // and a doubled one both show, since equal keys are kept.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all.size(), size_t(531662));
    EXPECT_TRUE(all == want);
}

TEST(ClipMergeData, TilesOfFilesWhoseHeaderBoxIsWrong)
{
    OMBRIO_SAMPLE_OR_SKIP(spurious, "edge/spurious.las");
    OMBRIO_SAMPLE_OR_SKIP(unscaled, "edge/simple1_3.las");
    ombrio_test::TempDir dir;
    C_PointOps ops;
    RecordingProgress progress;

    // Points reach a degree west of the header's box: they go to the first column's tiles.
    std::vector<std::string> tiles;
    ASSERT_TRUE(ops.LasTile(dir.copy(spurious), dir.file("s"), 0.005, 0.005, &progress, tiles));
    size_t total = 0;
    for (const std::string& t : tiles) total += ReadAll(t).size();
    EXPECT_EQ(total, 1065u);
    std::string report;
    EXPECT_TRUE(LasCheckPasses(tiles, &report)) << report;

    // A header box stored unscaled spans 500 km x 100 km (20 million 50 m tiles): the tiles
    // are laid over the points instead, and hold every one.
    const std::string copy = dir.copy(unscaled);
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(copy));
    // A list of its own, because LasTile appends: reusing tiles would count the first file's
    // points again.
    std::vector<std::string> laid;
    ASSERT_TRUE(ops.LasTile(copy, dir.file("u"), 50, 50, &progress, laid));
    EXPECT_LT(laid.size(), 1000u);
    total = 0;
    for (const std::string& t : laid) total += ReadAll(t).size();
    EXPECT_EQ(total, las.header.pointRecordsCount);
    EXPECT_TRUE(LasCheckPasses(laid, &report)) << report;
}

TEST(ClipMergeData, Bcts1NormalisedAgainstItsOwnGroundGivesHeightsAboveTheCell)
{
    OMBRIO_SAMPLE_OR_SKIP(bcts, "las/bcts_1.las");
    ombrio_test::TempDir dir;
    const std::string in = dir.copy(bcts);
    PointHeader h;
    const std::vector<PointCloud> pts = ReadAll(in, &h);

    // A 2 m DEM of the ground points' mean height per cell; cells without ground hold -9999.
    const double ox = std::floor(h.minX), oy = std::ceil(h.maxY), cell = 2;
    const int cols = int(std::ceil((h.maxX - ox) / cell)), rows = int(std::ceil((oy - h.minY) / cell));
    std::vector<double> sum(size_t(cols * rows), 0), count(size_t(cols * rows), 0);
    for (const PointCloud& p : pts) {
        // Class 2 is ground in the LAS standard.
        if (p.classification != 2) continue;
        // Without the limit a point on the far edge could fall outside: with 100 m of width and 50
        // columns, 100 / 2 is column 50, one past the last.
        const int c = std::min(int((p.x - ox) / cell), cols - 1), r = std::min(int((oy - p.y) / cell), rows - 1);
        sum[size_t(r * cols + c)] += p.z;
        count[size_t(r * cols + c)] += 1;
    }
    std::vector<float> dem(sum.size());
    for (size_t k = 0; k < dem.size(); ++k) dem[k] = count[k] ? float(sum[k] / count[k]) : -9999.f;
    const std::string demPath = dir.file("ground.tif");
    // Writes whatever dem holds at the time of the call, so the second call replaces the first
    // raster with the filled one. A failed ASSERT leaves only the lambda, not the test.
    const auto writeDem = [&] {
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(demPath.c_str(), cols, rows, 1,
                                                                                GDT_Float32, nullptr);
        ASSERT_NE(ds, nullptr);
        double gt[6] = {ox, cell, 0, oy, 0, -cell};
        ds->SetGeoTransform(gt);
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, cols, rows, dem.data(), cols, rows, GDT_Float32, 0, 0),
                  CE_None);
        // Closing flushes the raster to disk; before that, the file may be incomplete for the
        // normalisation that opens it by path.
        GDALClose(ds);
    };
    // Finds the same cell as the averaging loop above, with the row taken from the negative cell
    // height: 5 m below the top is -5 / -2 = 2.5, row 2.
    const auto cellOf = [&](const PointCloud& p) {
        const int c = std::min(int((p.x - ox) / cell), cols - 1);
        const int r = std::min(int((p.y - oy) / -cell), rows - 1);
        return size_t(r * cols + c);
    };
    writeDem();

    // Points over the cells without ground refuse the file, with their count.
    const std::string out = dir.file("bcts_Normalization.las");
    C_PointOps ops;
    RecordingProgress progress;
    size_t overHoles = 0;
    // Points of every class count here: a cell without a ground point can still have other points
    // over it.
    for (const PointCloud& p : pts) overHoles += count[cellOf(p)] == 0;
    ASSERT_GT(overHoles, 0u);
    ASSERT_EQ(ops.LasheighNormalization(demPath, in, out, &progress), 0.3f);
    EXPECT_EQ(ops.failureReason, std::to_string(overHoles) +
                                     " points lie over DEM cells without data. Fill the DEM's holes first (for example "
                                     "with gdal_fillnodata).");
    EXPECT_FALSE(std::filesystem::exists(out));

    // With the holes filled by the mean ground, every point has its height above its cell.
    double all = 0, n = 0;
    // The mean over all ground points, so a cell with many points weighs more than one with few.
    for (size_t k = 0; k < sum.size(); ++k) all += sum[k], n += count[k];
    for (size_t k = 0; k < dem.size(); ++k)
        if (!count[k]) dem[k] = float(all / n);
    writeDem();
    ASSERT_EQ(ops.LasheighNormalization(demPath, in, out, &progress), 1.9f);
    PointHeader written;
    const std::vector<PointCloud> got = ReadAll(out, &written);
    ASSERT_EQ(got.size(), pts.size());
    size_t cleared = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        double height = pts[i].z - dem[cellOf(pts[i])];
        // Mirrors the operation's rule that heights below 0 or above 200 become 0, so -0.3 and 250
        // both end as 0.
        if (height < 0 || height > 200) height = 0, ++cleared;
        ASSERT_NEAR(got[i].z, height, 0.005 + 1e-9) << i;
        ASSERT_EQ(got[i].x, pts[i].x) << i;
    }
    // Guards against an output that passes because most heights were cleared to 0.
    EXPECT_LT(cleared, pts.size() / 2);
    EXPECT_GE(written.minZ, 0);
    EXPECT_LE(written.maxZ, 200);
    std::string report;
    EXPECT_TRUE(LasCheckPasses({out}, &report)) << report;
}

} // namespace
