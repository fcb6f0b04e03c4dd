// The rasters of point attributes computed by brute force, cell by cell, for comparison with
// the LAS to raster tool: a cell holds its left and bottom edges, so points on the extent's
// right or top edge lie in no cell.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PointRecords.h"

namespace point_raster {

struct Extent {
    double minX, maxX, minY, maxY;
};

struct Expected {
    int64_t cols = 0, rows = 0;
    std::vector<double> value; // row-major; meaningful where count > 0
    std::vector<uint64_t> count;
};

// code: 0 mean intensity, 1 sum of return numbers (saturated at 65535), 2 mean return number
// (both means by integer division), 3 highest z, 4 largest absolute scan angle.
inline Expected Compute(const std::vector<OmbrioIO::PointCloud>& points, const Extent& e, double cellX, double cellY,
                        int code)
{
    Expected x;
    x.cols = int64_t(std::ceil((e.maxX - e.minX) / cellX));
    x.rows = int64_t(std::ceil((e.maxY - e.minY) / cellY));
    const size_t n = size_t(x.cols * x.rows);
    std::vector<uint64_t> sum(n, 0);
    std::vector<double> high(n, -1e300);
    x.count.assign(n, 0);
    for (const OmbrioIO::PointCloud& p : points) {
        double c = std::floor((p.x - e.minX) / cellX);
        double r = std::ceil((e.maxY - p.y) / cellY) - 1;
        // The extent's right and top edges belong to the last column and the top row.
        if (c == double(x.cols) && p.x <= e.maxX) c = double(x.cols - 1);
        if (r == -1 && p.y <= e.maxY) r = 0;
        if (c < 0 || r < 0 || c >= double(x.cols) || r >= double(x.rows)) continue;
        const size_t k = size_t(int64_t(r) * x.cols + int64_t(c));
        ++x.count[k];
        switch (code) {
        case 0: sum[k] += p.intensity; break;
        case 1:
        case 2: sum[k] += p.returnNumber; break;
        case 3: high[k] = std::max(high[k], p.z); break;
        default: high[k] = std::max(high[k], double(std::abs(int(p.scanAngleRank)))); break;
        }
    }
    x.value.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        if (!x.count[k]) continue;
        switch (code) {
        case 0:
        case 2: x.value[k] = double(sum[k] / x.count[k]); break;
        case 1: x.value[k] = double(std::min<uint64_t>(sum[k], 65535)); break;
        default: x.value[k] = high[k]; break;
        }
    }
    return x;
}

} // namespace point_raster
