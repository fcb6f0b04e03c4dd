#include "HeightSort.h"

#include "HugePageAllocator.h"
#include "InParallel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace {

// Puts points[target[i]] at position i for every i. The records are gathered in parallel into
// a scratch block and copied back: far faster than moving them in place one cycle at a time,
// which is left for when no scratch block can be had.
void ApplyOrder(std::vector<OmbrioIO::PointCloud>& points, uint32_t* target)
{
    const size_t n = points.size();
    HugePageAllocator<OmbrioIO::PointCloud> allocator;
    OmbrioIO::PointCloud* scratch = nullptr;
    try {
        scratch = allocator.allocate(n);
    } catch (const std::bad_alloc&) {
        for (size_t start = 0; start < n; ++start) {
            if (target[start] == start) continue;
            OmbrioIO::PointCloud held = points[start];
            size_t at = start;
            while (target[at] != start) {
                const size_t from = target[at];
                points[at] = points[from];
                target[at] = static_cast<uint32_t>(at);
                at = from;
            }
            points[at] = held;
            target[at] = static_cast<uint32_t>(at);
        }
        return;
    }
    const unsigned parts = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    InParallel(parts, [&](unsigned part) {
        const size_t from = n * part / parts, to = n * (part + 1) / parts;
        for (size_t i = from; i < to; ++i) new (scratch + i) OmbrioIO::PointCloud(points[target[i]]);
    });
    InParallel(parts, [&](unsigned part) {
        const size_t from = n * part / parts, to = n * (part + 1) / parts;
        std::copy(scratch + from, scratch + to, points.begin() + static_cast<std::ptrdiff_t>(from));
    });
    allocator.deallocate(scratch, n);
}

} // namespace

// Sorts points by z, ascending and stable. Heights read from a file lie on its z grid, so a
// counting sort over the grid steps gives the order; heights off the grid or too far apart
// for it take a radix sort of their bit patterns.
void SortByHeight(std::vector<OmbrioIO::PointCloud>& points, double scaleZ, double headerLow, double headerHigh)
{
    const size_t n = points.size();
    if (n < 2) return;
    std::vector<uint32_t, HugePageAllocator<uint32_t>> target(n); // position i takes record target[i]

    // Counts the grid steps above `low`, keeping each point's step; false when a height lies
    // off the grid (the step would merge heights that differ) or outside [low, high].
    const double kMostSteps = double(1 << 22);
    std::vector<uint32_t, HugePageAllocator<uint32_t>> stepOf;
    std::vector<uint32_t> counts;
    auto countSteps = [&](double low, double high) {
        if (!(scaleZ > 0) || !std::isfinite(low) || !std::isfinite(high) || !(high >= low) ||
            !((high - low) / scaleZ < kMostSteps))
            return false;
        const double inverse = 1.0 / scaleZ;
        const size_t steps = static_cast<size_t>((high - low) * inverse + 0.5) + 1;
        counts.assign(steps + 1, 0);
        stepOf.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double exact = (points[i].z - low) * inverse;
            if (!(exact > -0.5)) return false;
            const size_t nearest = static_cast<size_t>(exact + 0.5);
            if (nearest >= steps || std::fabs(exact - static_cast<double>(nearest)) > 0.25) return false;
            stepOf[i] = static_cast<uint32_t>(nearest);
            ++counts[nearest + 1];
        }
        return true;
    };
    // The header's bounds save a pass over the points; a header that is wrong costs the pass.
    bool counted = countSteps(headerLow, headerHigh);
    if (!counted) {
        double low = points[0].z, high = points[0].z;
        for (const OmbrioIO::PointCloud& p : points) {
            low = std::min(low, p.z);
            high = std::max(high, p.z);
        }
        counted = countSteps(low, high);
    }
    if (counted) {
        for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        for (size_t i = 0; i < n; ++i) target[counts[stepOf[i]]++] = static_cast<uint32_t>(i);
    }
    stepOf = decltype(stepOf)();
    if (!counted) {
        struct Key {
            uint64_t bits;
            uint32_t index;
        };
        std::vector<Key> keys(n), spare(n);
        for (size_t i = 0; i < n; ++i) {
            double z = points[i].z;
            if (z == 0) z = 0; // -0 and +0 sort together
            uint64_t bits;
            std::memcpy(&bits, &z, sizeof bits);
            // Order-preserving map of IEEE doubles onto unsigned integers (NaN last).
            bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
            keys[i] = {bits, static_cast<uint32_t>(i)};
        }
        std::vector<size_t> counts(1 << 16);
        // The lowest 16 bits are left out: heights that agree in the other 48 differ by less
        // than 2^-36 of their value, far below any LAS scale step.
        for (int shift = 16; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0);
            for (const Key& k : keys) ++counts[(k.bits >> shift) & 0xFFFF];
            if (counts[(keys[0].bits >> shift) & 0xFFFF] == n) continue; // one digit value: nothing moves
            size_t sum = 0;
            for (size_t& c : counts) {
                const size_t here = c;
                c = sum;
                sum += here;
            }
            for (const Key& k : keys) spare[counts[(k.bits >> shift) & 0xFFFF]++] = k;
            keys.swap(spare);
        }
        for (size_t i = 0; i < n; ++i) target[i] = keys[i].index;
    }
    ApplyOrder(points, target.data());
}
