/*
 * Projects points in parallel and keeps one winner per pixel. Each pixel has a 64-bit key, depth
 * in the upper half and draw order in the lower, so a single atomic minimum settles both the depth
 * test and ties, whatever order the threads run in. The passes clear the keys, project the points,
 * count the winners and write their ids. Each pass needs the one before it finished, so InParallel
 * must not return before its parts are done.
 */
#include "FrontPoints.h"
#include "InParallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Larger than any key a point can make: depth bits end at those of 1.0, and without a depth test
// the upper half is 0.
const uint64_t kEmptyPixel = ~uint64_t(0);

void KeepSmaller(uint64_t* slot, uint64_t key)
{
    uint64_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    // A failed exchange reloads `seen`, so the loop ends once the slot holds a key as small as
    // this one.
    while (key < seen && !__atomic_compare_exchange_n(slot, &seen, key, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

} // namespace

void FrontPoints(const float* xyz, size_t count, const FrontPointRule& rule, std::vector<uint32_t>& visible,
                 std::vector<uint64_t>& pixels)
{
    visible.clear();
    const int vx = rule.viewport[0], vy = rule.viewport[1], vw = rule.viewport[2], vh = rule.viewport[3];
    if (count == 0 || vw <= 0 || vh <= 0) return;
    const size_t pixelCount = size_t(vw) * size_t(vh);
    pixels.resize(pixelCount);

    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, hence the minimum of 1. 200000 points ask for 200000 /
    // 65536 + 1 = 4 parts, if the machine has that many threads.
    const unsigned parts = static_cast<unsigned>(std::min<size_t>({hardware, 16, count / 65536 + 1}));

    InParallel(parts, [&](unsigned part) {
        // Neighbouring parts share a boundary, so nothing is missed or done twice: 10 pixels in 3
        // parts give 0–3, 3–6 and 6–10.
        const size_t from = pixelCount * part / parts, to = pixelCount * (part + 1) / parts;
        std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(from), pixels.begin() + static_cast<std::ptrdiff_t>(to),
                  kEmptyPixel);
    });

    const float* m = rule.matrix;
    const float halfW = vw * 0.5f, halfH = vh * 0.5f;
    const float centreX = vx + halfW, centreY = vy + halfH;
    const float depthScale = (rule.depthFar - rule.depthNear) * 0.5f, depthCentre = (rule.depthFar + rule.depthNear) * 0.5f;
    // Of two points in one pixel the smaller key shows: depth first (when tested), then draw order.
    const bool laterWins = !rule.depthTest || rule.lessOrEqual;
    uint64_t* slots = pixels.data();

    InParallel(parts, [&](unsigned part) {
        const size_t from = count * part / parts, to = count * (part + 1) / parts;
        for (size_t i = from; i < to; ++i) {
            const float x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
            const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
            const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
            const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
            const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
            // Outside the view volume a point is clipped away.
            if (!(cw > 0) || !(std::fabs(cx) <= cw) || !(std::fabs(cy) <= cw) || !(std::fabs(cz) <= cw)) continue;
            const float inverse = 1.0f / cw;
            // Window positions are rounded to 1/256 pixel before the pixel is taken: 10.999
            // becomes 2816 / 256 = 11, where plain truncation would give 10. The shift rounds down
            // for negative values too.
            const long rx = std::lround((cx * inverse * halfW + centreX) * 256.0f);
            const long ry = std::lround((cy * inverse * halfH + centreY) * 256.0f);
            const int px = static_cast<int>(rx >> 8) - vx;
            const int py = static_cast<int>(ry >> 8) - vy;
            if (px < 0 || py < 0 || px >= vw || py >= vh) continue;
            // Reversing the order lets the later point win a minimum: of points 5 and 9, 9 has the
            // smaller value, 0xFFFFFFF6 against 0xFFFFFFFA. Point numbers must fit in 32 bits.
            const uint32_t order = laterWins ? 0xFFFFFFFFu - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
            uint64_t key = order;
            if (rule.depthTest) {
                // The clamp removes rounding overshoot; a negative depth would have its sign bit
                // set and sort behind everything.
                float depth = std::min(1.0f, std::max(0.0f, cz * inverse * depthScale + depthCentre));
                uint32_t bits;
                std::memcpy(&bits, &depth, sizeof bits); // non-negative floats order as their bits
                key |= uint64_t(bits) << 32;
            }
            KeepSmaller(slots + size_t(py) * size_t(vw) + size_t(px), key);
        }
    });

    // Count, then write each part's ids at its offset: no allocation once the buffers are grown.
    std::vector<size_t> offsets(parts + 1, 0);
    InParallel(parts, [&](unsigned part) {
        const size_t from = pixelCount * part / parts, to = pixelCount * (part + 1) / parts;
        size_t found = 0;
        for (size_t p = from; p < to; ++p) found += slots[p] != kEmptyPixel;
        offsets[part + 1] = found;
    });
    // Counts become start positions: 3, 0 and 5 winners give offsets 0, 3, 3 and 8, so the parts
    // write to separate ranges without locking.
    for (unsigned part = 0; part < parts; ++part) offsets[part + 1] += offsets[part];
    visible.resize(offsets[parts]);
    InParallel(parts, [&](unsigned part) {
        const size_t from = pixelCount * part / parts, to = pixelCount * (part + 1) / parts;
        uint32_t* out = visible.data() + offsets[part];
        for (size_t p = from; p < to; ++p) {
            const uint64_t key = slots[p];
            if (key == kEmptyPixel) continue;
            const uint32_t order = static_cast<uint32_t>(key);
            *out++ = laterWins ? 0xFFFFFFFFu - order : order;
        }
    });
}
