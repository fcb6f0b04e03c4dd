// Small steps shared by the operations that write rasters.
#pragma once

#include "RasterIO.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <string>

namespace pointops {

inline void SetNoData(OmbrioIO::CRasterIO& raster, double value)
{
    if (GDALDataset* ds = raster.GetGDALDataset())
        if (GDALRasterBand* band = ds->GetRasterBand(1)) band->SetNoDataValue(value);
}

// After a failed Createfile: a dataset made before the failure is closed and its file
// removed, so nothing half-made is left; a path that was never created is not touched.
inline void AbandonCreated(OmbrioIO::CRasterIO& raster, const std::string& path)
{
    if (!raster.GetGDALDataset()) return;
    raster.Close();
    VSIUnlink(path.c_str());
}

} // namespace pointops
