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

    // Why the last canopy height model or height normalisation failed, in words for the user
    // (what differs between the inputs, or why the product would be empty); empty when the
    // status says all there is.
    std::string failureReason;

    // --- Selection, clipping, outliers, normalisation, merge and tile ---

    // Selections append the 0-based positions of the chosen points to ids (not cleared), in
    // ascending order, stepping the progress once per examined point; false when cancelled.
    // mode 0: return number == value; 1: return number == number of returns; 2: return
    // number > value; any other mode chooses nothing and returns true at once.
    bool GetReturnPoint(int value, std::vector<OmbrioIO::PointCloud>& pts, std::vector<int>& ids,
                        int mode, CProcessBase* progress);
    // A class listed twice appends its points twice.
    bool GetClassPoint(std::vector<unsigned char>& classes, std::vector<OmbrioIO::PointCloud>& pts,
                       std::vector<int>& ids, CProcessBase* progress);
    bool GetheightPoint(bool inclusive, double lo, double hi, std::vector<OmbrioIO::PointCloud>& pts,
                        std::vector<int>& ids, CProcessBase* progress);
    bool GetIntensityPoint(bool inclusive, double lo, double hi,
                           std::vector<OmbrioIO::PointCloud>& pts, std::vector<int>& ids,
                           CProcessBase* progress);

    // Appends a copy of every point strictly inside the polygon's bounding box whose ray
    // crossing count is odd. The ring is implicitly closed; each vertex is {x, y, ...}. A
    // polygon of fewer than three vertices is emptied and refused (false).
    bool PolygonCut(std::vector<OmbrioIO::PointCloud>& pts,
                    std::vector<std::vector<double>>& polygon,
                    std::vector<OmbrioIO::PointCloud>& out, CProcessBase* progress);
    // The same for the union of several shapes, each its outer ring followed by its holes:
    // every point inside one of them is appended once, in input order. One step per point and
    // shape. False when a shape's outer ring has fewer than three vertices (rings of fewer are
    // skipped among the holes) or when cancelled.
    bool ShapesCut(std::vector<OmbrioIO::PointCloud>& pts,
                   const std::vector<std::vector<std::vector<std::vector<double>>>>& shapes,
                   std::vector<OmbrioIO::PointCloud>& out, CProcessBase* progress);
    // Adds the crossings of a leftward ray from point pts[index] to `crossings` (not reset):
    // an edge counts when one end lies above the point and the other at or below it, so a
    // vertex at the point's height is counted once. Vertex touches are not counted apart.
    void GetNodeNum(std::vector<OmbrioIO::PointCloud>& pts, int index, int& crossings,
                    int& touches, std::vector<std::vector<double>>& polygon);

    // Removes the points with no other point within 1.0 in plan and 1.5 in space; the box
    // is that of the 2 m grid and should enclose the points. 9 when done, 1 when cancelled
    // or the grid cannot be built (pts unchanged then).
    int ErroPoints(std::vector<OmbrioIO::PointCloud>& pts, CProcessBase* progress, double minX,
                   double minY, double maxX, double maxY);
    // Sorts the points by z and removes those farther than 3.5 median absolute deviations from
    // the median. 9 when done (also for no points), 1 when cancelled.
    int MAD(std::vector<OmbrioIO::PointCloud>& pts, CProcessBase* progress);

    // Writes the LAS file with each z replaced by its height above the DEM cell that holds it.
    // 0.1 DEM unreadable, 0.2 LAS unreadable, 0.3 DEM does not cover the LAS extent,
    // 0.4 cancelled, 0.5 DEM sample type not read, 0.6 output not written, 1.9 done.
    // A DEM that is not north-up is unreadable (0.1, the reason in failureReason). Every
    // integer and floating-point sample type is read by its type. The DEM does not match
    // either (0.3, why in failureReason) when it declares another coordinate system, when an
    // edge falls short of the extent, or when points lie over cells without data (not a number,
    // the declared no-data value, or outside -100..10000): those are counted over the whole
    // file and nothing is left written.
    float LasheighNormalization(std::string dem, std::string las, std::string out,
                                CProcessBase* progress);

    // Merges the files, in order, into out under the first non-empty file's format, scale and
    // offset. k (1-based) when file k cannot be read, 0.1 when out cannot be written,
    // 0.4 when cancelled, 0.9 when done.
    float LasMerge(std::vector<std::string>& files, std::string out, CProcessBase* progress);
    // Cuts the file into tiles outPrefix_<cell>.las over its header extent; the paths of the
    // tiles created are appended to outFiles. False when the input cannot be read, the tile
    // grid is refused, a write fails or the run is cancelled.
    bool LasTile(std::string in, std::string outPrefix, double tileWidth, double tileHeight,
                 CProcessBase* progress, std::vector<std::string>& outFiles);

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
    // Returns 0 DEM not loaded, 1 DSM not loaded (also when not north-up, named in
    // failureReason), 2 grids or declared coordinate systems
    // differ, 3 output not created (also when no cell has data in both rasters: the file is
    // removed), 4 cancelled, 5 done. failureReason says what differs for 2, and for 3 when no
    // cell has a height.
    int MakeCHM(std::string dem, std::vector<std::string>& dsms, std::string out, CProcessBase* progress);

    // Writes data (cols x rows samples of type, row by row from the top) as a one-band raster
    // with its top-left corner at the origin; false when it cannot be created or written.
    bool WriteTif(double originX, double originY, std::string path, GDALDataType type, double pixelWidth,
                  double pixelHeight, int cols, int rows, std::string driver, void* data);
};
