// Outline of a point cloud: a turning-angle walk from point to point around the outside,
// over a 2-D k-d tree, with a proper-crossing test against the ring built so far.
#include "PointOps.h"

#include "BoundaryTrace.h"
#include "Orient2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr double kPi = 3.1415926;
constexpr int kMaxSteps = 1000;
constexpr double kRadiusGrowth = 2.0;
const char* const kFailed = "Discrete point spacing is too large, failed to build boundary!";

using pointops::TraceRecord;

// A 2-D k-d tree built by insertion in input order: the root splits on x, the levels below
// alternate; a point goes to the first child when the node's coordinate is greater. Nodes
// live in one table and are walked without recursion, since an ordered input makes the tree
// as deep as the input is long.
class KdTree2 {
public:
    explicit KdTree2(const std::vector<TraceRecord>& records)
    {
        nodes_.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i) Insert(records[i], int(i));
    }

    // Records within r of (x, y), in the reverse of the order the search visits them.
    void Range(double x, double y, double r, std::vector<int>& out) const
    {
        out.clear();
        if (nodes_.empty()) return;
        const double q[2] = {x, y};
        const double r2 = r * r;
        stack_.clear();
        stack_.push_back(0);
        while (!stack_.empty()) {
            const Node& n = nodes_[size_t(stack_.back())];
            stack_.pop_back();
            const double dx = n.pos[0] - x, dy = n.pos[1] - y;
            if (dx * dx + dy * dy <= r2) out.push_back(n.record);
            const double d = q[n.dir] - n.pos[n.dir];
            const int nearChild = d <= 0 ? n.child[0] : n.child[1];
            const int farChild = d <= 0 ? n.child[1] : n.child[0];
            // The near side is searched first, so it goes on the stack last.
            if (farChild >= 0 && std::fabs(d) < r) stack_.push_back(farChild);
            if (nearChild >= 0) stack_.push_back(nearChild);
        }
        std::reverse(out.begin(), out.end());
    }

private:
    struct Node {
        double pos[2];
        int dir;
        int record;
        int child[2];
    };

    void Insert(const TraceRecord& r, int record)
    {
        const double p[2] = {r.x, r.y};
        const int index = int(nodes_.size());
        if (nodes_.empty()) {
            nodes_.push_back(Node{{r.x, r.y}, 0, record, {-1, -1}});
            return;
        }
        int at = 0;
        for (;;) {
            Node& n = nodes_[size_t(at)];
            const int side = n.pos[n.dir] > p[n.dir] ? 0 : 1;
            if (n.child[side] < 0) {
                n.child[side] = index;
                const int dir = (n.dir + 1) % 2;
                nodes_.push_back(Node{{r.x, r.y}, dir, record, {-1, -1}});
                return;
            }
            at = n.child[side];
        }
    }

    std::vector<Node> nodes_;
    mutable std::vector<int> stack_;
};

// Degrees clockwise from +y of the direction from (vx, vy) to (x, y); 360 for the same place.
double Azimuth(double vx, double vy, double x, double y)
{
    const double dx = x - vx, dy = y - vy;
    if (std::fabs(dx) < kEps) {
        if (std::fabs(dy) < kEps) return 360;
        return dy > 0 ? 0 : 180;
    }
    const double a = std::atan(std::fabs(dy / dx)) / kPi * 180;
    if (dx > 0) return dy > 0 ? 90 - a : 90 + a;
    return dy > 0 ? 270 + a : 270 - a;
}

