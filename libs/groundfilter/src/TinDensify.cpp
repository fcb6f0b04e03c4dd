#include "TinDensify.h"

#include "Arena.h"
#include "MorphSurface.h"

// The triangulations of this file take their memory from the run's arena.
#define CGAL_ALLOCATOR(T) groundfilter::ArenaAllocator<T>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Hilbert_sort_median_2.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/property_map.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace groundfilter {
namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_2;

struct VertexInfo {
    int id = -1; // point index; -1 for a virtual border vertex
    double z = 0;
    int changed = -1; // last round in which a vertex was inserted next to this one
};

using Vb = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, K>;
// The best candidate of a face in the current round of densification: the point nearest its plane,
// or the deepest point well below it (the face spans a hollow), which goes first. Kept small: every
// face of the triangulation carries one.
struct FaceInfo {
    int round = -1;
    int pos = -1;    // -2 - pos while no point near the plane was met
    double rank = 0; // the distance to the plane; minus the depth below it for a point in a hollow

    // Each returns true when the face is new to this round.
    bool Near(int it, int p, double d)
    {
        if (round != it) {
            *this = FaceInfo{it, p, d};
            return true;
        }
        if (rank < 0) {
            if (pos < -1) pos = -2 - pos;
        } else if (d < rank) {
            pos = p;
            rank = d;
        }
        return false;
    }
    bool Deep(int it, int p, double depth)
    {
        if (round != it) {
            *this = FaceInfo{it, -2 - p, -depth};
            return true;
        }
        if (rank >= 0) {
            pos = p;
            rank = -depth;
        } else if (-depth < rank) {
            pos = pos < -1 ? -2 - p : p;
            rank = -depth;
        }
        return false;
    }
    // The point to insert, or -1: a hollow alone is no reason to take a point.
    int Chosen(int it) const { return round == it && pos >= 0 ? pos : -1; }
};

using Fb = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Delaunay = CGAL::Delaunay_triangulation_2<K, Tds>;
using VertexHandle = Delaunay::Vertex_handle;
using FaceHandle = Delaunay::Face_handle;

constexpr double kPi = 3.14159265358979323846;
constexpr double kCompanyRadius = 5.0;
constexpr int kCompany = 2;
// Terrain up to this slope keeps TinAngle; on steeper terrain the angle grows by the excess.
constexpr double kGentleSlopeDeg = 6.0;
// The grown angle stops here, about the steepest slope loose soil keeps: beyond it the walls and
// roofs beside steep ground would pass. A larger TinAngle is kept as it is.
constexpr double kMaxGrownAngleDeg = 35.0;
// Last pass: the tolerance grows with the triangle's size, by this much per metre of its longest
// edge: small triangles of dense data interpolate the ground closely, large ones loosely.
constexpr double kFinalPerMetre = 0.055;
// Last pass on slopes: the tolerance grows to this many times the triangle's gradient (rise over
// run) times the flat tolerance, at most 1 m times the gradient.
constexpr double kFinalPerGradient = 2.0;
// A cell on the data's edge with fewer points than this share of the median cell gives no seed.
constexpr double kThinShare = 0.25;
// The seed screen compares a seed with its neighbouring seeds up to this many cells away.
constexpr double kScreenReach = 1.5;
// No terrain between two seeds is steeper than this: a seed standing higher above another one
// than TinDistance plus this slope over their distance lies on an object (a crown over a cell
// without a ground return, along the data's edge as much as inside).
constexpr double kSteepestSeedSlopeDeg = 45.0;
// Densification: a point above its triangle's plane lies at most this many times TinDistance
// above it, measured vertically, on gentle terrain; on sloped terrain that height grows with the
// slope of the cell's seeds (as the distance to a plane following the terrain does), up to
// kSteepestRiseDeg. A triangle steeper than the terrain (a seed on a crown, a vertex just taken
// in one) thus cannot lead the surface up into the canopy, however close to its plane the
// crown points lie.
constexpr double kVerticalPerDistance = 1.5;
// Under vegetation the height allowed above the plane is this many times TinDistance instead:
// step by step, the larger allowance leads the surface up the understorey on steep slopes.
constexpr double kCoveredVerticalPerDistance = 1.1;
constexpr double kSteepestRiseDeg = 60.0;
constexpr int kProgressStep = 4096; // points between two progress reports
// The terrain of the second opinion: its finest cell, in metres, and the tolerance of a point
// against it, in metres plus this many times the terrain's gradient: on slopes the lowest point of
// a cell lies below its centre and the interpolated terrain strays further from the ground.
constexpr double kTerrainCell = 1.0;
constexpr double kTerrainTolerance = 0.1;
constexpr double kTerrainPerGradient = 0.5;
// Open ground: no echo with a later echo of its pulse within one block of this size around. There
// a point just above the terrain is its roughness; under vegetation it is the understorey.
constexpr double kOpenBlock = 10.0;
// Under vegetation a ground point may stand at most TinDistance plus the steepest terrain's rise
// above any other ground point within this distance, in metres.
constexpr double kAirReach = 3.0;

// Throttled progress: reports every `step` calls to Tick, and on demand.
class Progress {
public:
    Progress(const std::function<bool(double)>& report, int step) : report_(report), step_(std::max(1, step)) {}
    bool Report(double f) { return !report_ || report_(std::min(1.0, std::max(0.0, f))); }
    // Counts one step; reports `f` every `step` steps.
    bool Tick(double f) { return ++count_ % step_ != 0 || Report(f); }

private:
    const std::function<bool(double)>& report_;
    int step_;
    long long count_ = 0;
};

struct Triangle3 {
    double x[3], y[3], z[3];
};

