#include "MorphSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace groundfilter {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The low-outlier screen compares a cell with the cells up to this many cells away, each way, in
// this many rounds (a cleared cell may reveal a second outlier below it).
constexpr int kLowReach = 2;
constexpr int kLowRounds = 2;

// Running minimum (or maximum) over windows of 2r+1 along one line of `count` values `stride`
// apart, with a monotone queue of indices.
template <class Better>
void RunningExtreme(double* line, long long count, long long stride, int r, std::vector<double>& buffer,
                    std::vector<long long>& queue, Better better)
{
    buffer.resize(count);
    queue.resize(count);
    for (long long k = 0; k < count; ++k) buffer[k] = line[k * stride];
    long long head = 0, tail = 0, next = 0;
    for (long long k = 0; k < count; ++k) {
        const long long last = std::min(count - 1, k + r);
        for (; next <= last; ++next) {
            while (tail > head && !better(buffer[queue[tail - 1]], buffer[next])) --tail;
            queue[tail++] = next;
        }
        while (queue[head] < k - r) ++head;
        line[k * stride] = buffer[queue[head]];
    }
}

// Running extreme over windows of 2r+1 rows, a whole row at a time (van Herk, Gil and Werman):
// prefix and suffix extremes within blocks of 2r+1 rows meet in each window.
template <class Better>
void ColumnExtreme(std::vector<double>& g, long long cols, long long rows, int r, Better better)
{
    const long long w = 2LL * r + 1, n = rows + r;
    const auto pick = [&](double a, double b) { return better(a, b) ? a : b; };
    std::vector<double> prefix(n * cols), suffix(n * cols);
    // Rows past the end take part as copies of the last row: they change no extreme.
    const auto row = [&](long long i) { return g.data() + std::min(i, rows - 1) * cols; };
    for (long long i = 0; i < n; ++i) {
        const double* f = row(i);
        double* p = prefix.data() + i * cols;
        if (i % w == 0)
            std::copy(f, f + cols, p);
        else
            for (long long c = 0; c < cols; ++c) p[c] = pick(p[c - cols], f[c]);
    }
    for (long long i = n - 1; i >= 0; --i) {
        const double* f = row(i);
        double* q = suffix.data() + i * cols;
        if ((i + 1) % w == 0 || i == n - 1)
            std::copy(f, f + cols, q);
        else
            for (long long c = 0; c < cols; ++c) q[c] = pick(q[c + cols], f[c]);
    }
    for (long long i = 0; i < rows; ++i) {
        const double* p = prefix.data() + (i + r) * cols;
        double* out = g.data() + i * cols;
        if (i < r) {
            std::copy(p, p + cols, out);
            continue;
        }
        const double* q = suffix.data() + (i - r) * cols;
        for (long long c = 0; c < cols; ++c) out[c] = pick(q[c], p[c]);
    }
}

// Square erosion (min) or dilation (max) of radius r cells, in place.
template <class Better>
void Filter(std::vector<double>& g, long long cols, long long rows, int r, Better better)
{
    std::vector<double> buffer;
    std::vector<long long> queue;
    for (long long row = 0; row < rows; ++row) RunningExtreme(g.data() + row * cols, cols, 1, r, buffer, queue, better);
    ColumnExtreme(g, cols, rows, r, better);
}

// Opening of radius r cells over the cells with a value (the others NaN): empty cells take no part,
// so a gap or the margin around the data does not widen an object.
void Open(std::vector<double>& g, long long cols, long long rows, int r)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<char> empty(g.size());
    for (size_t c = 0; c < g.size(); ++c) {
        empty[c] = std::isnan(g[c]);
        if (empty[c]) g[c] = inf;
    }
    Filter(g, cols, rows, r, [](double a, double b) { return a < b; });
    for (size_t c = 0; c < g.size(); ++c)
        if (empty[c]) g[c] = -inf;
    Filter(g, cols, rows, r, [](double a, double b) { return a > b; });
    for (size_t c = 0; c < g.size(); ++c)
        if (empty[c]) g[c] = kNone;
}

// Fills the cells without a value with the value of a nearest filled cell (4-connected steps).
void FillNearest(std::vector<double>& g, long long cols, long long rows)
{
    std::vector<long long> queue;
    for (long long c = 0; c < static_cast<long long>(g.size()); ++c)
        if (!std::isnan(g[c])) queue.push_back(c);
    if (queue.size() == g.size()) return;
    for (size_t head = 0; head < queue.size(); ++head) {
        const long long c = queue[head];
        const long long col = c % cols, row = c / cols;
        const long long next[4] = {col > 0 ? c - 1 : -1, col + 1 < cols ? c + 1 : -1, row > 0 ? c - cols : -1,
                                   row + 1 < rows ? c + cols : -1};
        for (const long long d : next)
            if (d >= 0 && std::isnan(g[d])) {
                g[d] = g[c];
                queue.push_back(d);
            }
    }
}

} // namespace

