// What the extraction tests compare outputs with: the records a brute-force filter keeps.
#pragma once

#include <functional>
#include <vector>

#include "PointRecords.h"

namespace ombrio_test {

// The fields a written record carries back, compared exactly.
inline bool SameRecord(const OmbrioIO::PointCloud& a, const OmbrioIO::PointCloud& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime && a.intensity == b.intensity &&
           a.classification == b.classification && a.returnNumber == b.returnNumber &&
           a.numberOfReturns == b.numberOfReturns;
}

// The points `keep` passes, in order.
inline std::vector<OmbrioIO::PointCloud> Where(const std::vector<OmbrioIO::PointCloud>& pts,
                                               const std::function<bool(const OmbrioIO::PointCloud&)>& keep)
{
    std::vector<OmbrioIO::PointCloud> out;
    for (const OmbrioIO::PointCloud& p : pts)
        if (keep(p)) out.push_back(p);
    return out;
}

} // namespace ombrio_test
