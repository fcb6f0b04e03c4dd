#pragma once
// Point-cloud operations: selection, clipping, outliers, normalisation, merge and tile,
// boundary tracing, rasterising and the canopy height model.
#include <gdal.h>

#include <string>
#include <vector>

#include "CProcessBase.h"
#include "LASIO.h"
#include "PointRecords.h"

class C_PointOps {
public:
    C_PointOps() = default;
    C_PointOps(const C_PointOps&) = default;
    C_PointOps& operator=(const C_PointOps&) = default;
    ~C_PointOps() = default;

    // Kept for callers that carry them; no operation reads or writes them.
    std::vector<std::vector<int>> idLists;
    std::vector<OmbrioIO::CLASIO> lasFiles;

    // --- Selection, clipping, outliers, normalisation, merge and tile ---

    // --- Boundary tracing, rasterising and the canopy height model ---

    // Traces the outline of pts seen from above, a ring of input points walked clockwise with
    // edges of at most maxEdge (longer only where too few points are in reach or the walk
    // dead-ends), and appends it open (the first vertex not repeated) to boundary. pts is
    // emptied once copied. Returns 1 traced, 0 failed (with the progress message), 4 cancelled.
    int GetPointsPolygon(std::vector<OmbrioIO::XYZ>& pts, std::vector<OmbrioIO::XYZ>& boundary, float maxEdge,
                         CProcessBase* progress);
    // The same on every 30th point of las.points; the ring's vertices, even a partial ring,
    // are appended with x, y and z. True when the ring was traced.
    bool GetPointsPolygon(OmbrioIO::CLASIO& las, std::vector<OmbrioIO::PointCloud>& boundary, float maxEdge);

    // Rasterises one statistic of the points of all files over the union of their extents
    // into a GeoTIFF of cellX by cellY cells. attribute: 0 mean intensity, 1 sum of return
    // numbers, 2 mean return number (UInt16), 3 highest z (Float64), 4 largest absolute scan
    // angle (Byte). Returns 0 done, k when file k (1-based) cannot be loaded, -1 when the
    // raster cannot be created or written, -2 when the points of a block cannot be read or
    // indexed, -4 for an empty list or a cancel. merge is not used.
    int LasRastersize(bool merge, std::vector<std::string>& files, std::string out, double cellX, double cellY,
                      int attribute, CProcessBase* progress);
    // Single file, read whole, attributes 0 to 3; false when it cannot be loaded or written.
    bool LasRastersize(std::string las, std::string out, double cellX, double cellY, int attribute);

    // Canopy height model: DSM minus DEM, negative heights 0, for each DSM into out.
    // Returns 0 DEM not loaded, 1 DSM not loaded, 2 grids differ, 3 output not created,
    // 4 cancelled, 5 done.
    int MakeCHM(std::string dem, std::vector<std::string>& dsms, std::string out, CProcessBase* progress);

    // Writes data (cols x rows samples of type, row by row from the top) as a one-band raster
    // with its top-left corner at the origin; false when it cannot be created or written.
    bool WriteTif(double originX, double originY, std::string path, GDALDataType type, double pixelWidth,
                  double pixelHeight, int cols, int rows, std::string driver, void* data);
};
