// Shaded relief of a DEM through GDAL: the light's direction and height, the vertical
// exaggeration, and the driver that writes the shade of every band. No Qt here.
#pragma once

#include <gdal.h>

class CProcessBase;

struct HillShadeParams {
    float zFactor = 1.0f;   // vertical exaggeration of the elevations
    float azimuth = 315.0f; // direction of the light, degrees clockwise from north
    float altitude = 45.0f; // height of the light above the horizon, degrees

    // Writes the hill shade of every band of the DEM into a new raster of the same size, band
    // count and georeferencing. `type` GDT_Unknown takes the type of the DEM's band 1. Shades
    // run 1 to 255; the frame and every cell whose 3 x 3 window holds no data are 0, which
    // each band declares as its no-data value. The progress (may be null) gets messages only.
    // False, with the reason as the progress message, when the DEM cannot be read, is not
    // north-up or has no cell with data inside its frame (nothing is left written then), or when
    // the output cannot be created or written.
    bool CreateHillShade(const char* demPath, const char* outPath, GDALDataType type, const char* driverName,
                         CProcessBase* progress) const;
};
