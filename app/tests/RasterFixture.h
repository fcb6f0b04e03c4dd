// Small GeoTIFF fixtures for the raster tool tests, written and read back through GDAL.
#pragma once

#include <gdal.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace raster_fixture {

// Writes small GeoTIFFs from a function of band, column and row, and reads rasters back into plain
// memory for comparison. A test fills a Grid, passes it to Write, and later takes a Raster from
// Read, whose ok must be checked before its samples are used. Samples travel as doubles both ways,
// and GDAL converts them to and from the type in the file.
struct Grid {
    int width = 1, height = 1, bands = 1;
    GDALDataType type = GDT_Float32;
    double gt[6] = {500000, 2, 0, 5200000, 0, -2};
    bool georeferenced = true;
    std::string wkt;
    bool hasNoData = false;
    double noData = 0;
};

// Writes a GTiff whose sample at (band from 1, column, row) is value(band, column, row).
inline bool Write(const std::string& path, const Grid& g, const std::function<double(int, int, int)>& value)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), g.width, g.height, g.bands, g.type, nullptr);
    if (!ds) return false;
    // The C interface takes a non-const pointer but only reads the six values, so the cast changes
    // nothing.
    if (g.georeferenced) GDALSetGeoTransform(ds, const_cast<double*>(g.gt));
    if (!g.wkt.empty()) GDALSetProjection(ds, g.wkt.c_str());
    bool ok = true;
    std::vector<double> row(static_cast<size_t>(g.width));
    for (int b = 1; b <= g.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        if (g.hasNoData) GDALSetRasterNoDataValue(band, g.noData);
        for (int r = 0; r < g.height; ++r) {
            for (int c = 0; c < g.width; ++c) row[static_cast<size_t>(c)] = value(b, c, r);
            // After a first failure no more rows are written, but the loops run on so that the
            // dataset is still closed.
            ok = ok && GDALRasterIO(band, GF_Write, 0, r, g.width, 1, row.data(), g.width, 1, GDT_Float64, 0, 0) == CE_None;
        }
    }
    // Closing flushes the data to disk; without it a reader could find an incomplete file.
    GDALClose(ds);
    return ok;
}

struct Raster {
    bool ok = false;
    int width = 0, height = 0, bands = 0;
    GDALDataType type = GDT_Unknown;
    double gt[6] = {0, 1, 0, 0, 0, 1};
    bool georeferenced = false;
    std::string wkt;
    bool hasNoData = false;
    double noData = 0;
    std::vector<std::vector<double>> samples; // per band, row-major

    // Bands count from 1, columns and rows from 0, without range checks. With width 4, at(1, 2)
    // reads index 2 * 4 + 1 = 9 of the first band.
    double at(int column, int row, int band = 1) const
    {
        return samples[static_cast<size_t>(band - 1)][static_cast<size_t>(row) * width + column];
    }
};

inline Raster Read(const std::string& path)
{
    Raster r;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    // Leaves ok false and the samples empty.
    if (!ds) return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    r.georeferenced = GDALGetGeoTransform(ds, r.gt) == CE_None;
    r.wkt = GDALGetProjectionRef(ds);
    r.ok = r.bands > 0;
    for (int b = 1; b <= r.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        // The sample type and no-data value are taken from band 1 alone.
        if (b == 1) {
            r.type = GDALGetRasterDataType(band);
            int has = 0;
            r.noData = GDALGetRasterNoDataValue(band, &has);
            r.hasNoData = has != 0;
        }
        std::vector<double> v(static_cast<size_t>(r.width) * r.height);
        r.ok = r.ok && GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, v.data(), r.width, r.height, GDT_Float64,
                                    0, 0) == CE_None;
        r.samples.push_back(std::move(v));
    }
    GDALClose(ds);
    return r;
}

// The raw content, for comparing files byte by byte; a file that cannot be opened gives an empty
// string.
inline std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace raster_fixture
