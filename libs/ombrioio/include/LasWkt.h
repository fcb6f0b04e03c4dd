// The coordinate system of a LAS file as OGC WKT, for the rasters and shapefiles made from it.
#pragma once

#include "PointRecords.h"

#include <string>

namespace OmbrioIO {

// The WKT of the header's OGC WKT record when OGR accepts it, else the GeoTIFF keys of its
// projection records converted to WKT; empty when the file carries neither or they cannot be
// read.
std::string LasWkt(const PointHeader& header);

} // namespace OmbrioIO
