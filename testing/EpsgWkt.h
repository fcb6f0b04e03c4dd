// The OGC WKT of an EPSG code, for tests of coordinate systems (needs GDAL).
#pragma once

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <string>

namespace ombrio_test {

inline std::string EpsgWkt(int code)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(code) != OGRERR_NONE) return {};
    char* text = nullptr;
    srs.exportToWkt(&text);
    std::string wkt = text ? text : "";
    CPLFree(text);
    return wkt;
}

} // namespace ombrio_test
