// The OGC WKT of an EPSG code, for tests of coordinate systems (needs GDAL).
#pragma once

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <cstdlib>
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

// The EPSG code a WKT names or matches; -1 for no or unreadable WKT, 0 when none matches.
inline int EpsgCode(const std::string& wkt)
{
    OGRSpatialReference srs;
    if (wkt.empty() || srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return -1;
    srs.AutoIdentifyEPSG();
    const char* code = srs.GetAuthorityCode(nullptr);
    return code ? std::atoi(code) : 0;
}

} // namespace ombrio_test
