// Selections by attribute and the clip by polygon.
#include "PointOps.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using OmbrioIO::PointCloud;
using Polygon = std::vector<std::vector<double>>;

namespace {

// Appends the positions of the points that pass `keep`, one step per point.
template <class Keep>
bool Select(std::vector<PointCloud>& pts, std::vector<int>& ids, CProcessBase* progress, Keep keep)
{
    const int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
        if (keep(pts[i])) ids.push_back(i);
        if (!progress->StepIt()) return false;
    }
    return true;
}

template <class Value>
bool InRange(bool inclusive, double lo, double hi, Value v)
{
    const double d = static_cast<double>(v);
    return inclusive ? (lo <= d && d <= hi) : (lo < d && d < hi);
}

// A polygon edge prepared for the crossing count; the terms are those of the ray test, so
// the prepared and the plain count agree to the bit.
struct Edge {
    double ax, ay, by;
    double minY, maxY;
    double slope; // (A.x - B.x) / (A.y - B.y); unused for horizontal edges
    bool horizontal;
};

Edge MakeEdge(const std::vector<double>& a, const std::vector<double>& b)
{
    Edge e;
    e.ax = a[0];
    e.ay = a[1];
    e.by = b[1];
    e.minY = std::min(a[1], b[1]);
    e.maxY = std::max(a[1], b[1]);
    e.horizontal = a[1] == b[1];
    e.slope = e.horizontal ? 0 : (a[0] - b[0]) / (a[1] - b[1]);
    return e;
}

// The ray test of one edge for the point (px, py): the leftward ray crosses the edge when
// one end lies above py and the other at or below it, left of px. An end vertex at the
// ray's height thus counts with exactly one of its two edges where the ring passes through
// it and with none or both where it turns back; horizontal edges never count.
inline void CountEdge(const Edge& e, double px, double py, int& crossings)
{
    if (e.horizontal || (e.ay > py) == (e.by > py)) return;
    if (e.ax + e.slope * (py - e.ay) < px) ++crossings;
}

bool ValidPolygon(const std::vector<std::vector<double>>& polygon)
{
    if (polygon.size() < 3) return false;
    for (const std::vector<double>& v : polygon)
        if (v.size() < 2) return false;
    return true;
}

// Edges sorted into horizontal bands of the polygon's y extent, so that a point meets only
// the edges its band overlaps; every edge whose y extent holds the point's y is in its band.
class BandedPolygon {
public:
    // The edges of every ring; each ring is implicitly closed.
    explicit BandedPolygon(const std::vector<const Polygon*>& rings)
    {
        for (const Polygon* ring : rings)
            for (size_t i = 0; i < ring->size(); ++i) edges_.push_back(MakeEdge((*ring)[i], (*ring)[(i + 1) % ring->size()]));
        const size_t n = edges_.size();
        // A vertex y that is not a number lets no edge count; the others set the extent.
        lo_ = INFINITY;
        hi_ = -INFINITY;
        for (const Edge& e : edges_) {
            if (e.minY < lo_) lo_ = e.minY;
            if (e.maxY > hi_) hi_ = e.maxY;
        }
        // As many bands as edges, fewer when long edges would fill too many bands.
        bands_ = static_cast<int>(std::min<size_t>(n, 4096));
        std::vector<std::pair<int, int>> ranges(n);
        for (;;) {
            const double span = hi_ - lo_;
            scale_ = span > 0 ? bands_ / span : 0; // also 0 for no extent
            if (!std::isfinite(scale_)) scale_ = 0;
            size_t entries = 0;
            for (size_t i = 0; i < n; ++i) {
                ranges[i] = {Band(edges_[i].minY), Band(edges_[i].maxY)};
                entries += size_t(ranges[i].second - ranges[i].first + 1);
            }
            if (bands_ == 1 || entries <= 32 * n + 4096) break;
            bands_ /= 2;
        }
        start_.assign(size_t(bands_) + 1, 0);
        for (size_t i = 0; i < n; ++i)
            for (int b = ranges[i].first; b <= ranges[i].second; ++b) ++start_[size_t(b) + 1];
        for (int b = 0; b < bands_; ++b) start_[size_t(b) + 1] += start_[size_t(b)];
        members_.resize(start_.back());
        std::vector<size_t> fill(start_.begin(), start_.end() - 1);
        for (size_t i = 0; i < n; ++i)
            for (int b = ranges[i].first; b <= ranges[i].second; ++b) members_[fill[size_t(b)]++] = int(i);
    }

    void Count(double px, double py, int& crossings) const
    {
        if (!(py >= lo_ && py <= hi_)) return;
        const int b = Band(py);
        for (size_t k = start_[size_t(b)]; k < start_[size_t(b) + 1]; ++k)
            CountEdge(edges_[size_t(members_[k])], px, py, crossings);
    }

private:
    // The band of a y inside [lo_, hi_]. It never decreases as y grows, so a y within an
    // edge's extent falls in a band between those of the extent's ends.
    int Band(double y) const
    {
        const double f = (y - lo_) * scale_;
        return f > 0 ? static_cast<int>(std::min<double>(f, bands_ - 1)) : 0;
    }

