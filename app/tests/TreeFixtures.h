// Fixtures of the tree tool tests: LAS plots of cone-shaped crowns and canopy height rasters
// of round crowns, written without the code under test.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <string>
#include <vector>

#include "LasFileWriter.h"

namespace tree_fixture {

struct Top {
    double x, y, height, radius;
};

// Three separate trees on flat ground, near UTM-like coordinates.
inline std::vector<Top> ThreeTrees(double x0 = 500000, double y0 = 5200000)
{
    return {{x0 + 10, y0 + 10, 20, 3}, {x0 + 25, y0 + 12, 16, 2.5}, {x0 + 15, y0 + 28, 18, 3}};
}

// Ground (class 2) on a 1 m lattice over the trees' box, and each crown as cone rings of
// vegetation points (class 5); `lift` is added to every height.
inline std::vector<OmbrioIO::PointCloud> TreePoints(const std::vector<Top>& tops, double lift = 0)
{
    using ombrio_test::LasPoint;
    std::vector<OmbrioIO::PointCloud> pts;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Top& t : tops) {
        minX = std::min(minX, t.x - t.radius - 2);
        maxX = std::max(maxX, t.x + t.radius + 2);
        minY = std::min(minY, t.y - t.radius - 2);
        maxY = std::max(maxY, t.y + t.radius + 2);
    }
    for (double y = minY; y <= maxY; y += 1)
        for (double x = minX; x <= maxX; x += 1) pts.push_back(LasPoint(x, y, lift, 2));
    const double step = 0.3;
    for (const Top& t : tops) {
        pts.push_back(LasPoint(t.x, t.y, t.height + lift, 5));
        for (double r = step; r <= t.radius + 1e-9; r += step) {
            const int n = std::max(6, int(std::ceil(2 * M_PI * r / step)));
            const double z = t.height - 0.6 * t.height * r / t.radius;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * M_PI * i / n;
                pts.push_back(LasPoint(t.x + r * std::cos(a), t.y + r * std::sin(a), z + lift, 5));
            }
        }
    }
    return pts;
}

inline bool WriteTreePlot(const std::string& path, const std::vector<Top>& tops, double lift = 0)
{
    const std::vector<OmbrioIO::PointCloud> pts = TreePoints(tops, lift);
    return ombrio_test::WriteLasFile(path, pts, ombrio_test::LasLayout().Offset(tops[0].x, tops[0].y).Scale(0.01));
}

// A float canopy height raster of 0.5 m cells with a paraboloid crown per top, no data -9999
// declared, in UTM zone 10.
inline bool WriteChm(const std::string& path, const std::vector<Top>& tops, int cols = 80, int rows = 80,
                     double x0 = 500000, double y0 = 5200040)
{
    GDALAllRegister();
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = drv ? drv->Create(path.c_str(), cols, rows, 1, GDT_Float32, nullptr) : nullptr;
    if (!ds) return false;
    const double pixel = 0.5;
    double gt[6] = {x0, pixel, 0, y0, 0, -pixel};
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(32610);
    ds->SetSpatialRef(&srs);
    std::vector<float> cells(size_t(cols) * rows, 0.f);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double x = x0 + (c + 0.5) * pixel, y = y0 - (r + 0.5) * pixel;
            for (const Top& t : tops) {
                const double d = std::hypot(x - t.x, y - t.y);
                if (d < t.radius)
                    cells[size_t(r) * cols + c] = std::max<float>(
                        cells[size_t(r) * cols + c], float(t.height * (1 - 0.5 * (d / t.radius) * (d / t.radius))));
            }
        }
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(-9999);
    const bool ok = band->RasterIO(GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float32, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

} // namespace tree_fixture