Triangle3 TriangleOf(const FaceHandle& f)
{
    Triangle3 t;
    for (int k = 0; k < 3; ++k) {
        const VertexHandle v = f->vertex(k);
        t.x[k] = v->point().x();
        t.y[k] = v->point().y();
        t.z[k] = v->info().z;
    }
    return t;
}

// The (unnormalised) normal of the triangle's plane.
struct Normal {
    double x, y, z;
};

Normal NormalOf(const Triangle3& t)
{
    const double ux = t.x[1] - t.x[0], uy = t.y[1] - t.y[0], uz = t.z[1] - t.z[0];
    const double vx = t.x[2] - t.x[0], vy = t.y[2] - t.y[0], vz = t.z[2] - t.z[0];
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// Rise over run of the triangle's plane (0 for a degenerate one).
double Gradient(const Triangle3& t)
{
    const Normal n = NormalOf(t);
    return n.z != 0 ? std::hypot(n.x, n.y) / std::fabs(n.z) : 0;
}

double LongestEdge2(const Triangle3& t)
{
    double best = 0;
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        const double dx = t.x[j] - t.x[k], dy = t.y[j] - t.y[k];
        best = std::max(best, dx * dx + dy * dy);
    }
    return best;
}

// Distance of (px, py, pz) to the triangle's plane when the point passes the distance and angle
// tests, or a negative value when it fails them; `above` gets its height above the plane, measured
// vertically (NaN for a vertical plane).
double AcceptDistance(const Triangle3& t, double px, double py, double pz, double maxDistance,
                      double sinMaxAngle, double& above)
{
    const Normal n = NormalOf(t);
    const double nx = n.x, ny = n.y, nz = n.z;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    above = std::numeric_limits<double>::quiet_NaN();
    if (!(len > 0) || nz == 0) return -1;
    const double dot = (px - t.x[0]) * nx + (py - t.y[0]) * ny + (pz - t.z[0]) * nz;
    above = dot / nz;
    const double signedD = dot / len * (nz > 0 ? 1 : -1);
    const double d = std::fabs(signedD);
    if (!(d <= maxDistance)) return -1;
    // Below the surface only the distance counts: the angles would turn away the ground in
    // hollows and at the foot of slopes, where no object can be.
    if (signedD <= 0) return d;
    for (int k = 0; k < 3; ++k) {
        const double dx = px - t.x[k], dy = py - t.y[k], dz = pz - t.z[k];
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > r * sinMaxAngle) return -1;
    }
    return d;
}

// Height of (px, py, pz) above the triangle's plane, measured vertically.
double HeightAbove(const Triangle3& t, double px, double py, double pz)
{
    const Normal n = NormalOf(t);
    if (n.z == 0) return std::numeric_limits<double>::infinity();
    return pz - (t.z[0] - (n.x * (px - t.x[0]) + n.y * (py - t.y[0])) / n.z);
}


// The height of seed v carried on to p along the plane fitted through v and its neighbours, at most
// 45 degrees steep.
template <class Triangulation>
double CarriedHeight(const Triangulation& dt, const typename Triangulation::Vertex_handle& v, const Point& p)
{
    const double vx = v->point().x(), vy = v->point().y(), vz = v->info().z;
    // Least squares of dz = a dx + b dy over the neighbours.
    double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
    auto around = dt.incident_vertices(v);
    if (around != nullptr) {
        const auto done = around;
        do {
            if (dt.is_infinite(around)) continue;
            const double dx = around->point().x() - vx, dy = around->point().y() - vy, dz = around->info().z - vz;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
            sxz += dx * dz;
            syz += dy * dz;
        } while (++around != done);
    }
    const double det = sxx * syy - sxy * sxy;
    if (!(std::fabs(det) > 1e-9 * (sxx * syy + 1e-12))) return vz;
    double a = (sxz * syy - syz * sxy) / det, b = (syz * sxx - sxz * sxy) / det;
    const double grad = std::hypot(a, b);
    if (!std::isfinite(grad)) return vz;
    if (grad > 1) {
        a /= grad;
        b /= grad;
    }
    return vz + a * (p.x() - vx) + b * (p.y() - vy);
}

// Height of a virtual border vertex at p: the lowest of the heights carried on from the nearest seed
// and from the seeds around it. A carried height overshoots as easily as it falls short, and a border
// set too high leads the surface up into the canopy along the data's edge.
template <class Triangulation>
double BorderHeight(const Triangulation& dt, const Point& p)
{
    const auto v = dt.nearest_vertex(p);
    double z = CarriedHeight(dt, v, p);
    auto around = dt.incident_vertices(v);
    if (around == nullptr) return z;
    const auto done = around;
    do {
        if (!dt.is_infinite(around)) z = std::min(z, CarriedHeight(dt, around, p));
    } while (++around != done);
    return z;
}

// The least-squares plane z = mz + a (x - mx) + b (y - my) through points; `ok` is false when
// they do not span a plane.
struct Plane {
    bool ok = false;
    double mx = 0, my = 0, mz = 0, a = 0, b = 0;
    double At(double px, double py) const { return mz + a * (px - mx) + b * (py - my); }
    double Gradient() const { return ok ? std::hypot(a, b) : 0; }
};

Plane FitPlane(const std::vector<double>& px, const std::vector<double>& py, const std::vector<double>& pz)
{
    Plane p;
    const size_t m = px.size();
    if (m < 3) return p;
    for (size_t k = 0; k < m; ++k) {
        p.mx += px[k];
        p.my += py[k];
        p.mz += pz[k];
    }
    p.mx /= m;
    p.my /= m;
    p.mz /= m;
    double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
    for (size_t k = 0; k < m; ++k) {
        const double dx = px[k] - p.mx, dy = py[k] - p.my, dz = pz[k] - p.mz;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sxz += dx * dz;
        syz += dy * dz;
    }
    const double det = sxx * syy - sxy * sxy;
    if (!(det > 1e-9 * (sxx * syy + 1e-12))) return p;
    p.a = (sxz * syy - syz * sxy) / det;
    p.b = (syz * sxx - sxz * sxy) / det;
    p.ok = std::isfinite(p.a) && std::isfinite(p.b);
    return p;
}

