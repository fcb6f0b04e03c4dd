// The clip and boundary tools from their menu entries on copies of the real samples: the lake
// polygon and three overlapping shapes with holes over Megaplot against the crossing rule over
// every point, a circle and a rectangle over the strip where Megaplot and Topography2016
// overlap against plain distance and box tests, and Megaplot's boundary as ogrinfo reads it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "LASIO.h"
#include "LasFileContents.h"
#include "MainWindow.h"
#include "PolygonCutRule.h"
#include "PolygonUnionReference.h"
#include "ProjectFixture.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::LasCheck;
using ombrio_test::ReadAllPoints;
using ombrio_test::RunCommand;
using ombrio_test::ToolDialogDriver;
namespace fs = std::filesystem;
using ombrio_test::Q;

#define REQUIRE_DATA() OMBRIO_REQUIRE_SAMPLE("las/Megaplot.las")

using Record = std::tuple<double, double, double, double, int, int, int, int>;
Record RecordOf(const PointCloud& p)
{
    return {p.x, p.y, p.z, p.gpsTime, p.intensity, p.returnNumber, p.numberOfReturns, p.classification};
}

// Count and an order-sensitive checksum of the records.
std::pair<size_t, double> Checksum(const std::vector<PointCloud>& pts)
{
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointCloud& p = pts[i];
        sum += (i % 7 + 1) * (p.x * 1e-3 + p.y * 1e-4 + p.z + p.intensity * 1e-2 + p.returnNumber + p.classification * 3);
    }
    return {pts.size(), sum};
}

using ombrio_test::Ring;

// The exterior rings of a shapefile's first layer, read with OGR.
std::vector<Ring> Rings(const std::string& path)
{
    GDALAllRegister();
    std::vector<Ring> rings;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) return rings;
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        if (const OGRGeometry* g = f->GetGeometryRef(); g && wkbFlatten(g->getGeometryType()) == wkbPolygon) {
            const OGRLinearRing* r = g->toPolygon()->getExteriorRing();
            Ring ring;
            for (int k = 0; k < r->getNumPoints(); ++k) ring.emplace_back(r->getX(k), r->getY(k));
            rings.push_back(ring);
        }
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return rings;
}

// Inside or on the ring, by the even-odd rule with a tolerance for the edges.
bool InsideOrOn(const Ring& ring, double px, double py)
{
    bool inside = false;
    const size_t n = ring.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = ring[i].first, yi = ring[i].second, xj = ring[j].first, yj = ring[j].second;
        const double dx = xj - xi, dy = yj - yi, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((px - xi) * dx + (py - yi) * dy) / len2, 0.0, 1.0) : 0.0;
        if (std::hypot(xi + t * dx - px, yi + t * dy - py) < 1e-6) return true;
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

class ClipToolsData : public ombrio_test::ProjectFixture {};

