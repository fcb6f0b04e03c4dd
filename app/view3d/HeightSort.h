// The order in which the view draws a point layer: by height, lowest first.
#pragma once

#include "PointRecords.h"

#include <vector>

// Sorts points by z, ascending and stable. `scaleZ` is the file's z scale and the header's
// lowest and highest z bound the heights, which lets most files take a counting sort.
void SortByHeight(std::vector<OmbrioIO::PointCloud>& points, double scaleZ, double headerLow, double headerHigh);