// How far (qx, qy, qz) stands above the least-squares plane through the points: the largest
// height over that plane and over the planes that leave one of the points out, so that one raised
// neighbour (another seed in the same crown) does not lift the plane up to it. NaN without a plane.
double AbovePlanes(const std::vector<double>& px, const std::vector<double>& py, const std::vector<double>& pz,
                   double qx, double qy, double qz)
{
    double best = std::numeric_limits<double>::quiet_NaN();
    const Plane all = FitPlane(px, py, pz);
    if (all.ok) best = qz - all.At(qx, qy);
    if (px.size() < 4) return best;
    std::vector<double> ox, oy, oz;
    for (size_t k = 0; k < px.size(); ++k) {
        ox.clear();
        oy.clear();
        oz.clear();
        for (size_t j = 0; j < px.size(); ++j) {
            if (j == k) continue;
            ox.push_back(px[j]);
            oy.push_back(py[j]);
            oz.push_back(pz[j]);
        }
        const Plane p = FitPlane(ox, oy, oz);
        if (p.ok && !(qz - p.At(qx, qy) <= best)) best = qz - p.At(qx, qy);
    }
    return best;
}

// The seed grid: points of each cell (usable only), the lowest first.
struct SeedGrid {
    long long cols = 1, rows = 1;
    std::vector<int> start; // cols*rows + 1 offsets into `order`
    std::vector<int> order; // point indexes by cell, each cell's candidates sorted by height
    std::vector<int> count; // candidates per cell (at most seedCandidates)
};

// Cells on the data's edge (a neighbouring cell empty or beyond the grid) holding fewer than a
// quarter of the median count of the occupied cells: slivers along the border of the data. Their
// few points are as likely to be all canopy as not, so they give no seed; densification reaches
// their ground from the cells around.
std::vector<char> ThinEdgeCells(const SeedGrid& grid)
{
    const long long cells = grid.cols * grid.rows;
    const auto countOf = [&](long long c) { return grid.start[c + 1] - grid.start[c]; };
    std::vector<int> counts;
    for (long long c = 0; c < cells; ++c)
        if (countOf(c) > 0) counts.push_back(countOf(c));
    std::vector<char> thin(cells, 0);
    if (counts.empty()) return thin;
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    const double least = kThinShare * counts[counts.size() / 2];
    for (long long c = 0; c < cells; ++c) {
        if (!(countOf(c) < least)) continue;
        const long long col = c % grid.cols, row = c / grid.cols;
        for (long long r = row - 1; r <= row + 1 && !thin[c]; ++r)
            for (long long q = col - 1; q <= col + 1 && !thin[c]; ++q)
                thin[c] = r < 0 || q < 0 || r >= grid.rows || q >= grid.cols || countOf(r * grid.cols + q) == 0;
    }
    return thin;
}

// Under vegetation, step by step through small steep triangles, densification can climb into a dense
// understorey whose points each lie close to the triangle they meet; their height above the ground
// beside them gives them away. Returns the ground points with checked(i) that stand higher than
// `margin` plus `rise` times their distance above another ground point within `reach`, horizontally.
// `cell` is the size of the grid the ground is sorted into.
std::vector<int> GroundOnAir(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                             const std::vector<char>& ground, const Box& box, double cell, double reach, double margin,
                             double rise, const std::function<bool(int)>& checked)
{
    const int n = static_cast<int>(x.size());
    const long long cols = std::max(1LL, static_cast<long long>(std::ceil((box.maxX - box.minX) / cell)));
    const long long rows = std::max(1LL, static_cast<long long>(std::ceil((box.maxY - box.minY) / cell)));
    auto colOf = [&](int i) { return CellAlong(x[i], box.minX, cell, cols); };
    auto rowOf = [&](int i) { return CellAlong(y[i], box.minY, cell, rows); };
    std::vector<int> start(cols * rows + 1, 0), order;
    std::vector<double> lowest(cols * rows, std::numeric_limits<double>::infinity());
    for (int i = 0; i < n; ++i) {
        if (!ground[i]) continue;
        const long long c = rowOf(i) * cols + colOf(i);
        ++start[c + 1];
        lowest[c] = std::min(lowest[c], z[i]);
    }
    for (long long c = 0; c < cols * rows; ++c) start[c + 1] += start[c];
    order.resize(start.back());
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int i = 0; i < n; ++i)
            if (ground[i]) order[fill[rowOf(i) * cols + colOf(i)]++] = i;
    }
    const long long cells = static_cast<long long>(std::ceil(reach / cell));
    // The lowest ground within `cells` cells of each cell, along rows and then along columns: a
    // point no higher above it than `margin` needs no closer look.
    // `step` 1 runs along rows, `cols` along columns.
    const auto minAlong = [&](const std::vector<double>& in, std::vector<double>& out, long long step) {
        const long long count = step == 1 ? cols : rows;
        for (long long c = 0; c < cols * rows; ++c) {
            const long long at = step == 1 ? c % cols : c / cols;
            double m = in[c];
            for (long long k = std::max(0LL, at - cells); k <= std::min(count - 1, at + cells); ++k)
                m = std::min(m, in[c + (k - at) * step]);
            out[c] = m;
        }
    };
    std::vector<double> nearby(lowest.size()), around(lowest.size());
    minAlong(lowest, nearby, 1);
    minAlong(nearby, around, cols);
    std::vector<int> onAir;
    for (int i = 0; i < n; ++i) {
        if (!ground[i] || !checked(i)) continue;
        const long long col = colOf(i), row = rowOf(i);
        if (!(z[i] - around[row * cols + col] > margin)) continue;
        bool air = false;
        for (long long r = std::max(0LL, row - cells); r <= std::min(rows - 1, row + cells) && !air; ++r)
            for (long long q = std::max(0LL, col - cells); q <= std::min(cols - 1, col + cells) && !air; ++q) {
                const long long c = r * cols + q;
                // The cell's lowest point at the cell's nearest edge first: most cells cannot hold
                // such a point.
                const double dx = std::max({0.0, box.minX + q * cell - x[i], x[i] - (box.minX + (q + 1) * cell)});
                const double dy = std::max({0.0, box.minY + r * cell - y[i], y[i] - (box.minY + (r + 1) * cell)});
                if (!(z[i] - lowest[c] - std::hypot(dx, dy) * rise > margin)) continue;
                for (int k = start[c]; k < start[c + 1] && !air; ++k) {
                    const int j = order[k];
                    const double run = std::hypot(x[j] - x[i], y[j] - y[i]);
                    air = run <= reach && z[i] - z[j] - run * rise > margin;
                }
            }
        if (air) onAir.push_back(i);
    }
    return onAir;
}

} // namespace

