// Individual tree crowns from a canopy height raster: heights scaled to grey levels, local
// maxima as tree tops, crowns grown by watershed segmentation, then one table row per crown.
#pragma once

#include "RasterIO.h"

#include <string>

class CProcessBase;

class Cchm_segment {
public:
    std::string chmPath;   // input canopy height raster
    std::string maskPath;  // working crown-mask raster
    float minHeight;       // lowest height that can belong to a crown, metres
    float maxHeight;       // highest height that can belong to a crown, metres
    std::string labelPath; // working label raster
    std::string shpPath;   // working crown-polygon shapefile
    std::string csvPath;   // output tree table
    int reserved1;         // not used
    int reserved2;         // not used
    OmbrioIO::CRasterIO raster; // the input raster once raster_input has loaded it

    Cchm_segment();
    ~Cchm_segment();
    // The raster member owns an open dataset.
    Cchm_segment(const Cchm_segment&) = delete;
    Cchm_segment& operator=(const Cchm_segment&) = delete;

    // Loads chmPath into raster; must succeed before seed_location. False also for a raster
    // that is not north-up.
    bool raster_input();
    // Segments the raster and writes the tree table "TreeLocationX,TreeLocationY,TreeHeight,
    // CrownDiameter,CrownArea" (two decimals) to csvPath. Rasters of at most 1,000,000 cells
    // are processed whole, with the working paths set to csvPath + ".tif", ".shp" and
    // "masktemp.tif"; larger ones in tiles of 1000 x 1000 cells with the paths as given.
    // False when a step fails, a tiled run is cancelled or no tree is found; the progress
    // message then says why ("No tree found!").
    bool seed_location(CProcessBase* progress);
    // Kept for callers; they do nothing.
    bool raster_to_shp();
    bool delte_shp();
};
