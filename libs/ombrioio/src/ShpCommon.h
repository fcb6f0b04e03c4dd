// Helpers shared by the shapefile, export and raster-vector sources.
#pragma once

#include <string>

#include <cpl_conv.h>
#include <gdal.h>

namespace OmbrioIO {

// Registers every GDAL/OGR driver and makes GDAL take file names in the local code page.
inline void RegisterGdalForShapefiles()
{
    GDALAllRegister();
    CPLSetConfigOption("GDAL_FILENAME_IS_UTF8", "NO");
}

// The path up to the last '.' of its file name (the whole path when the name has none).
inline std::string PathBase(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// The file name without folder and without its last extension.
inline std::string PathStem(const std::string& path)
{
    const std::string base = PathBase(path);
    const size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

} // namespace OmbrioIO
