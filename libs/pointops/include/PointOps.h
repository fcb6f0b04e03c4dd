#pragma once
// Point-cloud operations: selection, clipping, outliers, normalisation, merge and tile,
// boundary tracing, rasterising and the canopy height model.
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
    // Adds the crossings of a leftward ray from point pts[index], and the vertex touches, to
    // the two counters (not reset).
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
};
