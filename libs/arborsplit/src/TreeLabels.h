// The two steps of one tile: labelling points by region growing, and measuring a labelled tree.
#pragma once

#include "PointRecords.h"

#include <vector>

class CProcessBase;

namespace arborsplit {

struct LabelledPoint {
    double x;
    double y;
    double z;
    int label; // tree number within the tile, from 0 in the order trees are started; -1 none
};

// Box of a tile's read, in map units.
struct Box {
    double minX;
    double maxX;
    double minY;
    double maxY;
};

// Labels the points from the highest down: each point joins the tree of its nearest strictly
// higher neighbour closer than `threshold` in 2-D, or starts a new tree. `points` is released.
// False when the threshold is below 1, the grid cannot be built or the run is cancelled
// (after the message). One progress step per point; `progress` may be null.
bool LabelPoints(std::vector<OmbrioIO::XYZ>& points, double threshold, const Box& box,
                 CProcessBase* progress, std::vector<LabelledPoint>& labelled);

struct CrownMeasure {
    float area = 0;      // 2-D convex hull of the tree's points
    double diameter = 0; // of the circle of that area
    double volume = 0;   // 3-D convex hull of the points from 2 m up to the top
};

// Measures the tree points[begin, end), whose first point is its top. The hulls are computed on
// floats relative to the top, so crowns at map coordinates keep their precision. The volume is
// only computed when the area reaches `minArea` (the tree is not written otherwise).
CrownMeasure MeasureCrown(const std::vector<LabelledPoint>& points, size_t begin, size_t end,
                          double minArea);

} // namespace arborsplit
