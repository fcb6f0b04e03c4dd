// The box read of the per-cell surface runs.
#pragma once

#include <string>
#include <vector>

#include "LASIO.h"
#include "PointRecords.h"

namespace cell_box {

// Empties `out` and reads the file's points in the box. False only when the read fails for a
// box that overlaps the header's extent with an area: a box that merely touches the extent
// has nothing to read.
inline bool Read(const std::string& lasPath, const OmbrioIO::PointHeader& h, double left, double right,
                 double bottom, double top, std::vector<OmbrioIO::PointCloud>& out)
{
    out.clear();
    if (OmbrioIO::ReadData(lasPath, left, right, bottom, top, out)) return true;
    out.clear();
    const bool overlaps = left < h.maxX && right > h.minX && bottom < h.maxY && top > h.minY;
    return !overlaps;
}

} // namespace cell_box
