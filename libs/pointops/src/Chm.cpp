// Canopy height model: a digital surface model minus a digital elevation model, row by row.
#include "PointOps.h"

#include "LasWkt.h"
#include "RasterIO.h"
#include "RasterOutput.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kChmNoData = -9999;

struct BandNoData {
    bool declared = false;
    double value = 0;
};

BandNoData NoDataOf(OmbrioIO::CRasterIO& raster)
{
    BandNoData nd;
    nd.declared = raster.DeclaredNoData(&nd.value);
    return nd;
}

// A sample that is no data: not finite, or the band's declared no-data value.
bool IsNoData(double v, const BandNoData& nd) { return !std::isfinite(v) || (nd.declared && v == nd.value); }

// Same origin, far edges, cell size, sample size and size, each compared exactly.
bool SameGrid(const OmbrioIO::CRasterIO& a, const OmbrioIO::CRasterIO& b)
{
    return a.originX == b.originX && a.originY == b.originY &&
           a.originX + a.width * a.pixelWidth == b.originX + b.width * b.pixelWidth &&
           a.originY + a.height * a.pixelHeight == b.originY + b.height * b.pixelHeight &&
           a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.bytesPerSample == b.bytesPerSample &&
           a.height == b.height && a.width == b.width;
}

// What differs between the DSM's grid and the DEM's, in words: the sample type, the size in
// cells, the cell size or the position.
std::string GridDifference(const OmbrioIO::CRasterIO& dsm, const OmbrioIO::CRasterIO& dem)
{
    std::ostringstream why;
    why.precision(15);
    if (dsm.bytesPerSample != dem.bytesPerSample)
        why << "The DSM's samples are " << GDALGetDataTypeName(dsm.dataType) << ", the DEM's "
            << GDALGetDataTypeName(dem.dataType) << ".";
    else if (dsm.width != dem.width || dsm.height != dem.height)
        why << "The DSM is " << dsm.width << " x " << dsm.height << " cells, the DEM " << dem.width << " x "
            << dem.height << ".";
    else if (dsm.pixelWidth != dem.pixelWidth || dsm.pixelHeight != dem.pixelHeight)
        why << "The DSM's cells are " << dsm.pixelWidth << " x " << dsm.pixelHeight << ", the DEM's "
            << dem.pixelWidth << " x " << dem.pixelHeight << ".";
    else
        why << "The DSM's top-left corner is (" << dsm.originX << ", " << dsm.originY << "), the DEM's ("
            << dem.originX << ", " << dem.originY << ").";
    return why.str();
}

// Output type by sample size; GDT_Unknown for the sizes that have none.
GDALDataType ChmType(int bytes)
{
    switch (bytes) {
    case 8: return GDT_Float64;
    case 4: return GDT_Float32;
    case 1: return GDT_Byte;
    default: return GDT_Unknown;
    }
}

// One row of band 1, converted by GDAL from the band's own type.
bool ReadRow(OmbrioIO::CRasterIO& raster, int row, std::vector<double>& out)
{
    GDALRasterBand* band = raster.GetGDALDataset()->GetRasterBand(1);
    return band && band->RasterIO(GF_Read, 0, row, raster.width, 1, out.data(), raster.width, 1, GDT_Float64, 0,
                                  0) == CE_None;
}

} // namespace

