/*
 * Runs the boundary, rasterising and canopy height operations on sample LAS files and compares the
 * results with values the tests work out themselves or read back through GDAL and its command-line
 * tools. The outline tests thin a cloud with ToolSample, trace it and pass the ring to
 * ExpectSoundRing. The raster tests bin the points into cells in memory and compare them exactly
 * with the written file. The canopy test feeds a raster made by LasRastersize, together with a
 * ground raster built here, into MakeCHM, so its steps must run in that order.
 */
#include "PointOps.h"

#include "BoundaryRasterSupport.h"
#include "BoundaryTrace.h"
#include "LasWkt.h"
#include "ShpIO.h"
#include "TestData.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;
using ombrio_test::Compact;
using ombrio_test::RunCommand;

namespace {

// Every k-th point as the LAS boundary tool samples it, with its maximum edge 3k.
struct Sample {
    std::vector<XYZ> pts;
    float maxEdge = 0;
};

// A file that can't be loaded or read gives an empty sample with maxEdge 0, so callers see the
// failure as missing points.
Sample ToolSample(const std::string& path)
{
    Sample s;
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path) || !las.ReadData(nullptr)) return s;
    const size_t n = las.points.size();
    // Rounds n / 100000 up to get the stride: 250000 points give (250000 + 99999) / 100000 = 3, so
    // about 83000 points are kept. The lower bound of 1 keeps the loop below advancing when the
    // file has no points.
    size_t k = std::max<size_t>(1, (n + 99999) / 100000);
    // Strides above 10 jump straight to 20: 1000000 points still use 10, while 1200000 would give
    // 12 and use 20 instead.
    if (k > 10) k = 20;
    for (size_t i = 0; i < n; i += k) s.pts.push_back(XYZ{las.points[i].x, las.points[i].y, las.points[i].z});
    s.maxEdge = float(3 * k);
    return s;
}

// Ring properties every traced outline must have: its vertices are sampled points, it runs
// clockwise, no two edges cross, and every sampled point (every step-th) lies inside or on it.
void ExpectSoundRing(const std::vector<XYZ>& ring, const std::vector<XYZ>& pts, size_t step)
{
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_GE(ring.size(), 3u);
    std::set<std::pair<double, double>> places;
    for (const XYZ& p : pts) places.insert({p.x, p.y});
    // Exact comparison of doubles works because ring vertices are expected to be input points
    // carried over unchanged, not computed positions.
    for (const XYZ& v : ring) EXPECT_TRUE(places.count({v.x, v.y})) << v.x << " " << v.y;
    EXPECT_LT(pops_test::SignedArea2(ring), 0);
    EXPECT_EQ(pops_test::ProperCrossings(ring), 0);
    size_t outside = 0;
    // Each test walks the whole ring, so the cost is points times vertices; a larger step keeps
    // big clouds affordable.
    for (size_t i = 0; i < pts.size(); i += step) outside += !pops_test::InsideOrOn(ring, pts[i].x, pts[i].y);
    EXPECT_EQ(outside, 0u);
}

} // namespace

