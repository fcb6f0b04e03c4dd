// Crown polygons and crown rows on small generated rasters; rasterising and cutting by an area.
#include "RasterVectorOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "TestData.h"

namespace {

constexpr double Pi = 3.14159265358979;

using ombrio_test::RunCommand;

// A one-band GeoTIFF with the given values (row-major), origin and square pixel size.
void WriteRaster(const std::string& path, int w, int h, double x0, double y0, double pixel, GDALDataType type,
                 const std::vector<double>& values, bool withSrs = true)
{
    GDALAllRegister();
    // The dataset is closed when this pointer goes out of scope, so the file is complete once the
    // function returns.
    std::unique_ptr<GDALDataset> ds(
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), w, h, 1, type, nullptr));
    ASSERT_TRUE(ds);
    // The origin is the upper left corner, so the row step is negative.
    double gt[6] = {x0, pixel, 0, y0, 0, -pixel};
    ds->SetGeoTransform(gt);
    // The shapefiles from WritePolygons carry no spatial reference. Passing false gives a raster
    // that matches them in this.
    if (withSrs) {
        OGRSpatialReference srs;
        srs.importFromEPSG(32611);
        ds->SetSpatialRef(&srs);
    }
    // RasterIO takes a non-const pointer, hence the copy. GDAL converts the doubles to the band's
    // type.
    std::vector<double> v = values;
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float64, 0, 0, nullptr),
              CE_None);
}

// Returns an empty vector on failure. If the file cannot be opened, w and h keep the caller's
// values, so check them against the expected size before indexing the result.
std::vector<double> ReadRaster(const std::string& path, int& w, int& h, double* gt = nullptr, int band = 1)
{
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
    if (!ds) return {};
    w = ds->GetRasterXSize();
    h = ds->GetRasterYSize();
    if (gt) ds->GetGeoTransform(gt);
    std::vector<double> v(static_cast<size_t>(w) * h);
    if (ds->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, w, h, v.data(), w, h, GDT_Float64, 0, 0, nullptr) != CE_None)
        return {};
    return v;
}

// Polygons (rings as x/y lists, or a multipolygon of several) written as a shapefile layer.
void WritePolygons(const std::string& path, const std::vector<std::vector<std::vector<std::array<double, 2>>>>& parts,
                   const std::vector<int>& ids = {})
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(
        GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    // The layer gets no spatial reference, which the cutline warning test depends on.
    OGRLayer* layer = ds->CreateLayer("crowns", nullptr, wkbPolygon, nullptr);
    OGRFieldDefn id("ID", OFTInteger);
    layer->CreateField(&id);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<std::unique_ptr<OGRPolygon>> polygons;
        // Each ring becomes a polygon of its own, never a hole. One ring gives a plain polygon and
        // several give a multipolygon feature.
        for (const auto& ring : parts[i]) {
            auto* r = new OGRLinearRing;
            for (const auto& p : ring) r->addPoint(p[0], p[1]);
            r->closeRings();
            polygons.emplace_back(new OGRPolygon);
            // The polygon takes ownership of the ring, so r must not be deleted here.
            polygons.back()->addRingDirectly(r);
        }
        OGRFeature f(layer->GetLayerDefn());
        // Without ids the features are numbered from 1. When ids are given, there must be one for
        // each entry of parts.
        f.SetField(0, ids.empty() ? static_cast<int>(i) + 1 : ids[i]);
        if (polygons.size() == 1) {
            f.SetGeometry(polygons[0].get());
        } else {
            OGRMultiPolygon mp;
            // addGeometry and SetGeometry store copies, so the polygons stay owned by the vector
            // and are freed at the end of the pass.
            for (auto& p : polygons) mp.addGeometry(p.get());
            f.SetGeometry(&mp);
        }
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
    }
}

// Gives the four corners from the lower left, going up first. The ring is left open because
// WritePolygons closes it.
std::vector<std::array<double, 2>> Box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// A file that cannot be opened gives an empty list, the same as an empty file. A newline at the
// end does not add a line.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Builds the line expected from CHMSegmentSHP, so its number format must match the one set on the
// table stream: fixed with four decimals. The diameter is that of a circle of equal area, for
// example 2.7640 for an area of 6. The comma at the end belongs to the format.
std::string Row(double x, double y, float h, double area)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(4) << x << "," << y << "," << h << "," << 2 * std::sqrt(area / Pi) << ","
      << area << ",";
    return s.str();
}