double TerrainGrid::At(double px, double py) const
{
    const double fx = std::min(std::max((px - minX) / cell - 0.5, 0.0), static_cast<double>(cols - 1));
    const double fy = std::min(std::max((py - minY) / cell - 0.5, 0.0), static_cast<double>(rows - 1));
    const long long c0 = std::min(cols - 1, static_cast<long long>(fx)), r0 = std::min(rows - 1, static_cast<long long>(fy));
    const long long c1 = std::min(cols - 1, c0 + 1), r1 = std::min(rows - 1, r0 + 1);
    const double u = fx - c0, v = fy - r0;
    const double a = z[r0 * cols + c0], b = z[r0 * cols + c1], c = z[r1 * cols + c0], d = z[r1 * cols + c1];
    return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v;
}

double TerrainGrid::GradientAt(double px, double py) const
{
    const long long col = CellAlong(px, minX, cell, cols);
    const long long row = CellAlong(py, minY, cell, rows);
    const long long cl = std::max(0LL, col - 1), cr = std::min(cols - 1, col + 1);
    const long long rl = std::max(0LL, row - 1), rr = std::min(rows - 1, row + 1);
    const double gx = cr > cl ? (z[row * cols + cr] - z[row * cols + cl]) / ((cr - cl) * cell) : 0;
    const double gy = rr > rl ? (z[rr * cols + col] - z[rl * cols + col]) / ((rr - rl) * cell) : 0;
    return std::hypot(gx, gy);
}