// bcts_1.las as the boundary tool traces it: a sound ring, which a polygon shapefile keeps
// closed and which ogrinfo reads without a warning.
TEST(BoundaryData, BctsOutlineHoldsEveryPointAndWritesAClosedPolygon)
{
    OMBRIO_SAMPLE_OR_SKIP(source, "las/bcts_1.las");
    ombrio_test::TempDir dir;
    Sample s = ToolSample(source);
    ASSERT_FALSE(s.pts.empty());
    // Tracing empties s.pts, as asserted below, so the points needed for the containment check are
    // copied first.
    const std::vector<XYZ> sampled = s.pts;
    std::vector<XYZ> ring;
    pops_test::CountingProgress progress;
    C_PointOps ops;
    ASSERT_EQ(ops.GetPointsPolygon(s.pts, ring, s.maxEdge, &progress), 1) << progress.Message;
    EXPECT_TRUE(s.pts.empty());
    ExpectSoundRing(ring, sampled, 1);

    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(source));
    const std::string wkt = OmbrioIO::LasWkt(las.header);
    const std::string shp = dir.file("outline.shp");
    {
        // The writer lives in its own block so that it is destroyed before ogrinfo opens the
        // shapefile.
        OmbrioIO::CShpIO out;
        out.layerName = "outline";
        out.geometryKind = OmbrioIO::ShpPolygon;
        out.featureCount = 1;
        // The counts and the outer coordinate arrays have one entry per feature, here a single
        // one. The ring goes in open, as traced; the repeated closing vertex is looked for in the
        // file afterwards.
        out.vertexCounts = new unsigned int[1]{unsigned(ring.size())};
        out.vertexX = new double*[1]{new double[ring.size()]};
        out.vertexY = new double*[1]{new double[ring.size()]};
        for (size_t i = 0; i < ring.size(); ++i) out.vertexX[0][i] = ring[i].x, out.vertexY[0][i] = ring[i].y;
        out.wkt = new char[wkt.size() + 1];
        std::memcpy(out.wkt, wkt.c_str(), wkt.size() + 1);
        ASSERT_TRUE(out.WriterFile(shp));
    }
    // Standard error is merged into the output, since the checks for warnings and errors would
    // otherwise have nothing to find.
    const std::string info = RunCommand("ogrinfo -ro -al -q '" + shp + "' 2>&1");
    ASSERT_NE(info.find("POLYGON (("), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
    const std::string summary = RunCommand("ogrinfo -ro -so -al '" + shp + "' 2>&1");
    EXPECT_NE(summary.find("Feature Count: 1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Geometry: Polygon"), std::string::npos) << summary;
    EXPECT_NE(summary.find("BC Albers"), std::string::npos) << summary;
    // The stored ring repeats its first vertex.
    const std::string wktOut = RunCommand("ogrinfo -ro -al -q -geom=ISO_WKT '" + shp + "' 2>&1");
    // Cuts out the text between the double brackets: "((0 0,0 1,1 1,0 0))" leaves "0 0,0 1,1 1,0
    // 0", whose first and last vertices are both "0 0". They are compared as text, so no rounding
    // is involved.
    const size_t open = wktOut.find("((") + 2, close = wktOut.find("))");
    ASSERT_LT(open, close);
    const std::string coords = wktOut.substr(open, close - open);
    const std::string firstVertex = coords.substr(0, coords.find(','));
    const std::string lastVertex = coords.substr(coords.rfind(',') + 1);
    EXPECT_EQ(firstVertex, lastVertex);
}

// Every shared LAS file traces to a sound outline at the tool's sampling; the edge at which
// the walk closed is reported.
TEST(BoundaryData, EverySharedLasFileTracesAtTheToolsSampling)
{
    const char* files[] = {"las/Megaplot.las", "las/Topography.las", "las/Topography2016.las", "las/bcts_1.las",
                           "las/autzen_trim.las", "las/autzen_trim_7.las",
                           "las/file_with_both_wkt_and_geotiff_vlrs.las"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        OMBRIO_SAMPLE_OR_SKIP(path, file);
        Sample s = ToolSample(path);
        std::vector<pointops::TraceRecord> records;
        // The fourth value is the point's index in s.pts, which lets the returned ids be turned
        // back into coordinates.
        for (size_t i = 0; i < s.pts.size(); ++i) records.push_back({s.pts[i].x, s.pts[i].y, s.pts[i].z, int(i)});
        std::vector<int> ids;
        double edge = 0;
        ASSERT_TRUE(pointops::TraceRing(records, s.maxEdge, ids, &edge));
        std::vector<XYZ> ring;
        for (int id : ids) ring.push_back(s.pts[size_t(id)]);
        std::cout << "[ boundary ] " << file << ": " << s.pts.size() << " points, maximum edge " << s.maxEdge
                  << ", closed at " << edge << ", " << ring.size() << " vertices" << std::endl;
        ExpectSoundRing(ring, s.pts, 7);
    }
}