// 8 × 6 label raster of 1 m pixels at a real map origin, and its CHM:
//   label 1: 3 × 2 block at columns 1-3, rows 1-2, highest pixel (col 2, row 2) = 12.5
//   label 2: one pixel at column 6, row 1, height 7
//   label 3: 2 × 2 block at columns 5-6, rows 4-5, all heights 0
struct Scene {
    static constexpr int W = 8, H = 6;
    static constexpr double X0 = 500000, Y0 = 5000006;
    std::vector<double> labels = std::vector<double>(W * H, 0.0);
    std::vector<double> heights = std::vector<double>(W * H, 0.0);
    Scene()
    {
        auto at = [](int c, int r) { return r * W + c; };
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                labels[at(c, r)] = 1;
                // The block rises to the right and downwards, up to 10 + 0.3 + 2 = 12.3 at column
                // 3, row 2. The 12.5 set afterwards at column 2 is therefore the single highest
                // pixel and fixes the expected position.
                heights[at(c, r)] = 10 + c * 0.1 + r;
            }
        heights[at(2, 2)] = 12.5;
        labels[at(6, 1)] = 2;
        heights[at(6, 1)] = 7;
        for (int r = 4; r <= 5; ++r)
            for (int c = 5; c <= 6; ++c) labels[at(c, r)] = 3;
        // Heights outside the crowns must not leak into them.
        heights[at(0, 0)] = 30;
        heights[at(7, 5)] = 30;
    }
    // Gives 1 where there is a label and 0 elsewhere. Label 3 is included although its heights are
    // 0.
    std::vector<double> mask() const
    {
        std::vector<double> m(labels.size());
        for (size_t i = 0; i < m.size(); ++i) m[i] = labels[i] != 0;
        return m;
    }
    // The half pixel leads to the centre, so column 2 lies at 500002.5. Rows count down from Y0,
    // which puts row 2 at 5000003.5.
    static double CentreX(int c) { return X0 + c + 0.5; }
    static double CentreY(int r) { return Y0 - r - 0.5; }
};

} // namespace

