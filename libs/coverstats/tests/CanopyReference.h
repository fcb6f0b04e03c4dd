// The canopy values of one cell computed the plain way, from the cell's point ids.
#pragma once

#include "PointRecords.h"

#include <cmath>
#include <vector>

namespace canopy_test {

// The zeros are results too: a value keeps its 0 when the computation returns before reaching it.
struct CanopyCell {
    float cover = 0;
    float gap = 0;
    float lai = 0;
};

// Adds up the angles in the order of the ids, rounding to single precision after each point as the
// class does, so tests may compare with EXPECT_EQ if the ids ascend.
inline CanopyCell CanopyOfCell(const std::vector<OmbrioIO::PointCloud>& pts,
                               const std::vector<int>& ids, float threshold, float G)
{
    CanopyCell c;
    if (ids.size() < 10) return c;
    float F = 0, A = 0, B = 0, S = 0;
    for (int id : ids) {
        const OmbrioIO::PointCloud& p = pts[size_t(id)];
        if (p.returnNumber == 1) {
            F += 1;
            if (p.z > threshold) A += 1;
            S += std::fabs(double(p.scanAngleRank)) * 3.14159 / 180;
        }
        if (p.z < threshold) B += 1;
    }
    const float n = float(ids.size());
    c.gap = B / n;
    if (F == 0 || A == 0) return c;
    c.cover = A / F;
    // The gap check keeps the logarithm finite.
    if (c.cover < 0.001 || c.gap == 0) return c;
    c.lai = -std::cos(S / n) * std::log(c.gap) / G;
    return c;
}

} // namespace canopy_test