TEST_F(ClipToolsData, MegaplotByTheLakePolygonEqualsTheCrossingRule)
{
    REQUIRE_DATA();
    const std::string las = Copy("las/Megaplot.las");
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
        dir.copy(ombrio_test::DataFile(std::string("vector/lake_polygons_UTM17") + ext));
    const std::string shp = dir.file("lake_polygons_UTM17.shp");
    window.AddFiles({Q(shp)});

    const std::vector<Ring> rings = Rings(shp);
    ASSERT_EQ(rings.size(), 1u);
    const auto points = ReadAllPoints(las);
    std::vector<PointCloud> expected;
    for (const Ring& r : rings)
        for (const PointCloud& p : points)
            if (ombrio_test::PolygonCutKeeps(r, p.x, p.y)) expected.push_back(p);
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LT(expected.size(), points.size()) << "the lake crosses the plot";

    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox_2", 0);
    driver.RunFromMenu(window.ui->actionClip_by_Polygon);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const std::string out = dir.file("Megaplot_ClipByPolygon.las");
    EXPECT_TRUE(window.LasList.contains(Q(out)));
    const auto got = ReadAllPoints(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(RecordOf(got[i]), RecordOf(expected[i])) << "point " << i;
    const std::string check = LasCheck(out);
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    std::cout << "Megaplot by the lake polygon: " << got.size() << " of " << points.size() << " points\n";
}

TEST_F(ClipToolsData, MegaplotByOverlappingShapesWithHolesEqualsTheUnionRule)
{
    REQUIRE_DATA();
    const std::string las = Copy("las/Megaplot.las");
    const auto points = ReadAllPoints(las);
    ASSERT_FALSE(points.empty());
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const PointCloud& p : points)
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    // The height shared by most points near 0.4 of the plot's depth carries the vertices at 400.
    std::map<double, int> rows;
    for (const PointCloud& p : points)
        if (std::abs((p.y - minY) / (maxY - minY) - 0.4) < 0.05) ++rows[p.y];
    ASSERT_FALSE(rows.empty());
    const double vertexRow =
        std::max_element(rows.begin(), rows.end(), [](const auto& p, const auto& q) { return p.second < q.second; })->first;
    // The other vertices on half centimetres across, whole centimetres up.
    auto at = [&](double u, double v) {
        const double y = v == 400 ? vertexRow : std::round((minY + v / 1000 * (maxY - minY)) * 100) / 100;
        return polygon_union::Vertex{std::floor((minX + u / 1000 * (maxX - minX)) * 100) / 100 + 0.005, y};
    };
    const std::string shp = dir.file("stands.shp");
    polygon_union::WriteShapes(shp, polygon_union::OverlappingShapes(at));
    window.AddFiles({Q(shp)});

    const polygon_union::UnionRule rule(polygon_union::ReadShapes(shp));
    std::vector<PointCloud> expected;
    size_t onVertexRow = 0, inBoth = 0;
    for (const PointCloud& p : points) {
        const int keeper = rule.Keeper(p.x, p.y);
        if (keeper < 0) continue;
        expected.push_back(p);
        onVertexRow += p.y == vertexRow;
        inBoth += keeper == 0 && rule.InShape(1, p.x, p.y);
    }
    EXPECT_GT(onVertexRow, 0u) << "points at the vertices' height are kept";
    EXPECT_GT(inBoth, 100u) << "points where the shapes overlap";

    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox_2", 0);
    driver.RunFromMenu(window.ui->actionClip_by_Polygon);
    EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
    const auto got = ReadAllPoints(dir.file("Megaplot_ClipByPolygon.las"));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(RecordOf(got[i]), RecordOf(expected[i])) << "point " << i;
    std::cout << "Megaplot by three overlapping shapes: " << got.size() << " of " << points.size() << " points, "
              << rows[vertexRow] << " at the vertices' height\n";
}