struct PositionHash {
    size_t operator()(const std::pair<double, double>& p) const
    {
        const size_t a = std::hash<double>()(p.first), b = std::hash<double>()(p.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

class Walker {
public:
    explicit Walker(const std::vector<TraceRecord>& records) : records_(records), tree_(records)
    {
        double minX = records[0].x, maxX = minX, minY = records[0].y, maxY = minY;
        for (const TraceRecord& r : records) {
            minX = std::min(minX, r.x), maxX = std::max(maxX, r.x);
            minY = std::min(minY, r.y), maxY = std::max(maxY, r.y);
        }
        diagonal_ = std::hypot(maxX - minX, maxY - minY);
        start_ = 0;
        for (size_t i = 1; i < records.size(); ++i) {
            const TraceRecord& c = records[size_t(start_)];
            const TraceRecord& r = records[i];
            if (c.x - r.x >= kEps || (std::fabs(r.x - c.x) < kEps && r.y < c.y)) start_ = int(i);
        }
    }

    double Diagonal() const { return diagonal_; }

    // One walk with the given largest edge; true when the ring closed.
    bool Walk(double maxEdge, std::vector<int>& ring)
    {
        ring.clear();
        taken_.clear();
        const TraceRecord& s = records_[size_t(start_)];
        double r = 0;
        if (!Query(s, maxEdge, r)) return false;
        int first = -1;
        double best = 361;
        for (int k : candidates_) {
            const TraceRecord& c = records_[size_t(k)];
            if (c.id == s.id || SamePlace(c, s)) continue;
            const double a = Azimuth(s.x, s.y, c.x, c.y);
            if (a < best) best = a, first = k;
        }
        if (first < 0) return false;
        Append(ring, start_);
        Append(ring, first);

        for (int step = 2;; ++step) {
            const TraceRecord& l = records_[size_t(ring.back())];
            const TraceRecord& p = records_[size_t(ring[ring.size() - 2])];
            if (!Query(l, maxEdge, r)) return false;
            int choice = -1;
            best = 361;
            for (int k : candidates_) {
                const TraceRecord& c = records_[size_t(k)];
                // The start may be taken again, which closes the ring; any other place on the
                // ring, duplicated positions included, may not.
                if (c.id != s.id && taken_.count({c.x, c.y})) continue;
                const double angle = TurningAngle(p, l, c);
                if (!(angle < best)) continue;
                if (ring.size() > 2 && CrossesRing(ring, l, c)) continue;
                best = angle;
                choice = k;
            }
            if (choice < 0) return false;
            const bool closed = records_[size_t(choice)].id == s.id;
            if (!closed) Append(ring, choice);
            if (step > kMaxSteps) return false;
            if (closed) return true;
        }
    }

private:
    static bool SamePlace(const TraceRecord& a, const TraceRecord& b) { return a.x == b.x && a.y == b.y; }

    void Append(std::vector<int>& ring, int k)
    {
        ring.push_back(k);
        taken_.insert({records_[size_t(k)].x, records_[size_t(k)].y});
    }

    // Candidates around v; the radius grows for this query alone until three are in reach
    // (v included), and gives up once it has passed the whole extent.
    bool Query(const TraceRecord& v, double radius, double& used)
    {
        used = radius;
        for (;;) {
            tree_.Range(v.x, v.y, used, candidates_);
            if (candidates_.empty()) return false;
            if (candidates_.size() >= 3) return true;
            if (!(used <= diagonal_)) return false;
            used += kRadiusGrowth;
        }
    }

    // Angle at l from the direction back to p, turning towards k: small for a sharp left
    // turn, 360 for a step straight back.
    static double TurningAngle(const TraceRecord& p, const TraceRecord& l, const TraceRecord& k)
    {
        const double kl2 = (k.x - l.x) * (k.x - l.x) + (k.y - l.y) * (k.y - l.y);
        const double lp2 = (l.x - p.x) * (l.x - p.x) + (l.y - p.y) * (l.y - p.y);
        const double kp2 = (k.x - p.x) * (k.x - p.x) + (k.y - p.y) * (k.y - p.y);
        double c = (kl2 + lp2 - kp2) / (2 * std::sqrt(kl2) * std::sqrt(lp2));
        c = std::max(-1.0, std::min(1.0, c)); // rounding may step just outside acos's domain
        const double t = std::acos(c) / kPi * 180;
        const double cross = (l.x - p.x) * (k.y - p.y) - (l.y - p.y) * (k.x - p.x);
        return cross > 0 ? t : 360 - t;
    }

    // True when the edge l-k properly crosses an edge of the ring: the ends of each lie
    // strictly on opposite sides of the other. Touching and collinear overlaps are allowed.
    bool CrossesRing(const std::vector<int>& ring, const TraceRecord& l, const TraceRecord& k) const
    {
        const double lo[2] = {std::min(l.x, k.x), std::min(l.y, k.y)};
        const double hi[2] = {std::max(l.x, k.x), std::max(l.y, k.y)};
        for (size_t j = 0; j + 1 < ring.size(); ++j) {
            const TraceRecord& a = records_[size_t(ring[j])];
            const TraceRecord& b = records_[size_t(ring[j + 1])];
            if (std::max(a.x, b.x) < lo[0] || std::min(a.x, b.x) > hi[0] || std::max(a.y, b.y) < lo[1] ||
                std::min(a.y, b.y) > hi[1])
                continue;
            const int sl = pointops::Orient2dSign(a.x, a.y, b.x, b.y, l.x, l.y);
            const int sk = pointops::Orient2dSign(a.x, a.y, b.x, b.y, k.x, k.y);
            if (sl == 0 || sk == 0 || sl == sk) continue;
            const int sa = pointops::Orient2dSign(l.x, l.y, k.x, k.y, a.x, a.y);
            const int sb = pointops::Orient2dSign(l.x, l.y, k.x, k.y, b.x, b.y);
            if (sa == 0 || sb == 0 || sa == sb) continue;
            return true;
        }
        return false;
    }

    const std::vector<TraceRecord>& records_;
    KdTree2 tree_;
    double diagonal_ = 0;
    int start_ = 0;
    std::vector<int> candidates_;
    std::unordered_set<std::pair<double, double>, PositionHash> taken_;
};

// Whether every record lies inside the closed ring or on it. Edges are sorted into bands of
// y, so each record meets only the few edges of its band.
bool RingHoldsAll(const std::vector<TraceRecord>& records, const std::vector<int>& ring)
{
    const size_t m = ring.size();
    if (m < 3) return false;
    double lo = INFINITY, hi = -INFINITY;
    for (int k : ring) lo = std::min(lo, records[size_t(k)].y), hi = std::max(hi, records[size_t(k)].y);
    const int bands = int(m);
    const double scale = hi > lo ? bands / (hi - lo) : 0;
    auto band = [&](double y) {
        const double f = (y - lo) * scale;
        return f > 0 ? int(std::min<double>(f, bands - 1)) : 0;
    };
    std::vector<size_t> start(size_t(bands) + 1, 0);
    for (size_t e = 0; e < m; ++e) {
        const double ya = records[size_t(ring[e])].y, yb = records[size_t(ring[(e + 1) % m])].y;
        for (int b = band(std::min(ya, yb)); b <= band(std::max(ya, yb)); ++b) ++start[size_t(b) + 1];
    }
    for (int b = 0; b < bands; ++b) start[size_t(b) + 1] += start[size_t(b)];
    std::vector<size_t> members(start.back()), fill(start.begin(), start.end() - 1);
    for (size_t e = 0; e < m; ++e) {
        const double ya = records[size_t(ring[e])].y, yb = records[size_t(ring[(e + 1) % m])].y;
        for (int b = band(std::min(ya, yb)); b <= band(std::max(ya, yb)); ++b) members[fill[size_t(b)]++] = e;
    }
    for (const TraceRecord& r : records) {
        if (!(r.y >= lo && r.y <= hi)) return false;
        const int b = band(r.y);
        int crossings = 0;
        bool onRing = false;
        for (size_t k = start[size_t(b)]; k < start[size_t(b) + 1] && !onRing; ++k) {
            const TraceRecord& a = records[size_t(ring[members[k]])];
            const TraceRecord& c = records[size_t(ring[(members[k] + 1) % m])];
            if (std::min(a.x, c.x) <= r.x && r.x <= std::max(a.x, c.x) && std::min(a.y, c.y) <= r.y &&
                r.y <= std::max(a.y, c.y) && pointops::Orient2dSign(a.x, a.y, c.x, c.y, r.x, r.y) == 0) {
                onRing = true;
                break;
            }
            // One end above the record, the other at or below it, the crossing to its left.
            if ((a.y > r.y) != (c.y > r.y) && a.x + (c.x - a.x) * (r.y - a.y) / (c.y - a.y) < r.x) ++crossings;
        }
        if (!onRing && crossings % 2 == 0) return false;
    }
    return true;
}

} // namespace

namespace pointops {

bool TraceRing(const std::vector<TraceRecord>& records, double maxEdge, std::vector<int>& ring, double* edgeUsed)
{
    ring.clear();
    if (records.size() < 3 || !(maxEdge > 0) || !std::isfinite(maxEdge)) return false;
    try {
        Walker walker(records);
        if (!std::isfinite(walker.Diagonal())) return false;
        for (double edge = maxEdge;; edge *= 2) {
            // A ring that closed around only some of the records is no outline: the walk is
            // tried again as after a dead end.
            if (walker.Walk(edge, ring) && RingHoldsAll(records, ring)) {
                if (edgeUsed) *edgeUsed = edge;
                return true;
            }
            if (edge >= walker.Diagonal()) return false;
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "malloc failed" << std::endl;
    } catch (...) {
    }
    ring.clear();
    return false;
}

} // namespace pointops

int C_PointOps::GetPointsPolygon(std::vector<OmbrioIO::XYZ>& pts, std::vector<OmbrioIO::XYZ>& boundary,
                                 float maxEdge, CProcessBase* progress)
{
    auto step = [progress]() { return !progress || progress->StepIt(); };
    try {
        if (progress) {
            progress->SetStepNum(int(std::min<size_t>(pts.size() + 4, size_t(INT32_MAX))));
            progress->SetMessage("Processing...");
        }
        std::vector<TraceRecord> records;
        records.reserve(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            records.push_back(TraceRecord{pts[i].x, pts[i].y, pts[i].z, int(i)});
            if (!step()) return 4;
        }
        if (!pts.empty()) {
            std::vector<OmbrioIO::XYZ>().swap(pts);
            if (!step()) return 4;
        }
        if (!step()) return 4;
        std::vector<int> ring;
        if (!pointops::TraceRing(records, maxEdge, ring)) {
            if (progress) progress->SetMessage(kFailed);
            return 0;
        }
        if (!step()) return 4;
        const size_t before = boundary.size();
        boundary.reserve(before + ring.size());
        for (int k : ring) boundary.push_back(OmbrioIO::XYZ{records[size_t(k)].x, records[size_t(k)].y, records[size_t(k)].z});
        if (!step()) {
            boundary.resize(before); // a cancelled trace appends nothing
            return 4;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "malloc failed" << std::endl;
    } catch (...) {
    }
    if (progress) progress->SetMessage(kFailed);
    return 0;
}

bool C_PointOps::GetPointsPolygon(OmbrioIO::CLASIO& las, std::vector<OmbrioIO::PointCloud>& boundary, float maxEdge)
{
    try {
        std::vector<TraceRecord> records;
        for (size_t i = 0; i < las.points.size(); i += 30) {
            const OmbrioIO::PointCloud& p = las.points[i];
            records.push_back(TraceRecord{p.x, p.y, p.z, int(records.size())});
        }
        std::vector<int> ring;
        const bool traced = pointops::TraceRing(records, maxEdge, ring);
        for (int k : ring) {
            OmbrioIO::PointCloud p;
            p.x = records[size_t(k)].x;
            p.y = records[size_t(k)].y;
            p.z = records[size_t(k)].z;
            boundary.push_back(p);
        }
        return traced;
    } catch (...) {
        return false;
    }
}
