// Canopy cover, gap fraction and effective leaf area index of a plot or of a grid of cells.
// Heights are compared with z directly, so the points must carry heights above ground.
#pragma once

#include "PointRecords.h"

#include <vector>

class Canopy_Metrics {
public:
    float heightThreshold = 2.0f; // separates canopy (above) from gap (below)
    float G = 0.5f;               // leaf projection coefficient of the Beer-Lambert relation
    // Results of Canpoy_estimation.
    float plotCover = 0;
    float plotGapFraction = 0;
    float plotLAI = 0;
    // Results of canopy_for_regression: cols x rows values each, row-major, row 0 along the
    // box's maximum Y and column 0 along its minimum X. Owned by the object; read in place.
    float* coverGrid = nullptr;
    float* gapGrid = nullptr;
    float* laiGrid = nullptr;

    Canopy_Metrics() = default;
    ~Canopy_Metrics();
    // The object owns its grids.
    Canopy_Metrics(const Canopy_Metrics&) = delete;
    Canopy_Metrics& operator=(const Canopy_Metrics&) = delete;

    // Divides the box into cells of cellWidth x cellHeight (a whole number of cells when the
    // box exceeds one by less than 0.00001 of a cell across or 0.0001 down, otherwise
    // rounded up) and fills the three grids, replacing those of an earlier call. A cell
    // holds the points of the index square of its centre, squares laid from minX and minY;
    // with fewer than 10 points it keeps 0 in all three grids. False, with the grids null,
    // for a cell size that is not positive, a box that is not finite or inverted, or more
    // than 100 million cells.
    bool canopy_for_regression(std::vector<OmbrioIO::PointCloud>& pts, double minX, double maxX,
                               double minY, double maxY, double cellWidth, double cellHeight);
    // Plot values over all the points. Without any first return: cover 0, gap fraction 1,
    // LAI 0.
    bool Canpoy_estimation(std::vector<OmbrioIO::PointCloud>& pts);
    // Kept for callers; does nothing.
    bool canopy_for_estimation(std::vector<OmbrioIO::PointCloud>& pts, double, double, double,
                               double, double, double);

private:
    void ReleaseGrids();
};
