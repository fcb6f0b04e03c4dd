// The coordinate system of a LAS file as OGC WKT, for the rasters and shapefiles made from it.
#pragma once

#include "PointRecords.h"

#include <string>

namespace OmbrioIO {

// The WKT of the header's OGC WKT record when OGR accepts it, else the GeoTIFF keys of its
// projection records converted to WKT; empty when the file carries neither or they cannot be
// read.
std::string LasWkt(const PointHeader& header);

// Whether two declared coordinate systems differ as a GIS compares them (OGR's sameness, the
// axis order of geographic systems aside), not as texts. False when either is empty or cannot
// be read: there is nothing to compare.
bool CoordinateSystemsDiffer(const std::string& a, const std::string& b);
// The short name of a coordinate system ("NAD83 / BC Albers"); the WKT itself when OGR reads
// no name from it.
std::string CoordinateSystemName(const std::string& wkt);

} // namespace OmbrioIO
