// Selections by attribute and the clip by polygon.
#include "PointOps.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using OmbrioIO::PointCloud;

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
    double ax, ay, by, ny;
    double minX, maxX, minY, maxY;
    double slope; // (A.x - B.x) / (A.y - B.y); unused for horizontal edges
    bool horizontal;
};

Edge MakeEdge(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& n)
{
    Edge e;
    e.ax = a[0];
    e.ay = a[1];
    e.by = b[1];
    e.ny = n[1];
    e.minX = std::min(a[0], b[0]);
    e.maxX = std::max(a[0], b[0]);
    e.minY = std::min(a[1], b[1]);
    e.maxY = std::max(a[1], b[1]);
    e.horizontal = a[1] == b[1];
    e.slope = e.horizontal ? 0 : (a[0] - b[0]) / (a[1] - b[1]);
    return e;
}

// The ray test of one edge for the point (px, py).
inline void CountEdge(const Edge& e, double px, double py, int& crossings, int& touches)
{
    if (e.horizontal) {
        if (py == e.ay) ++crossings;
        return;
    }
    // Outside the edge's y extent no rule below can count.
    if (!(py >= e.minY && py <= e.maxY)) return;
    if (!(px > e.minX)) return;
    const double X = e.ax + e.slope * (py - e.ay);
    if (!(e.minX <= X && X <= e.maxX && X < px)) return;
    if (e.minY < py && py < e.maxY) {
        ++crossings;
    } else if (py == e.by) {
        // Through the edge's end vertex: a vertex where the ring turns back is touched, one
        // it passes through is crossed. The start vertex counts with the edge ending there.
        if ((py > e.ay && py > e.ny) || (py < e.ay && py < e.ny)) ++touches;
        else ++crossings;
    }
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
    explicit BandedPolygon(const std::vector<std::vector<double>>& polygon)
    {
        const size_t n = polygon.size();
        edges_.reserve(n);
        for (size_t i = 0; i < n; ++i)
            edges_.push_back(MakeEdge(polygon[i], polygon[(i + 1) % n], polygon[(i + 2) % n]));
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

    void Count(double px, double py, int& crossings, int& touches) const
    {
        if (!(py >= lo_ && py <= hi_)) return;
        const int b = Band(py);
        for (size_t k = start_[size_t(b)]; k < start_[size_t(b) + 1]; ++k)
            CountEdge(edges_[size_t(members_[k])], px, py, crossings, touches);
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

bool C_PointOps::PolygonCut(std::vector<PointCloud>& pts, std::vector<std::vector<double>>& polygon,
                            std::vector<PointCloud>& out, CProcessBase* progress)
{
    // A vertex without both coordinates cannot be used either.
    if (!ValidPolygon(polygon)) {
        polygon.clear();
        std::cout << "请输入一个多边形！" << std::endl;
        return false;
    }
    double minX = polygon[0][0], maxX = minX, minY = polygon[0][1], maxY = minY;
    for (const std::vector<double>& v : polygon) {
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    const BandedPolygon ring(polygon);
    for (const PointCloud& p : pts) {
        if (minX < p.x && p.x < maxX && minY < p.y && p.y < maxY) {
            int crossings = 2, touches = 2;
            ring.Count(p.x, p.y, crossings, touches);
            if (crossings % 2 == 1) out.push_back(p);
        }
        if (!progress->StepIt()) return false;
    }
    return true;
}

void C_PointOps::GetNodeNum(std::vector<PointCloud>& pts, int index, int& crossings, int& touches,
                            std::vector<std::vector<double>>& polygon)
{
    if (index < 0 || size_t(index) >= pts.size()) return;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double>& a = polygon[i];
        const std::vector<double>& b = polygon[(i + 1) % n];
        const std::vector<double>& next = polygon[(i + 2) % n];
        if (a.size() < 2 || b.size() < 2 || next.size() < 2) continue;
        CountEdge(MakeEdge(a, b, next), pts[size_t(index)].x, pts[size_t(index)].y, crossings, touches);
    }
}