// Megaplot.las and Topography2016.las (they overlap in a 7 m strip) rasterised together equal
// a per-cell computation over all their points; gdalinfo agrees on the grid.
TEST(RasterizeData, TwoOverlappingFilesEqualAPerCellComputation)
{
    OMBRIO_SAMPLE_OR_SKIP(megaplot, "las/Megaplot.las");
    OMBRIO_SAMPLE_OR_SKIP(topo, "las/Topography2016.las");
    ombrio_test::TempDir dir;
    // The order matters: the raster is expected to carry the coordinate system of the first file.
    const std::vector<std::string> files = {dir.copy(megaplot), dir.copy(topo)};
    std::vector<PointCloud> all;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const std::string& f : files) {
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(f));
        ASSERT_TRUE(las.ReadData(nullptr));
        all.insert(all.end(), las.points.begin(), las.points.end());
        // The extent comes from the headers, not from the points, and fixes both the grid size and
        // its origin.
        minX = std::min(minX, las.header.minX), maxX = std::max(maxX, las.header.maxX);
        minY = std::min(minY, las.header.minY), maxY = std::max(maxY, las.header.maxY);
    }
    const double cell = 2.5;
    // A partial cell still needs a column or row: a width of 101 gives 101 / 2.5 = 40.4, so 41
    // columns.
    const int cols = int(std::ceil((maxX - minX) / cell)), rows = int(std::ceil((maxY - minY) / cell));
    struct Acc {
        uint64_t sum = 0, n = 0;
        double zmax = -1e300;
    };
    std::map<std::pair<int, int>, Acc> cells;
    for (const PointCloud& p : all) {
        // A cell owns its left and bottom edges. A point 2.5 right of minX falls in column 1,
        // while one 2.5 below maxY gives ceil(1) - 1 = row 0.
        double c = std::floor((p.x - minX) / cell), r = std::ceil((maxY - p.y) / cell) - 1;
        // The extent's right and top edges belong to the last column and the top row.
        if (c == cols && p.x <= maxX) c = cols - 1;
        // A point exactly at maxY gives ceil(0) - 1 = -1 and would be lost without this step.
        if (r == -1 && p.y <= maxY) r = 0;
        if (c < 0 || c >= cols || r < 0 || r >= rows) continue;
        Acc& a = cells[{int(c), int(r)}];
        a.sum += p.intensity, ++a.n, a.zmax = std::max(a.zmax, p.z);
    }
    // Code 3 stores the highest z and marks empty cells with -9999; code 0 stores the mean
    // intensity and leaves empty cells at 0.
    for (int code : {3, 0}) {
        SCOPED_TRACE(code);
        const std::string out = dir.file("raster" + std::to_string(code) + ".tif");
        std::vector<std::string> list = files;
        pops_test::CountingProgress progress;
        C_PointOps ops;
        ASSERT_EQ(ops.LasRastersize(false, list, out, cell, cell, code, &progress), 0);
        pops_test::RasterData r = pops_test::ReadRaster(out);
        ASSERT_EQ(r.width, cols);
        ASSERT_EQ(r.height, rows);
        size_t mismatches = 0;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                auto it = cells.find({col, row});
                // The mean is an integer division before the conversion to double: intensities 10,
                // 11 and 13 sum to 34 and give 11.
                const double want = it == cells.end() ? (code == 3 ? -9999 : 0)
                                    : code == 3      ? it->second.zmax
                                                     : double(it->second.sum / it->second.n);
                // No tolerance is allowed, so a height rounded to single precision in the raster
                // would count as a mismatch.
                mismatches += r.at(col, row) != want;
            }
        EXPECT_EQ(mismatches, 0u);

        const std::string info = Compact(RunCommand("gdalinfo -json '" + out + "' 2>&1"));
        EXPECT_NE(info.find("\"size\":[" + std::to_string(cols) + "," + std::to_string(rows) + "]"), std::string::npos)
            << info.substr(0, 400);
        double t[6] = {0, 0, 0, 0, 0, 0};
        const size_t at = info.find("\"geoTransform\":[");
        ASSERT_NE(at, std::string::npos);
        // sscanf returns the number of values converted, so anything below 6 means the transform
        // was not fully read.
        ASSERT_EQ(std::sscanf(info.c_str() + at, "\"geoTransform\":[%lf,%lf,%lf,%lf,%lf,%lf]", &t[0], &t[1], &t[2], &t[3],
                              &t[4], &t[5]),
                  6);
        EXPECT_NEAR(t[0], minX, 1e-6);
        EXPECT_NEAR(t[3], maxY, 1e-6);
        EXPECT_EQ(t[1], cell);
        // Rows run downwards from the top-left corner, hence the negative cell height.
        EXPECT_EQ(t[5], -cell);
        EXPECT_NE(info.find("UTMzone17N"), std::string::npos) << "the first file's coordinate system";
        if (code == 3) {
            EXPECT_NE(info.find("\"noDataValue\":-9999"), std::string::npos);
        }
    }
}