    std::vector<Edge> edges_;
    std::vector<size_t> start_;
    std::vector<int> members_;
    double lo_ = 0, hi_ = 0, scale_ = 0;
    int bands_ = 1;
};

} // namespace

bool C_PointOps::GetReturnPoint(int value, std::vector<PointCloud>& pts, std::vector<int>& ids, int mode,
                                CProcessBase* progress)
{
    switch (mode) {
    case 0: return Select(pts, ids, progress, [value](const PointCloud& p) { return p.returnNumber == value; });
    case 1:
        return Select(pts, ids, progress,
                      [](const PointCloud& p) { return p.returnNumber == p.numberOfReturns; });
    case 2: return Select(pts, ids, progress, [value](const PointCloud& p) { return p.returnNumber > value; });
    default: return true;
    }
}

bool C_PointOps::GetClassPoint(std::vector<unsigned char>& classes, std::vector<PointCloud>& pts,
                               std::vector<int>& ids, CProcessBase* progress)
{
    const int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
        for (unsigned char c : classes)
            if (pts[i].classification == c) ids.push_back(i);
        if (!progress->StepIt()) return false;
    }
    return true;
}

bool C_PointOps::GetheightPoint(bool inclusive, double lo, double hi, std::vector<PointCloud>& pts,
                                std::vector<int>& ids, CProcessBase* progress)
{
    return Select(pts, ids, progress, [=](const PointCloud& p) { return InRange(inclusive, lo, hi, p.z); });
}

bool C_PointOps::GetIntensityPoint(bool inclusive, double lo, double hi, std::vector<PointCloud>& pts,
                                   std::vector<int>& ids, CProcessBase* progress)
{
    return Select(pts, ids, progress,
                  [=](const PointCloud& p) { return InRange(inclusive, lo, hi, p.intensity); });
}

namespace {

// A shape of the cut: its rings' edges together, so that a point in a hole crosses an even
// number of them, and the strict bounding box of its outer ring.
struct CutShape {
    explicit CutShape(const std::vector<const Polygon*>& rings) : edges(rings)
    {
        const Polygon& outer = *rings.front();
        minX = maxX = outer[0][0];
        minY = maxY = outer[0][1];
        for (const std::vector<double>& v : outer) {
            minX = std::min(minX, v[0]);
            maxX = std::max(maxX, v[0]);
            minY = std::min(minY, v[1]);
            maxY = std::max(maxY, v[1]);
        }
    }
    bool Holds(double x, double y) const
    {
        if (!(minX < x && x < maxX && minY < y && y < maxY)) return false;
        int crossings = 0;
        edges.Count(x, y, crossings);
        return crossings % 2 == 1;
    }
    BandedPolygon edges;
    double minX, maxX, minY, maxY;
};

} // namespace

bool C_PointOps::PolygonCut(std::vector<PointCloud>& pts, std::vector<std::vector<double>>& polygon,
                            std::vector<PointCloud>& out, CProcessBase* progress)
{
    // A vertex without both coordinates cannot be used either.
    if (!ValidPolygon(polygon)) {
        polygon.clear();
        std::cout << "请输入一个多边形！" << std::endl;
        return false;
    }
    const CutShape shape({&polygon});
    for (const PointCloud& p : pts) {
        if (shape.Holds(p.x, p.y)) out.push_back(p);
        if (!progress->StepIt()) return false;
    }
    return true;
}

bool C_PointOps::ShapesCut(std::vector<PointCloud>& pts, const std::vector<std::vector<Polygon>>& shapes,
                           std::vector<PointCloud>& out, CProcessBase* progress)
{
    std::vector<CutShape> cut;
    cut.reserve(shapes.size());
    for (const std::vector<Polygon>& rings : shapes) {
        std::vector<const Polygon*> valid;
        for (const Polygon& ring : rings)
            if (ValidPolygon(ring)) valid.push_back(&ring);
        if (rings.empty() || !ValidPolygon(rings.front())) {
            std::cout << "请输入一个多边形！" << std::endl;
            return false;
        }
        cut.emplace_back(valid);
    }
    for (const PointCloud& p : pts) {
        for (const CutShape& shape : cut)
            if (shape.Holds(p.x, p.y)) {
                out.push_back(p);
                break;
            }
        for (size_t k = 0; k < cut.size(); ++k)
            if (!progress->StepIt()) return false;
    }
    return true;
}

void C_PointOps::GetNodeNum(std::vector<PointCloud>& pts, int index, int& crossings, int&,
                            std::vector<std::vector<double>>& polygon)
{
    if (index < 0 || size_t(index) >= pts.size()) return;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double>& a = polygon[i];
        const std::vector<double>& b = polygon[(i + 1) % n];
        if (a.size() < 2 || b.size() < 2) continue;
        CountEdge(MakeEdge(a, b), pts[size_t(index)].x, pts[size_t(index)].y, crossings);
    }
}
