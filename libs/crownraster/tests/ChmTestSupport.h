// Helpers of the raster segmentation tests: synthetic canopy height rasters of cone-shaped
// crowns, a counting progress and a tree-table reader.
#pragma once

#include "RecordingProgress.h"
#include "CsvTable.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <string>
#include <vector>

namespace chm_test {

using ombrio_test::RecordingProgress;

struct Tree {
    int col, row;  // pixel of the top
    double height; // metres
    double radius; // crown radius, pixels
};

// A width x height grid of heights: 0 ground and cone-shaped crowns falling from each top to
// a quarter of its height at the crown's edge.
struct Chm {
    int width = 0, height = 0;
    std::vector<double> heights;

    Chm(int w, int h) : width(w), height(h), heights(size_t(w) * h, 0.0) {}
    double& at(int col, int row) { return heights[size_t(row) * width + col]; }

    void Add(const Tree& t)
    {
        const int r = int(std::ceil(t.radius));
        for (int row = std::max(0, t.row - r); row <= std::min(height - 1, t.row + r); ++row)
            for (int col = std::max(0, t.col - r); col <= std::min(width - 1, t.col + r); ++col) {
                const double d = std::hypot(col - t.col, row - t.row);
                if (d > t.radius) continue;
                const double z = t.height * (1 - 0.75 * d / t.radius);
                at(col, row) = std::max(at(col, row), z);
            }
    }
};

constexpr double kOriginX = 500000, kOriginY = 5001000, kPixel = 1.0;

inline std::string Utm10Wkt()
{
    OGRSpatialReference srs;
    srs.importFromEPSG(32610);
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    std::string s = wkt ? wkt : "";
    CPLFree(wkt);
    return s;
}

// Writes the heights as a one-band GeoTIFF of the given type, north up, in UTM zone 10.
inline bool WriteChm(const std::string& path, const Chm& chm, GDALDataType type = GDT_Float32,
                     double pixel = kPixel)
{
    GDALAllRegister();
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = drv ? drv->Create(path.c_str(), chm.width, chm.height, 1, type, nullptr) : nullptr;
    if (!ds) return false;
    double gt[6] = {kOriginX, pixel, 0, kOriginY, 0, -pixel};
    ds->SetGeoTransform(gt);
    ds->SetProjection(Utm10Wkt().c_str());
    std::vector<double> values = chm.heights;
    const CPLErr err = ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, chm.width, chm.height, values.data(),
                                                     chm.width, chm.height, GDT_Float64, 0, 0);
    GDALClose(ds);
    return err == CE_None;
}

// Map position of a pixel's centre.
inline double CentreX(int col, double pixel = kPixel) { return kOriginX + (col + 0.5) * pixel; }
inline double CentreY(int row, double pixel = kPixel) { return kOriginY - (row + 0.5) * pixel; }

using Table = ombrio_test::CsvTable;

inline Table ReadTable(const std::string& path) { return ombrio_test::ReadCsvTable(path); }

} // namespace chm_test