// A CHM from a DSM (highest z, rasterised) and a DEM (lowest ground z per cell) of bcts_1.las
// equals max(DSM - DEM, 0) cell by cell, with no data where either has none.
TEST(ChmData, BctsChmEqualsSurfaceMinusGround)
{
    OMBRIO_SAMPLE_OR_SKIP(source, "las/bcts_1.las");
    ombrio_test::TempDir dir;
    std::vector<std::string> files = {dir.copy(source)};
    const std::string dsm = dir.file("dsm.tif"), dem = dir.file("dem.tif"), chm = dir.file("chm.tif");
    pops_test::CountingProgress progress;
    C_PointOps ops;
    ASSERT_EQ(ops.LasRastersize(false, files, dsm, 2, 2, 3, &progress), 0);
    pops_test::RasterData surface = pops_test::ReadRaster(dsm);
    ASSERT_TRUE(surface.ok);

    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(files[0]));
    ASSERT_TRUE(las.ReadData(nullptr));
    const double noData = -9999;
    // Shares the surface raster's size and row order, so one index addresses the same cell in
    // both.
    std::vector<double> ground(surface.values.size(), noData);
    for (const PointCloud& p : las.points) {
        // Class 2 is ground in the LAS classification.
        if (p.classification != 2) continue;
        const double c = std::floor((p.x - surface.transform[0]) / 2), r = std::ceil((surface.transform[3] - p.y) / 2) - 1;
        // Points on the top edge give row -1 and are dropped here. That can't upset the
        // comparison, because this same array is both written as the DEM and used for the expected
        // heights.
        if (c < 0 || c >= surface.width || r < 0 || r >= surface.height) continue;
        double& g = ground[size_t(r) * surface.width + size_t(c)];
        g = g == noData ? p.z : std::min(g, p.z);
    }
    // Float64 keeps the ground heights exact, which the comparison without tolerance below relies
    // on.
    ASSERT_TRUE(pops_test::WriteRaster(dem, GDT_Float64, surface.width, surface.height, surface.transform, ground,
                                       &noData, surface.wkt));
    std::vector<std::string> dsms = {dsm};
    // Success is 5 for this call, unlike the 0 of LasRastersize.
    ASSERT_EQ(ops.MakeCHM(dem, dsms, chm, &progress), 5);
    pops_test::RasterData heights = pops_test::ReadRaster(chm);
    ASSERT_TRUE(heights.ok);
    ASSERT_EQ(heights.values.size(), ground.size());
    EXPECT_TRUE(heights.hasNoData);
    size_t mismatches = 0, noDataCells = 0;
    for (size_t i = 0; i < ground.size(); ++i) {
        const bool none = ground[i] == noData || surface.values[i] == noData;
        // Ground above the surface is clamped: a surface of 310.5 over ground at 312 gives 0, not
        // -1.5.
        const double want = none ? noData : std::max(surface.values[i] - ground[i], 0.0);
        mismatches += heights.values[i] != want;
        noDataCells += none;
    }
    EXPECT_EQ(mismatches, 0u);
    // These two bounds keep the comparison meaningful: both the no-data branch and the subtraction
    // must have been exercised, the latter in more than half of the cells.
    EXPECT_GT(noDataCells, 0u) << "some cells of a forest have no ground point";
    EXPECT_LT(noDataCells, ground.size() / 2);
    EXPECT_FALSE(heights.wkt.empty());
}