TEST(RasterVectorOps, PolygonizeThenCrownRowsGiveAreasAndHeights)
{
    ombrio_test::TempDir dir;
    Scene s;
    WriteRaster(dir.file("label.tif"), Scene::W, Scene::H, Scene::X0, Scene::Y0, 1.0, GDT_Float32, s.labels);
    WriteRaster(dir.file("mask.tif"), Scene::W, Scene::H, Scene::X0, Scene::Y0, 1.0, GDT_Byte, s.mask());
    WriteRaster(dir.file("chm.tif"), Scene::W, Scene::H, Scene::X0, Scene::Y0, 1.0, GDT_Float64, s.heights);
    const std::string shp = dir.file("crowns.shp");
    // An older file at the output is replaced, not appended to.
    WritePolygons(shp, {{Box(0, 0, 1, 1)}, {Box(2, 2, 3, 3)}, {Box(4, 4, 5, 5)}, {Box(6, 6, 7, 7)}});

    ASSERT_TRUE(OmbrioIO::ImagePolygonize(dir.file("label.tif"), dir.file("mask.tif"), shp));
    const std::string info = RunCommand("ogrinfo --config OGR_GEOMETRY_ACCEPT_UNCLOSED_RING NO -al " + shp + " 2>&1");
    EXPECT_NE(info.find("Layer name: crowns"), std::string::npos) << info;
    // Three features for three labels. The older file had four, so appending to it or leaving it
    // in place would give another count.
    EXPECT_NE(info.find("Feature Count: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("ID: Real"), std::string::npos) << info;
    EXPECT_NE(info.find("UTM zone 11N"), std::string::npos) << info;
    EXPECT_EQ(info.find("EMPTY"), std::string::npos) << info;

    const std::string csv = dir.file("trees.csv");
    {
        std::ofstream table(csv);
        table << std::fixed << std::setprecision(4);
        ASSERT_TRUE(OmbrioIO::CHMSegmentSHP(dir.file("chm.tif").c_str(), shp.c_str(), table, 0, 0, 0, 0));
    }
    std::vector<std::string> rows = Lines(csv);
    // Both lists are sorted because the order in which the polygons were made does not matter
    // here.
    std::sort(rows.begin(), rows.end());
    // Two rows for three crowns: label 3 has nothing but zero heights and gives no row. The areas
    // are 6 and 1 pixels of 1 x 1.
    std::vector<std::string> expected = {Row(Scene::CentreX(2), Scene::CentreY(2), 12.5f, 6.0),
                                         Row(Scene::CentreX(6), Scene::CentreY(1), 7.0f, 1.0)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    // The box keeps trees inside it, edges included; a thin box filters nothing.
    struct BoxCase {
        double xmin, xmax, ymin, ymax;
        size_t rows;
    };
    const double tx = Scene::CentreX(6), ty = Scene::CentreY(1);
    // The large tree stands at x = 500002.5 and the small one at 500006.5, so the first box leaves
    // out the large one. The last box contains neither tree, and a count of 2 shows that it was
    // not applied.
    const BoxCase boxes[] = {
        {tx, tx + 100, ty - 100, ty, 1},             // the small tree exactly on two edges
        {tx + 0.001, tx + 100, ty - 100, ty, 0},     // just past it
        {Scene::X0, Scene::X0 + 100, Scene::Y0 - 100, Scene::Y0, 2},
        {Scene::X0, Scene::X0 + 0.005, 0, 1e7, 2},    // narrower than 0.01: every crown
    };
    for (const BoxCase& b : boxes) {
        SCOPED_TRACE(b.xmin);
        std::ofstream table(csv, std::ios::trunc);
        ASSERT_TRUE(OmbrioIO::CHMSegmentSHP(dir.file("chm.tif").c_str(), shp.c_str(), table, b.xmin, b.xmax, b.ymin,
                                            b.ymax));
        // The stream is closed before the file is read, otherwise buffered rows could be missing
        // from the count.
        table.close();
        EXPECT_EQ(Lines(csv).size(), b.rows);
    }
}

// A crown of whole pixels must keep its last column: 0.3 m pixels divide unevenly.
TEST(RasterVectorOps, OnePixelCrownAtFractionalPixelSize_MendedLostColumn)
{
    ombrio_test::TempDir dir;
    // 0.3 has no exact binary form, and at coordinates this large the rounding grows. The width of
    // the crown divided by the pixel size can come out just under 1, which plain truncation would
    // turn into 0 columns.
    const double pixel = 0.3, x0 = 684800.0, y0 = 5018003.0;
    std::vector<double> heights(10 * 10, 0.0);
    heights[7 * 10 + 7] = 4.25;
    WriteRaster(dir.file("chm.tif"), 10, 10, x0, y0, pixel, GDT_Float32, heights);
    // Column 7 and row 7 put the corner at 684802.1, 5018000.9, so the centre expected below is
    // 684802.25, 5018000.75.
    const double left = x0 + 7 * pixel, top = y0 - 7 * pixel;
    WritePolygons(dir.file("c.shp"), {{Box(left, top - pixel, left + pixel, top)}});
    std::ostringstream expected;
    {
        std::ofstream table(dir.file("t.csv"));
        // Ten significant digits leave three decimals for a northing of seven digits, enough for
        // 5018000.75 to pass the 1e-6 tolerance.
        table << std::setprecision(10);
        ASSERT_TRUE(OmbrioIO::CHMSegmentSHP(dir.file("chm.tif").c_str(), dir.file("c.shp").c_str(), table, 0, 0, 0, 0));
    }
    const std::vector<std::string> rows = Lines(dir.file("t.csv"));
    ASSERT_EQ(rows.size(), 1u);
    double x, y, h, d, a;
    char c;
    std::istringstream in(rows[0]);
    in >> x >> c >> y >> c >> h >> c >> d >> c >> a >> c;
    EXPECT_NEAR(x, left + pixel / 2, 1e-6);
    EXPECT_NEAR(y, top - pixel / 2, 1e-6);
    EXPECT_FLOAT_EQ(h, 4.25f);
    // One pixel of 0.3 x 0.3 has an area of 0.09 and an equal-area diameter of about 0.3385. A
    // lost or extra column would change both.
    EXPECT_NEAR(a, pixel * pixel, 1e-9);
    EXPECT_NEAR(d, 2 * std::sqrt(pixel * pixel / Pi), 1e-9);
    EXPECT_EQ(rows[0].back(), ',');
}

TEST(RasterVectorOps, CrownRowFailures)
{
    ombrio_test::TempDir dir;
    Scene s;
    WriteRaster(dir.file("chm.tif"), Scene::W, Scene::H, Scene::X0, Scene::Y0, 1.0, GDT_Float64, s.heights);
    const std::string chm = dir.file("chm.tif");
    // The first crown written below covers just column 6, row 1, with height 7, so it is good for
    // a row before the multipolygon behind it ends the run.
    const double X0 = Scene::X0, Y0 = Scene::Y0;
    // The second crown is a multipolygon: the first row stays, then false.
    WritePolygons(dir.file("multi.shp"),
                  {{Box(X0 + 6, Y0 - 2, X0 + 7, Y0 - 1)}, {Box(X0 + 1, Y0 - 3, X0 + 4, Y0 - 1), Box(X0, Y0 - 6, X0 + 1, Y0 - 5)}});
    // Narrower than a pixel: no window can be made.
    WritePolygons(dir.file("thin.shp"), {{Box(X0 + 1, Y0 - 3, X0 + 1.4, Y0 - 1)}});
    // The rows field is the number of lines that must be in the table after the failure, since a
    // row already written is not taken back.
    struct Case {
        std::string chm, crowns;
        size_t rows;
    };
    const Case cases[] = {
        {chm, dir.file("multi.shp"), 1},
        {chm, dir.file("thin.shp"), 0},
        {dir.file("none.tif"), dir.file("multi.shp"), 0},
        {chm, dir.file("none.shp"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crowns);
        // The table is emptied for each case, so a row from the case before cannot be counted.
        std::ofstream table(dir.file("t.csv"), std::ios::trunc);
        EXPECT_FALSE(OmbrioIO::CHMSegmentSHP(c.chm.c_str(), c.crowns.c_str(), table, 0, 0, 0, 0));
        table.close();
        EXPECT_EQ(Lines(dir.file("t.csv")).size(), c.rows);
    }
}

TEST(RasterVectorOps, CutlineWithoutSpatialReferenceWarns)
{
    ombrio_test::TempDir dir;
    Scene s;
    // This raster has a spatial reference and the crown layer below has none, which is the
    // mismatch that the warning reports.
    WriteRaster(dir.file("chm.tif"), Scene::W, Scene::H, Scene::X0, Scene::Y0, 1.0, GDT_Float64, s.heights);
    WritePolygons(dir.file("c.shp"), {{Box(Scene::X0 + 6, Scene::Y0 - 2, Scene::X0 + 7, Scene::Y0 - 1)}});
    std::ofstream table(dir.file("t.csv"));
    testing::internal::CaptureStderr();
    // The warning does not stop the run: the call still returns true.
    EXPECT_TRUE(OmbrioIO::CHMSegmentSHP(dir.file("chm.tif").c_str(), dir.file("c.shp").c_str(), table, 0, 0, 0, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Warning : the source raster dataset has a SRS, but the cutline features/nnot."),
              std::string::npos);
}

TEST(RasterVectorOps, ShpRasterizeBurnsTheIdOverTheLayerExtent)
{
    ombrio_test::TempDir dir;
    WritePolygons(dir.file("p.shp"), {{Box(0, 0, 10, 10)}, {Box(10, 0, 20, 5)}}, {7, 42});
    // The layer spans 0 to 20 by 0 to 10, so 20 x 10 pixels give a pixel size of 1 with the upper
    // left corner at 0, 10.
    ASSERT_TRUE(OmbrioIO::ShpRasterize(dir.file("p.shp"), 20, 10, dir.file("r.tif")));
    int w = 0, h = 0;
    double gt[6];
    const std::vector<double> v = ReadRaster(dir.file("r.tif"), w, h, gt);
    ASSERT_EQ(w, 20);
    ASSERT_EQ(h, 10);
    EXPECT_DOUBLE_EQ(gt[0], 0);
    EXPECT_DOUBLE_EQ(gt[1], 1);
    EXPECT_DOUBLE_EQ(gt[3], 10);
    EXPECT_DOUBLE_EQ(gt[5], -1);
    EXPECT_EQ(v[0 * 20 + 0], 7);    // upper left
    EXPECT_EQ(v[9 * 20 + 15], 42);  // lower right
    // This centre is at 15.5, 9.5, inside the layer's extent but above the second box, which ends
    // at y = 5. Pixels outside the polygons hold 0.
    EXPECT_EQ(v[0 * 20 + 15], 0);   // above the second box
    EXPECT_FALSE(OmbrioIO::ShpRasterize(dir.file("p.shp"), 0, 10, dir.file("r0.tif")));
    EXPECT_FALSE(OmbrioIO::ShpRasterize(dir.file("none.shp"), 10, 10, dir.file("r1.tif")));
}

TEST(RasterVectorOps, CutImageByAoiKeepsOnlyTheArea)
{
    ombrio_test::TempDir dir;
    std::vector<double> values(10 * 10);
    // Values start at 1, so a 0 in the result can only mean a pixel outside the area.
    for (size_t i = 0; i < values.size(); ++i) values[i] = 1 + static_cast<double>(i);
    WriteRaster(dir.file("src.tif"), 10, 10, 1000, 2000, 1.0, GDT_Float32, values, false);
    // An L-shaped area: the notch must come out 0.
    WritePolygons(dir.file("aoi.shp"), {{{{1002, 1992}, {1002, 1998}, {1004, 1998}, {1004, 1994}, {1008, 1994}, {1008, 1992}}}});
    // A return of 1 means success and 0 failure. The null arguments leave out the query and the
    // band list, and the 0 before the driver name asks for no buffer.
    ASSERT_EQ(OmbrioIO::CutImageByAOI(dir.file("src.tif").c_str(), dir.file("cut.tif").c_str(),
                                      dir.file("aoi.shp").c_str(), nullptr, nullptr, nullptr, 0, "GTiff"),
              1);
    int w = 0, h = 0;
    double gt[6];
    const std::vector<double> v = ReadRaster(dir.file("cut.tif"), w, h, gt);
    // The area runs from 1002 to 1008 and from 1992 to 1998, which is 6 x 6 pixels of size 1.
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 6);
    EXPECT_DOUBLE_EQ(gt[0], 1002);
    EXPECT_DOUBLE_EQ(gt[3], 1998);
    // The cut starts at column 2, row 2 of the source, so its first pixel is source sample 22 with
    // the value 23. Its last pixel comes from column 7, row 7, with the value 78.
    EXPECT_EQ(v[0], values[2 * 10 + 2]);            // inside the upright
    // Column 4, row 0 has its centre at 1006.5, 1997.5, to the right of the upright and above the
    // foot.
    EXPECT_EQ(v[0 * 6 + 4], 0);                     // in the notch
    EXPECT_EQ(v[5 * 6 + 5], values[7 * 10 + 7]);    // inside the foot

    // A fixed query and a band list; bad band numbers and an output over the input fail.
    int bands[] = {1};
    int count = 1;
    EXPECT_EQ(OmbrioIO::CutImageByAOI(dir.file("src.tif").c_str(), dir.file("cut2.tif").c_str(),
                                      dir.file("aoi.shp").c_str(), "SELECT * FROM aoi WHERE ID = 1", bands, &count, 1,
                                      "GTiff"),
              1);
    ReadRaster(dir.file("cut2.tif"), w, h);
    // The area is 6 wide, and a buffer of 1 on both sides makes it 8.
    EXPECT_EQ(w, 8); // one pixel of buffer on each side
    // The source has a single band, so a list that names band 2 must be refused.
    int badBands[] = {2};
    EXPECT_EQ(OmbrioIO::CutImageByAOI(dir.file("src.tif").c_str(), dir.file("cut3.tif").c_str(),
                                      dir.file("aoi.shp").c_str(), nullptr, badBands, &count, 0, "GTiff"),
              0);
    // The output path is the input path. Creating the output there would overwrite the raster that
    // is being read.
    EXPECT_EQ(OmbrioIO::CutImageByAOI(dir.file("src.tif").c_str(), dir.file("src.tif").c_str(),
                                      dir.file("aoi.shp").c_str(), nullptr, nullptr, nullptr, 0, "GTiff"),
              0);
    EXPECT_EQ(OmbrioIO::CutImageByAOI(dir.file("src.tif").c_str(), dir.file("cut4.tif").c_str(),
                                      dir.file("aoi.shp").c_str(), nullptr, nullptr, nullptr, 0, "NoSuchDriver"),
              0);
}