MorphStatus BuildTerrain(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                         const std::vector<char>& usable, const Box& box, const MorphSettings& s,
                         const std::vector<char>& anchor, TerrainGrid& terrain, std::vector<char>& low)
{
    const int n = static_cast<int>(x.size());
    low.assign(n, 0);
    const double cs = s.cell;
    const long long cols = std::max(1LL, static_cast<long long>(std::ceil((box.maxX - box.minX) / cs + 1e-9)));
    const long long rows = std::max(1LL, static_cast<long long>(std::ceil((box.maxY - box.minY) / cs + 1e-9)));
    const long long cells = cols * rows;
    auto cellOf = [&](int i) {
        const long long c = CellAlong(x[i], box.minX, cs, cols);
        const long long r = CellAlong(y[i], box.minY, cs, rows);
        return r * cols + c;
    };

    // Points by cell.
    std::vector<int> start(cells + 1, 0), order;
    for (int i = 0; i < n; ++i)
        if (usable[i]) ++start[cellOf(i) + 1];
    for (long long c = 0; c < cells; ++c) start[c + 1] += start[c];
    order.resize(start.back());
    if (order.empty()) return MorphStatus::Empty;
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int i = 0; i < n; ++i)
            if (usable[i]) order[fill[cellOf(i)]++] = i;
    }

    // Each cell's lowest point that is not a low outlier.
    std::vector<int> lowest(cells, -1);
    auto findLowest = [&](long long c) {
        int best = -1;
        for (int k = start[c]; k < start[c + 1]; ++k) {
            const int i = order[k];
            if (!low[i] && (best < 0 || z[i] < z[best])) best = i;
        }
        lowest[c] = best;
    };
    for (long long c = 0; c < cells; ++c) findLowest(c);
    std::vector<double> g(cells);
    auto minimumSurface = [&]() {
        for (long long c = 0; c < cells; ++c) g[c] = lowest[c] >= 0 ? z[lowest[c]] : kNone;
    };

    // Low outliers: a cell minimum far below nearly all the minima around it, beyond what the slope
    // explains; its points below that level are outliers.
    std::vector<double> around;
    std::vector<char> check(cells, 1), changedCell(cells, 0);
    for (int round = 0; round < kLowRounds; ++round) {
        minimumSurface();
        bool changed = false;
        std::fill(changedCell.begin(), changedCell.end(), 0);
        for (long long c = 0; c < cells; ++c) {
            if (lowest[c] < 0 || !check[c]) continue;
            const long long col = c % cols, row = c / cols;
            around.clear();
            for (long long r = std::max(0LL, row - kLowReach); r <= std::min(rows - 1, row + kLowReach); ++r)
                for (long long q = std::max(0LL, col - kLowReach); q <= std::min(cols - 1, col + kLowReach); ++q)
                    if (!std::isnan(g[r * cols + q]) && r * cols + q != c) around.push_back(g[r * cols + q]);
            if (around.size() < 3) continue;
            // A low quantile: ground beside a wall or under a canopy has lower ground around it.
            const size_t k = around.size() / 8;
            std::nth_element(around.begin(), around.begin() + k, around.end());
            const double level = around[k] - s.lowDepth - s.slope * kLowReach * cs;
            if (g[c] >= level) continue;
            for (int k = start[c]; k < start[c + 1]; ++k)
                if (z[order[k]] < level) low[order[k]] = 1;
            findLowest(c);
            changedCell[c] = 1;
            changed = true;
        }
        if (!changed) break;
        // Next round: only the cells whose neighbourhood changed.
        std::fill(check.begin(), check.end(), 0);
        for (long long c = 0; c < cells; ++c) {
            if (!changedCell[c]) continue;
            const long long col = c % cols, row = c / cols;
            for (long long r = std::max(0LL, row - kLowReach); r <= std::min(rows - 1, row + kLowReach); ++r)
                for (long long q = std::max(0LL, col - kLowReach); q <= std::min(cols - 1, col + kLowReach); ++q)
                    check[r * cols + q] = 1;
        }
    }
    minimumSurface();
    std::vector<char> object(cells, 0);
    for (long long c = 0; c < cells; ++c) object[c] = lowest[c] < 0;

    // Progressive opening: a cell that drops by more than the slope explains over the window's
    // growth belongs to an object. Past 8 cells the radius grows by an eighth at a time, so large
    // windows cost a number of steps that grows only with the logarithm of the radius.
    // A window wider than the grid changes nothing more.
    const int maxRadius = static_cast<int>(std::max(1.0, std::min(std::ceil(s.maxRadius / cs), static_cast<double>(std::max(cols, rows)))));
    std::vector<double> last = g;
    for (int r = 1;; r = std::min(maxRadius, r + std::max(1, r / 8))) {
        std::vector<double> opened = last;
        Open(opened, cols, rows, r);
        const double threshold = s.slope * r * cs;
        for (long long c = 0; c < cells; ++c)
            if (!std::isnan(last[c]) && last[c] - opened[c] > threshold) object[c] = 1;
        last.swap(opened);
        if (r == maxRadius) break;
    }

    // A cell that holds ground of the densification is terrain whatever the opening says: a
    // terrace higher than the slope allows over the window is still ground.
    for (int i = 0; i < n; ++i)
        if (anchor[i] && usable[i] && !low[i]) object[cellOf(i)] = 0; // its cell has a lowest point

    // The provisional terrain: terrain cells keep their lowest point; the others take the
    // inverse-distance mean of the nearest terrain cell in each of eight directions.
    terrain.minX = box.minX;
    terrain.minY = box.minY;
    terrain.cell = cs;
    terrain.cols = cols;
    terrain.rows = rows;
    terrain.z.assign(cells, kNone);
    bool any = false;
    for (long long c = 0; c < cells; ++c)
        if (!object[c]) {
            terrain.z[c] = z[lowest[c]];
            any = true;
        }
    if (!any) return MorphStatus::Empty;
    std::vector<double> sum(cells, 0), weight(cells, 0);
    std::vector<long long> nearest(cells);
    const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& d : steps) {
        // Visit cells so that the cell one step back along d comes first.
        const long long dc = d[0], dr = d[1];
        for (long long k = 0; k < cells; ++k) {
            const long long row = dr >= 0 ? k / cols : rows - 1 - k / cols;
            const long long col = dc >= 0 ? k % cols : cols - 1 - k % cols;
            const long long c = row * cols + col;
            const long long pr = row - dr, pc = col - dc;
            if (!object[c]) {
                nearest[c] = c;
                continue;
            }
            nearest[c] = pr >= 0 && pr < rows && pc >= 0 && pc < cols ? nearest[pr * cols + pc] : -1;
            if (nearest[c] < 0) continue;
            const double ex = static_cast<double>(nearest[c] % cols - col), ey = static_cast<double>(nearest[c] / cols - row);
            const double wgt = 1.0 / (ex * ex + ey * ey);
            sum[c] += wgt * terrain.z[nearest[c]];
            weight[c] += wgt;
        }
    }
    for (long long c = 0; c < cells; ++c)
        if (object[c] && weight[c] > 0) terrain.z[c] = sum[c] / weight[c];
    FillNearest(terrain.z, cols, rows);
    return MorphStatus::Ok;
}

} // namespace groundfilter