DensifyStatus DensifyGround(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& z, const std::vector<char>& usable,
                            const std::vector<char>& splitEcho, const Box& box, const DensifySettings& s,
                            const std::function<bool(double)>& report, std::vector<char>& ground)
{
    ArenaScope arenaScope; // before every triangulation, so that it ends last
    const int n = static_cast<int>(x.size());
    ground.assign(n, 0);
    Progress progress(report, kProgressStep);

    // Seed grid over the box.
    const double g = s.gridSize;
    const double cols = std::max(1.0, std::ceil((box.maxX - box.minX) / g));
    const double rows = std::max(1.0, std::ceil((box.maxY - box.minY) / g));
    // More cells than a few per point only cost memory; such a grid size is refused.
    if (!(cols * rows <= std::max(1e6, 16.0 * n)) || !(cols * rows <= 1e8)) return DensifyStatus::TooManyCells;
    SeedGrid grid;
    grid.cols = static_cast<long long>(cols);
    grid.rows = static_cast<long long>(rows);
    const long long cells = grid.cols * grid.rows;
    auto cellOf = [&](int i) {
        const long long c = CellAlong(x[i], box.minX, g, grid.cols);
        const long long r = CellAlong(y[i], box.minY, g, grid.rows);
        return r * grid.cols + c;
    };
    grid.start.assign(cells + 1, 0);
    for (int i = 0; i < n; ++i)
        if (usable[i]) ++grid.start[cellOf(i) + 1];
    for (long long c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
    grid.order.resize(grid.start[cells]);
    {
        std::vector<int> fill(grid.start.begin(), grid.start.end() - 1);
        for (int i = 0; i < n; ++i)
            if (usable[i]) grid.order[fill[cellOf(i)]++] = i;
    }
    grid.count.assign(cells, 0);
    const auto lower = [&](int a, int b) { return z[a] < z[b] || (z[a] == z[b] && a < b); };
    for (long long c = 0; c < cells; ++c) {
        const auto first = grid.order.begin() + grid.start[c];
        const auto last = grid.order.begin() + grid.start[c + 1];
        const int keep = static_cast<int>(std::min<long long>(std::max(1, s.seedCandidates), last - first));
        std::partial_sort(first, first + keep, last, lower);
        grid.count[c] = keep;
    }
    if (!progress.Report(0.02)) return DensifyStatus::Cancelled;

    const double slopeTan = std::tan(s.seedSlope * kPi / 180.0);

    // A candidate seed needs company: at least kCompany of the points within kCompanyRadius
    // horizontally whose height differs by no more than the slope allows. Lone low points (multipath
    // echoes) fail, and so do a few of them in a row among ground that lies far higher. All the points
    // within the radius count, not only the nearest: a ground return under a shrub layer finds its
    // company among the other ground returns a few metres away.
    const double radius = std::max(kCompanyRadius, std::sqrt((box.maxX - box.minX) * (box.maxY - box.minY) / 1e7));
    const long long fineCols = std::max(1LL, static_cast<long long>(std::ceil((box.maxX - box.minX) / radius)));
    const long long fineRows = std::max(1LL, static_cast<long long>(std::ceil((box.maxY - box.minY) / radius)));
    auto fineOf = [&](double px, double py) {
        const long long c = CellAlong(px, box.minX, radius, fineCols);
        const long long r = CellAlong(py, box.minY, radius, fineRows);
        return std::make_pair(c, r);
    };
    std::vector<int> fineStart(fineCols * fineRows + 1, 0), fineOrder;
    for (int i = 0; i < n; ++i)
        if (usable[i]) {
            const auto cr = fineOf(x[i], y[i]);
            ++fineStart[cr.second * fineCols + cr.first + 1];
        }
    for (long long c = 0; c < fineCols * fineRows; ++c) fineStart[c + 1] += fineStart[c];
    fineOrder.resize(fineStart.back());
    {
        std::vector<int> fill(fineStart.begin(), fineStart.end() - 1);
        for (int i = 0; i < n; ++i)
            if (usable[i]) {
                const auto cr = fineOf(x[i], y[i]);
                fineOrder[fill[cr.second * fineCols + cr.first]++] = i;
            }
    }
    std::vector<char> company(n, -1); // -1 unknown, 0 alone, 1 in company
    std::vector<std::pair<double, int>> near;
    auto inCompany = [&](int i) {
        if (company[i] >= 0) return company[i] == 1;
        const auto cr = fineOf(x[i], y[i]);
        near.clear();
        for (long long r = std::max(0LL, cr.second - 1); r <= std::min(fineRows - 1, cr.second + 1); ++r)
            for (long long c = std::max(0LL, cr.first - 1); c <= std::min(fineCols - 1, cr.first + 1); ++c)
                for (int k = fineStart[r * fineCols + c]; k < fineStart[r * fineCols + c + 1]; ++k) {
                    const int j = fineOrder[k];
                    if (j == i) continue;
                    const double dx = x[j] - x[i], dy = y[j] - y[i];
                    const double d2 = dx * dx + dy * dy;
                    if (d2 <= radius * radius) near.emplace_back(d2, j);
                }
        int found = 0;
        for (const auto& nb : near)
            if (std::fabs(z[nb.second] - z[i]) <= s.tinDistance + std::sqrt(nb.first) * slopeTan) ++found;
        company[i] = found >= kCompany;
        return company[i] == 1;
    };

    // Seeds: each cell's lowest point that has company.
    std::vector<int> pick(cells, 0);
    bool anySeed = false;
    const std::vector<char> thin = ThinEdgeCells(grid);
    for (long long c = 0; c < cells; ++c) {
        if (thin[c]) pick[c] = grid.count[c];
        while (pick[c] < grid.count[c] && !inCompany(grid.order[grid.start[c] + pick[c]])) ++pick[c];
        anySeed = anySeed || pick[c] < grid.count[c];
    }
    if (!anySeed) std::fill(pick.begin(), pick.end(), 0); // too sparse for company: plain minima
    auto seedsNow = [&]() {
        std::vector<std::pair<Point, VertexInfo>> seeds;
        for (long long c = 0; c < cells; ++c) {
            if (pick[c] >= grid.count[c]) continue;
            const int i = grid.order[grid.start[c] + pick[c]];
            seeds.push_back({Point(x[i], y[i]), VertexInfo{i, z[i]}});
        }
        return seeds;
    };
    // How far a seed lies below (side 1) or above (side -1) its neighbouring seeds, beyond what
    // SeedSlope allows over the distance: the smaller of the excess over the median neighbour and
    // over the plane through the neighbours. On a hillside steeper than SeedSlope the lowest row of
    // seeds lies below all its neighbours, but not below their plane. NaN with fewer than
    // `least` neighbours.
    std::vector<double> px, py, pz, relief;
    auto excessOf = [&](const Delaunay& dt, const VertexHandle& v, double side, size_t least) {
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        auto around = dt.incident_vertices(v);
        if (around == nullptr) return none;
        const auto done = around;
        relief.clear();
        px.clear();
        py.clear();
        pz.clear();
        double meanDistance = 0;
        do {
            if (dt.is_infinite(around)) continue;
            const double d = std::sqrt(CGAL::squared_distance(v->point(), around->point()));
            if (d > kScreenReach * g) continue; // across a data gap: says nothing of this seed
            relief.push_back(side * (around->info().z - v->info().z) - d * slopeTan);
            px.push_back(around->point().x());
            py.push_back(around->point().y());
            pz.push_back(around->info().z);
            meanDistance += d;
        } while (++around != done);
        if (relief.size() < least) return none;
        meanDistance /= relief.size();
        std::nth_element(relief.begin(), relief.begin() + relief.size() / 2, relief.end());
        double excess = relief[relief.size() / 2];
        // Above its neighbours a seed is measured against their planes alone: a seed of a crown over
        // a cell without a ground return stands above them even where the median neighbour, on a
        // slope, lies above it.
        if (side < 0) {
            const double above = AbovePlanes(px, py, pz, v->point().x(), v->point().y(), v->info().z);
            return std::isnan(above) ? excess : above - meanDistance * slopeTan;
        }
        const Plane plane = FitPlane(px, py, pz);
        if (plane.ok)
            excess = std::min(excess, side * (plane.At(v->point().x(), v->point().y()) - v->info().z) -
                                          meanDistance * slopeTan);
        return excess;
    };
    // Low-outlier screen: a seed far below its neighbouring seeds gives way to a higher point of
    // its cell.
    for (int round = 0; round < s.seedRounds; ++round) {
        const auto seeds = seedsNow();
        Delaunay dt(seeds.begin(), seeds.end());
        bool changed = false;
        for (auto v = dt.finite_vertices_begin(); v != dt.finite_vertices_end(); ++v) {
            const double excess = excessOf(dt, v, 1.0, 1);
            if (excess > s.tinDistance) {
                // Skip every candidate of the cell that would still lie that deep.
                const double level = v->info().z + excess - s.tinDistance;
                const long long c = cellOf(v->info().id);
                while (pick[c] < grid.count[c] && (z[grid.order[grid.start[c] + pick[c]]] < level ||
                                                    !inCompany(grid.order[grid.start[c] + pick[c]])))
                    ++pick[c];
                changed = true;
            }
        }
        if (!changed) break;
        if (!progress.Report(0.02 + 0.06 * (round + 1) / std::max(1, s.seedRounds))) return DensifyStatus::Cancelled;
    }
    // Whether a neighbouring seed lies lower than the steepest terrain allows.
    const double steepestTan = std::tan(kSteepestSeedSlopeDeg * kPi / 180.0);
    auto aboveSteepest = [&](const Delaunay& dt, const VertexHandle& v) {
        auto around = dt.incident_vertices(v);
        if (around == nullptr) return false;
        const auto done = around;
        do {
            if (dt.is_infinite(around)) continue;
            const double d = std::sqrt(CGAL::squared_distance(v->point(), around->point()));
            if (v->info().z - around->info().z > s.tinDistance + d * steepestTan) return true;
        } while (++around != done);
        return false;
    };
    // High seeds: a cell that a roof fills has no lower point, so its seed stands far above its
    // neighbouring seeds and their plane. The cell gives no seed; its ground, if any, is reached
    // by densification from the seeds around. A seed needs three neighbours for this: at the
    // edge of the data or of a gap one or two say too little. A building over several cells
    // loses a ring of roof seeds per round, as the ones inside find ground seeds around them.
    for (int round = 0; round < s.seedRounds; ++round) {
        const auto seeds = seedsNow();
        Delaunay dt(seeds.begin(), seeds.end());
        std::vector<long long> roofed;
        for (auto v = dt.finite_vertices_begin(); v != dt.finite_vertices_end(); ++v)
            if (excessOf(dt, v, -1.0, 3) > s.tinDistance || aboveSteepest(dt, v)) roofed.push_back(cellOf(v->info().id));
        for (const long long c : roofed) pick[c] = grid.count[c];
        if (roofed.empty()) break;
    }

    // The triangulation: seeds, closed by virtual vertices along a border just outside the box.
    const auto seeds = seedsNow();
    if (seeds.empty()) return DensifyStatus::NoSeed;

    // The angle per seed cell, from the terrain's slope there: the plane through the seeds of the
    // cell and its eight neighbours. Seeds are a coarse sample, so the slope is the terrain's and
    // not that of the understorey or of one rough triangle.
    std::vector<double> cellSinAngle(cells), cellRise(cells);
    {
        std::vector<double> px, py, pz;
        for (long long c = 0; c < cells; ++c) {
            const long long col = c % grid.cols, row = c / grid.cols;
            px.clear();
            py.clear();
            pz.clear();
            for (long long r = std::max(0LL, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r)
                for (long long q = std::max(0LL, col - 1); q <= std::min(grid.cols - 1, col + 1); ++q) {
                    const long long k = r * grid.cols + q;
                    if (pick[k] >= grid.count[k]) continue;
                    const int i = grid.order[grid.start[k] + pick[k]];
                    px.push_back(x[i]);
                    py.push_back(y[i]);
                    pz.push_back(z[i]);
                }
            const double slopeDeg = std::atan(FitPlane(px, py, pz).Gradient()) * 180.0 / kPi;
            const double angle = std::min(std::max(s.tinAngle, kMaxGrownAngleDeg),
                                          s.tinAngle + std::max(0.0, slopeDeg - kGentleSlopeDeg));
            cellSinAngle[c] = std::sin(angle * kPi / 180.0);
            cellRise[c] = kVerticalPerDistance * s.tinDistance /
                          std::cos(std::min(kSteepestRiseDeg, slopeDeg) * kPi / 180.0);
        }
    }
    Delaunay dt(seeds.begin(), seeds.end());
    for (const auto& seed : seeds) ground[seed.second.id] = 1;
    {
        const double margin = 1.0;
        const double x0 = box.minX - margin, x1 = box.maxX + margin;
        const double y0 = box.minY - margin, y1 = box.maxY + margin;
        const long long nx = std::max(1LL, static_cast<long long>(std::ceil((x1 - x0) / g)));
        const long long ny = std::max(1LL, static_cast<long long>(std::ceil((y1 - y0) / g)));
        std::vector<Point> border;
        for (long long k = 0; k < nx; ++k) {
            const double bx = x0 + (x1 - x0) * k / nx;
            border.emplace_back(bx, y0);
            border.emplace_back(x1 - (x1 - x0) * k / nx, y1);
        }
        for (long long k = 0; k < ny; ++k) {
            border.emplace_back(x1, y0 + (y1 - y0) * k / ny);
            border.emplace_back(x0, y1 - (y1 - y0) * k / ny);
        }
        std::vector<std::pair<Point, VertexInfo>> virtuals;
        for (const Point& p : border) virtuals.push_back({p, VertexInfo{-1, BorderHeight(dt, p)}});
        dt.insert(virtuals.begin(), virtuals.end());
    }
    if (!progress.Report(0.1)) return DensifyStatus::Cancelled;

    // Blocks with vegetation above the ground: split pulses in the block or next to it.
    const long long blockCols = std::max(1LL, static_cast<long long>(std::ceil((box.maxX - box.minX) / kOpenBlock)));
    const long long blockRows = std::max(1LL, static_cast<long long>(std::ceil((box.maxY - box.minY) / kOpenBlock)));
    auto blockOf = [&](int i) {
        const long long c = CellAlong(x[i], box.minX, kOpenBlock, blockCols);
        const long long r = CellAlong(y[i], box.minY, kOpenBlock, blockRows);
        return r * blockCols + c;
    };
    std::vector<char> split(blockCols * blockRows, 0), covered(blockCols * blockRows, 0);
    for (int i = 0; i < n && !splitEcho.empty(); ++i)
        if (splitEcho[i]) split[blockOf(i)] = 1;
    for (long long b = 0; b < blockCols * blockRows; ++b) {
        if (!split[b]) continue;
        const long long col = b % blockCols, row = b / blockCols;
        for (long long r = std::max(0LL, row - 1); r <= std::min(blockRows - 1, row + 1); ++r)
            for (long long c = std::max(0LL, col - 1); c <= std::min(blockCols - 1, col + 1); ++c)
                covered[r * blockCols + c] = 1;
    }

    // Open points, in Hilbert order so that each location starts next to the last one. The sort
    // moves the locations themselves: it compares them as it would through their indexes.
    ArenaVector<std::pair<Point, int>> where;
    where.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (!usable[i] || ground[i]) continue;
        where.push_back({Point(x[i], y[i]), i});
    }
    using SortTraits = CGAL::Spatial_sort_traits_adapter_2<K, CGAL::First_of_pair_property_map<std::pair<Point, int>>>;
    CGAL::Hilbert_sort_median_2<SortTraits, CGAL::Sequential_tag> hilbert{SortTraits()};
    hilbert(where.begin(), where.end());
    ArenaVector<int> open(where.size());
    for (size_t pos = 0; pos < where.size(); ++pos) open[pos] = where[pos].second;
    // What the loops below read of each open point lies in that order too, so that they stream
    // through memory instead of jumping across it; it moves along when `open` shrinks.
    struct OpenPoint {
        Point p;
        double z;
        int cell;
        bool covered; // under vegetation
    };
    ArenaVector<OpenPoint> at(open.size());
    for (size_t pos = 0; pos < open.size(); ++pos) {
        const int i = open[pos];
        at[pos] = OpenPoint{where[pos].first, z[i], static_cast<int>(cellOf(i)), covered[blockOf(i)] != 0};
    }
    ArenaVector<std::pair<Point, int>>().swap(where);

    const double minEdge2 = s.minEdgeLength * s.minEdgeLength;
    // Per open point: the triangle it was last rejected by, in that round; the answer holds while
    // the triangle stands. An insertion destroys only triangles whose vertices all become its
    // neighbours, so a triangle none of whose vertices changed since that round still stands.
    struct Rejected {
        VertexHandle a, b, c;
        int round = 0;
    };
    int round = 0;
    ArenaVector<Rejected> rejected(open.size()); // by position in `open`
    // By position in `open`: 1 once the point is ground, or lies on an existing vertex's line too
    // far from it in height.
    ArenaVector<char> closed(open.size(), 0);

    // One test of the point at position pos of `open` against the triangulation. Returns the
    // accepted distance (>= 0) and its face, or -1.
    FaceHandle hint;
    // The height of the last tested point above its triangle's plane; NaN when it was not measured.
    double testedAbove = 0;
    auto test = [&](size_t pos, FaceHandle& face, bool needFace) -> double {
        testedAbove = std::numeric_limits<double>::quiet_NaN();
        Rejected& r = rejected[pos];
        if (r.a != VertexHandle()) {
            if (!needFace && r.a->info().changed < r.round && r.b->info().changed < r.round &&
                r.c->info().changed < r.round)
                return -1;
            if (dt.tds().is_face(r.a, r.b, r.c, face)) {
                r.round = round;
                return -1;
            }
        }
        Delaunay::Locate_type type;
        int li = 0;
        const OpenPoint& p = at[pos];
        face = dt.locate(p.p, type, li, hint);
        if (face == FaceHandle() || dt.is_infinite(face)) return -1;
        hint = face;
        if (type == Delaunay::VERTEX) {
            if (std::fabs(face->vertex(li)->info().z - p.z) <= s.tinDistance) return 0;
            closed[pos] = 1;
            return -1;
        }
        const Triangle3 t = TriangleOf(face);
        const int c = p.cell;
        double d = AcceptDistance(t, p.p.x(), p.p.y(), p.z, s.tinDistance, cellSinAngle[c], testedAbove);
        const double rise = p.covered ? cellRise[c] * kCoveredVerticalPerDistance / kVerticalPerDistance : cellRise[c];
        if (d > 0 && testedAbove > rise) d = -1;
        if (d < 0) r = Rejected{face->vertex(0), face->vertex(1), face->vertex(2), round};
        return d;
    };

    // Under vegetation a point well below a triangle lies in a hollow that the triangle spans (a
    // narrow valley between seeds on its sides) when no vertex stands above it by more than the
    // steepest terrain allows and it has company: else it is a low outlier.
    auto inHollow = [&](const Triangle3& t, size_t pos) {
        const OpenPoint& p = at[pos];
        for (int k = 0; k < 3; ++k) {
            const double run = std::hypot(p.p.x() - t.x[k], p.p.y() - t.y[k]);
            if (t.z[k] - p.z > s.tinDistance + run * steepestTan) return false;
        }
        return inCompany(open[pos]);
    };
    std::vector<FaceHandle> touched;
    std::vector<int> chosen;
    const int iterations = std::max(0, s.maxIterations);
    for (int it = 0; it < iterations; ++it) {
        round = it;
        touched.clear();
        hint = FaceHandle();
        const double base = 0.1 + 0.8 * it / iterations;
        const double span = 0.8 / iterations / std::max<size_t>(1, open.size());
        for (size_t pos = 0; pos < open.size(); ++pos) {
            if (!progress.Tick(base + span * pos)) return DensifyStatus::Cancelled;
            const int i = open[pos];
            FaceHandle face;
            const double d = test(pos, face, false);
            if (d < 0) {
                // Measured when the point met its triangle afresh.
                const double depth = -testedAbove;
                if (!(depth > s.tinDistance) || !at[pos].covered) continue;
                FaceInfo& info = face->info();
                if ((info.round == it && info.rank < 0 && !(-depth < info.rank)) || !inHollow(TriangleOf(face), pos))
                    continue;
                if (info.Deep(it, static_cast<int>(pos), depth)) touched.push_back(face);
                continue;
            }
            // Small triangles keep their shape: the point is ground without becoming a vertex.
            bool onVertex = false;
            for (int k = 0; k < 3; ++k)
                if (face->vertex(k)->point() == at[pos].p) onVertex = true;
            if (onVertex || LongestEdge2(TriangleOf(face)) < minEdge2) {
                ground[i] = 1;
                closed[pos] = 1;
                continue;
            }
            // Each triangle takes the point nearest its plane.
            if (face->info().Near(it, static_cast<int>(pos), d)) touched.push_back(face);
        }
        if (touched.empty()) break;
        chosen.clear();
        // A triangle over a hollow takes its deepest point instead: the points nearest its plane
        // there are crowns above the hollow's floor.
        for (const FaceHandle& f : touched)
            if (f->info().Chosen(it) >= 0) chosen.push_back(f->info().Chosen(it));
        std::sort(chosen.begin(), chosen.end()); // Hilbert order
        FaceHandle insertHint;
        for (const int pos : chosen) {
            const int i = open[pos];
            const size_t before = dt.number_of_vertices();
            VertexHandle v = dt.insert(at[pos].p, insertHint);
            ground[i] = 1;
            closed[pos] = 1;
            insertHint = v->face();
            if (dt.number_of_vertices() == before) continue; // same x, y as a vertex of this round
            v->info() = VertexInfo{i, z[i], it};
            auto around = dt.incident_vertices(v);
            const auto done = around;
            do {
                around->info().changed = it;
            } while (++around != done);
        }
        size_t left = 0;
        for (size_t pos = 0; pos < open.size(); ++pos) {
            if (closed[pos]) continue;
            open[left] = open[pos];
            at[left] = at[pos];
            rejected[left] = rejected[pos];
            closed[left] = 0;
            ++left;
        }
        open.resize(left);
        at.resize(left);
        rejected.resize(left);
        closed.resize(left);
        if (!progress.Report(0.1 + 0.8 * (it + 1) / iterations)) return DensifyStatus::Cancelled;
    }

    // Last pass: every open point against the final surface.
    round = iterations;
    hint = FaceHandle();
    const double span = 0.03 / std::max<size_t>(1, open.size());
    for (size_t pos = 0; pos < open.size(); ++pos) {
        if (!progress.Tick(0.9 + span * pos)) return DensifyStatus::Cancelled;
        FaceHandle face;
        const int i = open[pos];
        if (test(pos, face, true) >= 0) {
            ground[i] = 1;
            continue;
        }
        // Close enough to the final surface to be ground whatever the angles say.
        if (face == FaceHandle() || dt.is_infinite(face)) continue;
        const Triangle3 t = TriangleOf(face);
        // On slopes a triangle's plane strays further from the ground between its vertices: there
        // the tolerance grows with the triangle's gradient, beyond the cap that flat ground keeps.
        // Under vegetation it grows below the plane only: above it, it would take in the understorey.
        const double flat = kFinalPerMetre * std::sqrt(LongestEdge2(t));
        const double above = HeightAbove(t, at[pos].p.x(), at[pos].p.y(), at[pos].z);
        double tolerance = std::min(s.finalOffset, flat);
        if (!(above > 0 && covered[blockOf(i)]))
            tolerance = std::max(tolerance, kFinalPerGradient * Gradient(t) * std::min(1.0, flat));
        if (std::fabs(above) <= tolerance) ground[i] = 1;
    }
    if (!progress.Report(0.93)) return DensifyStatus::Cancelled;

    // Second opinion: a terrain from the lowest points of a fine grid, opened progressively, joined
    // with the triangulation's ground. It marks the low outliers, and it reaches terrain the
    // densification never climbed to: terraces and slopes beyond a breakline.
    MorphSettings ms;
    const double area = std::max(1.0, (box.maxX - box.minX) * (box.maxY - box.minY));
    ms.cell = std::max(kTerrainCell, std::sqrt(area / (4.0 * std::max(1, n))));
    ms.slope = slopeTan;
    ms.maxRadius = g;
    ms.lowDepth = s.tinDistance;
    TerrainGrid terrain;
    std::vector<char> low;
    if (BuildTerrain(x, y, z, usable, box, ms, ground, terrain, low) == MorphStatus::Ok) {
        if (!progress.Report(0.97)) return DensifyStatus::Cancelled;
        // On open ground the angle criterion at the terrain's own spacing: a point one cell from
        // the terrain's samples may rise that cell times tan(TinAngle) above them.
        const double openBand = ms.cell * std::tan(s.tinAngle * kPi / 180.0);
        hint = FaceHandle();
        for (size_t pos = 0; pos < open.size(); ++pos) {
            const int i = open[pos];
            if (ground[i] || low[i]) continue;
            const double residual = z[i] - terrain.At(x[i], y[i]);
            const double slack = kTerrainPerGradient * terrain.GradientAt(x[i], y[i]);
            if (!covered[blockOf(i)] && std::fabs(residual) <= openBand + slack) {
                ground[i] = 1;
                continue;
            }
            // Under vegetation the gradient's slack would take in the understorey's tops.
            if (std::fabs(residual) > kTerrainTolerance + (covered[blockOf(i)] ? 0.0 : slack)) continue;
            // Elsewhere only where the terrain lies beyond the triangulation's reach above its
            // surface: there the densification has already judged the point against the same ground.
            const FaceHandle face = dt.locate(at[pos].p, hint);
            if (face == FaceHandle() || dt.is_infinite(face)) continue;
            hint = face;
            if (HeightAbove(TriangleOf(face), x[i], y[i], z[i]) - residual > s.tinDistance) ground[i] = 1;
        }
    }
    // Last, under vegetation, no ground point stands on air above the ground beside it.
    const double airCell = std::max(1.0, std::sqrt(area / (4.0 * std::max(1, n))));
    for (const int i : GroundOnAir(x, y, z, ground, box, airCell, kAirReach, s.tinDistance, steepestTan,
                                   [&](int k) { return covered[blockOf(k)] != 0; }))
        ground[i] = 0;
    if (!progress.Report(1.0)) return DensifyStatus::Cancelled;
    return DensifyStatus::Ok;
}

} // namespace groundfilter
