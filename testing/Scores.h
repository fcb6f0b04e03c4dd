// Test helper: ground-filter scores of a filtered cloud against a reference ground class.
#pragma once

#include <algorithm>
#include <vector>

#include "FILTER.h"
#include "PointRecords.h"

namespace groundfilter_test {

// a: reference ground, filter ground; b: reference ground, filter object;
// c: reference object, filter ground; d: reference object, filter object.
struct Scores {
    long long a = 0, b = 0, c = 0, d = 0;
    double TypeI() const { return a + b ? 100.0 * b / (a + b) : 0; }
    double TypeII() const { return c + d ? 100.0 * c / (c + d) : 0; }
    double Total() const { return 100.0 * (b + c) / std::max(1LL, a + b + c + d); }
    double Kappa() const
    {
        const double n = static_cast<double>(a + b + c + d);
        if (n == 0) return 0;
        const double observed = (a + d) / n;
        const double expected = (double(a + b) * (a + c) + double(c + d) * (b + d)) / (n * n);
        return expected < 1 ? (observed - expected) / (1 - expected) : 0;
    }
};

// Compares point by point (the filter keeps the order); class 2 is ground.
inline Scores Score(const std::vector<OmbrioIO::PointCloud>& reference, const std::vector<OmbrioIO::PointCloud>& filtered)
{
    Scores s;
    for (size_t i = 0; i < reference.size() && i < filtered.size(); ++i) {
        const bool refGround = reference[i].classification == 2;
        const bool gotGround = filtered[i].classification == 2;
        if (refGround)
            (gotGround ? s.a : s.b)++;
        else
            (gotGround ? s.c : s.d)++;
    }
    return s;
}

// Filters a copy of `reference` with every class set to 1, as the whole-file mode does: the box is
// the points' extent grown by 10 m. Gives the filter's result code; `filtered` holds the points.
inline int FilterWholeCopy(FILTER f, const std::vector<OmbrioIO::PointCloud>& reference,
                           std::vector<OmbrioIO::PointCloud>& filtered)
{
    filtered = reference;
    if (filtered.empty()) return 4;
    double minX = filtered[0].x, maxX = minX, minY = filtered[0].y, maxY = minY;
    for (OmbrioIO::PointCloud& p : filtered) {
        p.classification = 1;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    std::vector<double> counters{1, 1, 1, 1};
    double fraction = 0;
    return f.LasFilter(filtered, maxX + 10, minX - 10, maxY + 10, minY - 10, nullptr, counters, fraction);
}

} // namespace groundfilter_test
