#include "FILTER.h"

#include "TinDensify.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint8_t kGround = 2;
constexpr uint8_t kUnclassified = 1;
constexpr uint8_t kNoise = 7;
// Share of a square's progress that the filter fills; the caller's cut and write take the rest.
constexpr double kFilterShare = 0.89;

bool SettingsValid(const FILTER& f)
{
    const auto finite = [](double v) { return std::isfinite(v); };
    return f.MaxIterations >= 0 && finite(f.TinAngle) && f.TinAngle > 0 && f.TinAngle < 90 &&
           finite(f.TinDistance) && f.TinDistance > 0 && finite(f.GridSize) && f.GridSize > 0 &&
           finite(f.SeedSlope) && f.SeedSlope >= 0 && f.SeedSlope <= 89 && finite(f.MinEdgeLength) &&
           f.MinEdgeLength >= 0 && f.SeedCandidates >= 1 && f.SeedRounds >= 0 && f.FinalOffsetCm >= 0;
}

} // namespace

int FILTER::LasFilter(std::vector<OmbrioIO::PointCloud>& points, double maxX, double minX, double maxY,
                      double minY, CProcessBase* progress, std::vector<double>& counters, double& fraction)
{
    try {
        if (!SettingsValid(*this) || points.empty() || points.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
            return 4;

        // This square's share of the run: 1 / (inputs * squares).
        double share = 0;
        if (counters.size() >= 4 && std::isfinite(counters[0]) && std::isfinite(counters[2]) &&
            counters[0] >= 1 && counters[2] >= 1)
            share = kFilterShare / (counters[0] * counters[2]);
        const double start = std::isfinite(fraction) ? fraction : 0.0;

        // The usable points and their extent.
        const size_t n = points.size();
        std::vector<char> usable(n, 0);
        double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0, z0 = x0;
        for (size_t i = 0; i < n; ++i) {
            const OmbrioIO::PointCloud& p = points[i];
            if (p.classification == kNoise || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            usable[i] = 1;
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
            z0 = std::min(z0, p.z);
        }
        if (!(x0 <= x1)) return 4; // nothing to seed from
        // An echo with a later echo of its pulse lies above something, so it is never ground.
        // Inconsistent return fields count as last; without any last echo, every echo counts.
        std::vector<char> candidate(usable);
        bool anyLast = false;
        for (size_t i = 0; i < n; ++i) {
            const OmbrioIO::PointCloud& p = points[i];
            const bool last = p.returnNumber == 0 || p.numberOfReturns == 0 || p.returnNumber >= p.numberOfReturns;
            if (!last) candidate[i] = 0;
            anyLast = anyLast || (last && usable[i]);
        }
        if (!anyLast) candidate = usable;
        std::vector<char> splitEcho(n, 0);
        for (size_t i = 0; i < n; ++i) splitEcho[i] = usable[i] && !candidate[i];
        // The given box, where it reaches beyond the points, by at most two cells: a header's
        // nonsense extent must not blow up the grid.
        const double reach = 2 * GridSize;
        if (std::isfinite(minX) && std::isfinite(maxX) && minX <= maxX) {
            x0 = std::min(x0, std::max(minX, x0 - reach));
            x1 = std::max(x1, std::min(maxX, x1 + reach));
        }
        if (std::isfinite(minY) && std::isfinite(maxY) && minY <= maxY) {
            y0 = std::min(y0, std::max(minY, y0 - reach));
            y1 = std::max(y1, std::min(maxY, y1 + reach));
        }

        // Local coordinates: map coordinates lose no precision in the triangulation.
        std::vector<double> x(n), y(n), z(n);
        for (size_t i = 0; i < n; ++i) {
            if (!usable[i]) continue;
            x[i] = points[i].x - x0;
            y[i] = points[i].y - y0;
            z[i] = points[i].z - z0;
        }
        groundfilter::Box box{0, 0, x1 - x0, y1 - y0};

        groundfilter::DensifySettings s;
        s.gridSize = GridSize;
        s.tinAngle = TinAngle;
        s.tinDistance = TinDistance;
        s.seedSlope = SeedSlope;
        s.minEdgeLength = MinEdgeLength;
        s.maxIterations = MaxIterations;
        s.seedCandidates = SeedCandidates;
        s.seedRounds = SeedRounds;
        s.finalOffset = FinalOffsetCm / 100.0;

        std::function<bool(double)> report;
        if (progress) {
            report = [&](double done) {
                fraction = start + share * done;
                return progress->SetPos(fraction);
            };
        }
        std::vector<char> ground;
        switch (groundfilter::DensifyGround(x, y, z, candidate, splitEcho, box, s, report, ground)) {
        case groundfilter::DensifyStatus::Ok:
            break;
        case groundfilter::DensifyStatus::Cancelled:
            return 1;
        default:
            return 4;
        }

        for (size_t i = 0; i < n; ++i) {
            uint8_t& c = points[i].classification;
            if (ground[i])
                c = kGround;
            else if (c == kGround)
                c = kUnclassified;
        }
        fraction = start + share;
        return 0;
    } catch (...) {
        return 4;
    }
}
