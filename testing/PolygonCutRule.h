// The polygon cut's keep rule, written from its description, for tests that check a clip
// against every point: strictly inside the vertices' bounding box, and an odd count of the
// leftward ray's crossings over the outer ring and its holes.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace ombrio_test {

using Ring = std::vector<std::pair<double, double>>;

// Each ring implicitly closed; the first is the outer ring, the others its holes.
inline bool PolygonCutKeeps(const std::vector<Ring>& rings, double px, double py)
{
    if (rings.empty() || rings.front().empty()) return false;
    const Ring& poly = rings.front();
    double minX = poly[0].first, maxX = minX, minY = poly[0].second, maxY = minY;
    for (const auto& v : poly) {
        minX = std::min(minX, v.first), maxX = std::max(maxX, v.first);
        minY = std::min(minY, v.second), maxY = std::max(maxY, v.second);
    }
    if (!(minX < px && px < maxX && minY < py && py < maxY)) return false;
    int count = 0;
    for (const Ring& ring : rings) {
        const size_t n = ring.size();
        for (size_t k = 0; k < n; ++k) {
            const auto &s = ring[k], &e = ring[(k + 1) % n];
            // An edge counts when exactly one end lies above the ray: a vertex at its height
            // counts once where the ring passes through it; horizontal edges never count.
            if ((s.second > py) == (e.second > py)) continue;
            const double xi = s.first + (s.first - e.first) / (s.second - e.second) * (py - s.second);
            count += xi < px;
        }
    }
    return count % 2 == 1;
}

inline bool PolygonCutKeeps(const Ring& poly, double px, double py)
{
    return PolygonCutKeeps(std::vector<Ring>{poly}, px, py);
}

} // namespace ombrio_test