int C_PointOps::MakeCHM(std::string dem, std::vector<std::string>& dsms, std::string out, CProcessBase* progress)
{
    try {
        failureReason.clear();
        if (progress) progress->SetMessage("Processing...");
        OmbrioIO::CRasterIO demRaster;
        if (!demRaster.LoadFile(dem)) return 0;
        // Cells are subtracted row by row and column by column, as north-up grids.
        failureReason = OmbrioIO::NorthUpRefusal(dem, demRaster.geoTransform);
        if (!failureReason.empty()) return 0;
        const BandNoData demNoData = NoDataOf(demRaster);
        const std::string demWkt = demRaster.projection ? demRaster.projection : "";
        if (dsms.empty()) return 1; // no surface, no product

        for (const std::string& dsmPath : dsms) {
            OmbrioIO::CRasterIO dsm;
            if (!dsm.LoadFile(dsmPath)) return 1;
            failureReason = OmbrioIO::NorthUpRefusal(dsmPath, dsm.geoTransform);
            if (!failureReason.empty()) return 1;
            // Rasters that declare different coordinate systems do not lie on one grid, whatever
            // their numbers say.
            const std::string dsmWkt = dsm.projection ? dsm.projection : "";
            if (OmbrioIO::CoordinateSystemsDiffer(dsmWkt, demWkt)) {
                failureReason = "The DSM is in \"" + OmbrioIO::CoordinateSystemName(dsmWkt) + "\" and the DEM in \"" +
                                OmbrioIO::CoordinateSystemName(demWkt) + "\".";
                return 2;
            }
            if (!SameGrid(demRaster, dsm)) {
                failureReason = GridDifference(dsm, demRaster);
                return 2;
            }
            const GDALDataType type = ChmType(dsm.GetBytes());
            if (type == GDT_Unknown) return 3;
            const BandNoData dsmNoData = NoDataOf(dsm);

            // The CHM is the DSM's grid and keeps its coordinate system; the DEM's stands in.
            const std::string wkt = !dsmWkt.empty() ? dsmWkt : demWkt;
            OmbrioIO::CRasterIO chm;
            std::copy(dsm.geoTransform, dsm.geoTransform + 6, chm.geoTransform);
            if (!wkt.empty()) chm.projection = wkt.c_str();
            if (!chm.Createfile(out, dsm.width, dsm.height, 1, type, "GTiff")) {
                pointops::AbandonCreated(chm, out);
                return 3;
            }
            double noData = kChmNoData;
            if (type == GDT_Byte) {
                const double v = dsmNoData.value;
                noData = dsmNoData.declared && v >= 0 && v <= 255 && v == std::floor(v) ? v : 255;
            }
            pointops::SetNoData(chm, noData);

            const int64_t cells = int64_t(dsm.width) * dsm.height;
            if (progress) progress->SetStepNum(int(std::min<int64_t>(cells, std::numeric_limits<int>::max())));
            const int width = dsm.width;
            std::vector<double> surface(static_cast<size_t>(width)), ground(surface), height(surface);
            std::vector<uint8_t> typed(size_t(width) * size_t(GDALGetDataTypeSizeBytes(type)));
            int64_t heights = 0; // cells with data in both rasters
            for (int row = 0; row < dsm.height; ++row) {
                if (!ReadRow(dsm, row, surface) || !ReadRow(demRaster, row, ground)) {
                    chm.Close();
                    VSIUnlink(out.c_str());
                    return 3;
                }
                for (int c = 0; c < width; ++c) {
                    if (progress && !progress->StepIt()) {
                        chm.Close();
                        return 4;
                    }
                    const double s = surface[size_t(c)], g = ground[size_t(c)];
                    if (IsNoData(s, dsmNoData) || IsNoData(g, demNoData)) {
                        height[size_t(c)] = noData;
                    } else {
                        height[size_t(c)] = std::max(s - g, 0.0);
                        ++heights;
                    }
                }
                GDALCopyWords64(height.data(), GDT_Float64, 8, typed.data(), type, GDALGetDataTypeSizeBytes(type),
                                width);
                if (!chm.WriteRasterBlock(1, 0, row, width, 1, typed.data())) {
                    chm.Close();
                    VSIUnlink(out.c_str());
                    return 3;
                }
            }
            if (!chm.Close()) return 3;
            // A raster of no data everywhere is no canopy height model.
            if (heights == 0) {
                VSIUnlink(out.c_str());
                failureReason = "No cell has data in both the DSM and the DEM: the CHM would hold no height.";
                return 3;
            }
        }
        return 5;
    } catch (...) {
        return 3;
    }
}
