// The polygon cut's keep rule, written from its description, for tests that check a clip
// against every point: strictly inside the vertices' bounding box, and an odd count of the
// leftward ray's crossings, with the cut's own rules for horizontal edges and vertices.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace ombrio_test {

using Ring = std::vector<std::pair<double, double>>;

inline bool PolygonCutKeeps(const Ring& poly, double px, double py)
{
    if (poly.empty()) return false;
    double minX = poly[0].first, maxX = minX, minY = poly[0].second, maxY = minY;
    for (const auto& v : poly) {
        minX = std::min(minX, v.first), maxX = std::max(maxX, v.first);
        minY = std::min(minY, v.second), maxY = std::max(maxY, v.second);
    }
    if (!(minX < px && px < maxX && minY < py && py < maxY)) return false;
    const size_t n = poly.size();
    int count = 0;
    for (size_t k = 0; k < n; ++k) {
        const auto &s = poly[k], &e = poly[(k + 1) % n], &w = poly[(k + 2) % n];
        // A horizontal edge counts at its own height, wherever it lies in x.
        if (s.second == e.second) {
            count += s.second == py;
            continue;
        }
        const double lo = std::min(s.first, e.first), hi = std::max(s.first, e.first);
        if (!(lo < px)) continue;
        const double xi = s.first + (s.first - e.first) / (s.second - e.second) * (py - s.second);
        if (!(xi >= lo && xi <= hi && xi < px)) continue;
        if ((py > s.second && py < e.second) || (py < s.second && py > e.second))
            ++count;
        else if (e.second == py && !((s.second > py && w.second > py) || (s.second < py && w.second < py)))
            ++count;
    }
    return count % 2 == 1;
}

} // namespace ombrio_test