TEST_F(ClipToolsData, CircleAndRectangleOverTheOverlapGatherBothFiles)
{
    REQUIRE_DATA();
    const std::string mega = Copy("las/Megaplot.las");
    const std::string topo = Copy("las/Topography2016.las");
    const auto megaPts = ReadAllPoints(mega), topoPts = ReadAllPoints(topo);
    // The strip y 5018000 to 5018007 lies in both files.
    const double cx = 684900, cy = 5018003.5, r = 9;
    const double left = 684850, right = 684960.5, bottom = 5018001, top = 5018006.5;

    struct Case {
        const char* name;
        QAction* action;
        std::function<void(QDialog*)> region;
        std::function<bool(const PointCloud&)> keeps;
        std::string output;
    } cases[] = {
        {"circle", window.ui->actionClip_by_Circle,
         [&](QDialog* d) {
             d->findChild<QLineEdit*>("lineEdit")->setText(QString::number(cx, 'f', 2));
             d->findChild<QLineEdit*>("lineEdit_2")->setText(QString::number(cy, 'f', 2));
             d->findChild<QLineEdit*>("lineEdit_3")->setText(QString::number(r));
             d->findChild<QAbstractButton*>("AddXYRBtn")->click();
         },
         [&](const PointCloud& p) { return std::hypot(p.x - cx, p.y - cy) <= r; }, dir.file("Megaplot_ClipByCircle.las")},
        {"rectangle", window.ui->actionClip_by_Rectangle,
         [&](QDialog* d) {
             d->findChild<QLineEdit*>("Top")->setText(QString::number(top, 'f', 2));
             d->findChild<QLineEdit*>("Bottom")->setText(QString::number(bottom, 'f', 2));
             d->findChild<QLineEdit*>("Left")->setText(QString::number(left, 'f', 2));
             d->findChild<QLineEdit*>("Right")->setText(QString::number(right, 'f', 2));
             d->findChild<QAbstractButton*>("AddXYRBtn")->click();
         },
         [&](const PointCloud& p) { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; },
         dir.file("Megaplot_ClipByRectangle.las")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PointCloud> expected;
        size_t fromMega = 0;
        for (const PointCloud& p : megaPts)
            if (c.keeps(p)) expected.push_back(p), ++fromMega;
        for (const PointCloud& p : topoPts)
            if (c.keeps(p)) expected.push_back(p);
        ASSERT_GT(fromMega, 0u);
        ASSERT_GT(expected.size(), fromMega) << "both files have points in the region";

        ToolDialogDriver driver;
        driver.Pick("comboBox", 0).Pick("comboBox", 1).Do(c.region);
        driver.RunFromMenu(c.action);
        EXPECT_EQ(driver.Messages(), QStringList{"Do you want to add results into the project?"});
        const auto got = ReadAllPoints(c.output);
        EXPECT_EQ(Checksum(got), Checksum(expected));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(RecordOf(got[i]), RecordOf(expected[i])) << "point " << i;
        const std::string check = LasCheck(c.output);
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;
        std::cout << c.name << ": " << fromMega << " points of Megaplot and " << expected.size() - fromMega
                  << " of Topography2016\n";
    }
}

TEST_F(ClipToolsData, MegaplotBoundaryHoldsItsPointsAndAnEmptyFileFails)
{
    REQUIRE_DATA();
    const std::string mega = Copy("las/Megaplot.las");
    Copy("formats/no-points.las");
    ToolDialogDriver driver;
    driver.Pick("comboBox", 0).Pick("comboBox", 1);
    driver.RunFromMenu(window.ui->actionLAS_Boundary);
    EXPECT_EQ(driver.Messages(),
              (QStringList{"\nno-points.las failed!\nData is too discrete\nor exist side by side points!",
                           "Do you want to add results into the project?"}));
    const std::string shp = dir.file("Megaplot_LasBoundary.shp");
    EXPECT_TRUE(window.VectorList.contains(Q(shp)));
    EXPECT_TRUE(fs::exists(dir.file("Megaplot_LasBoundary.prj")));
    EXPECT_FALSE(fs::exists(dir.file("no-points_LasBoundary.shp")));

    const std::string info = RunCommand("ogrinfo -al " + shp + " 2>&1");
    EXPECT_NE(info.find("Geometry: Polygon"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: 1"), std::string::npos) << info;
    EXPECT_EQ(info.find("Non closed ring"), std::string::npos) << info;
    EXPECT_NE(info.find("UTM zone 17N"), std::string::npos);

    const std::vector<Ring> rings = Rings(shp);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].front(), rings[0].back()) << "the ring is closed";
    const auto points = ReadAllPoints(mega);
    size_t inside = 0;
    for (const PointCloud& p : points) inside += InsideOrOn(rings[0], p.x, p.y);
    const double share = double(inside) / double(points.size());
    std::cout << "Megaplot boundary: " << rings[0].size() - 1 << " vertices, " << 100.0 * share
              << " % of the points inside or on it\n";
    EXPECT_GE(share, 0.999);
}

} // namespace
