// Helpers of the gridding tests: a counting progress stub and a raster reader on GDAL alone.
#pragma once

#include <gdal.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingProgress.h"
#include "TestData.h"

namespace grid_test {

using CountingProgress = ombrio_test::RecordingProgress;

// Check ok before using the rest: it turns true only once the samples have been read, and a file
// that cannot be opened leaves the defaults.
struct Raster {
    bool ok = false;
    int width = 0, height = 0, bands = 0;
    GDALDataType type = GDT_Unknown;
    std::array<double, 6> transform{};
    std::vector<double> values; // row by row from the top-left
    bool hasNoData = false;
    double noData = 0;
    std::string wkt; // the coordinate system, empty when none

    // Row 0 is the northern edge of a north-up raster. With width 51, at(3, 1) reads values[54].
    // Nothing checks the bounds.
    double at(int col, int row) const { return values[static_cast<size_t>(row) * width + col]; }
};

inline Raster ReadRaster(const std::string& path)
{
    Raster r;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    GDALGetGeoTransform(ds, r.transform.data());
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    r.type = GDALGetRasterDataType(band);
    int hasNoData = 0;
    r.noData = GDALGetRasterNoDataValue(band, &hasNoData);
    r.hasNoData = hasNoData != 0;
    // The string belongs to the dataset, so it is copied before GDALClose.
    if (const char* wkt = GDALGetProjectionRef(ds)) r.wkt = wkt;
    r.values.resize(static_cast<size_t>(r.width) * r.height);
    // Only band 1 is read, converted to double whatever its stored type. Buffer and window have
    // the same size, so nothing is resampled.
    r.ok = GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                        GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return r;
}

inline std::string Run(const std::string& command) { return ombrio_test::RunCommand(command); }

using ombrio_test::Compact;

} // namespace grid_test
