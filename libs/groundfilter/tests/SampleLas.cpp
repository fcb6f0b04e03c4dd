/*
 * Loads a LAS file whole into memory, decodes its header and point records by fixed byte offsets,
 * and measures how well a filtered cloud agrees with a reference. Scoring pairs points by index,
 * so the filter must keep their order. The four counts it gathers feed the kappa calculation.
 */
#include "SampleLas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace groundfilter_test {

namespace {
template <typename T>
T Get(const std::vector<char>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
} // namespace

bool ReadSampleLas(const std::string& path, std::vector<OmbrioIO::PointCloud>& points, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the buffer empty and ends here too; the unconditional
    // header reads below stop at byte 179.
    if (b.size() < 227 || std::memcmp(b.data(), "LASF", 4) != 0) {
        error = "not a LAS file";
        return false;
    }
    const uint8_t minor = Get<uint8_t>(b, 25);
    const uint32_t offset = Get<uint32_t>(b, 96);
    const uint8_t format = Get<uint8_t>(b, 104) & 0x3f;
    const uint16_t length = Get<uint16_t>(b, 105);
    uint64_t count = Get<uint32_t>(b, 107);
    // LAS 1.4 may leave the 32-bit count at zero and store the real one in 64 bits.
    if (minor >= 4 && b.size() >= 375 && count == 0) count = Get<uint64_t>(b, 247);
    const double sx = Get<double>(b, 131), sy = Get<double>(b, 139), sz = Get<double>(b, 147);
    const double ox = Get<double>(b, 155), oy = Get<double>(b, 163), oz = Get<double>(b, 171);
    if (format > 10 || length < 20 || offset + count * length > b.size()) {
        error = "unsupported or truncated LAS file";
        return false;
    }
    points.assign(count, OmbrioIO::PointCloud{});
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = offset + i * length;
        OmbrioIO::PointCloud& p = points[i];
        p.x = Get<int32_t>(b, at) * sx + ox;
        p.y = Get<int32_t>(b, at + 4) * sy + oy;
        p.z = Get<int32_t>(b, at + 8) * sz + oz;
        p.intensity = Get<uint16_t>(b, at + 12);
        // Formats 6 and up give each return field four bits, older ones three: return 1 of 2 is
        // 0x21 here, 0x11 below. The older class byte keeps flags in its top three bits, hence the
        // mask.
        if (format >= 6) {
            p.returnNumber = Get<uint8_t>(b, at + 14) & 0x0f;
            p.numberOfReturns = Get<uint8_t>(b, at + 14) >> 4;
            p.classification = Get<uint8_t>(b, at + 16);
        } else {
            p.returnNumber = Get<uint8_t>(b, at + 14) & 0x07;
            p.numberOfReturns = (Get<uint8_t>(b, at + 14) >> 3) & 0x07;
            p.classification = Get<uint8_t>(b, at + 15) & 0x1f;
        }
    }
    return true;
}

// With a=40, b=10, c=5, d=45, observed agreement is 0.85 and chance agreement 0.5, giving 0.7.
double Scores::Kappa() const
{
    const double n = static_cast<double>(a + b + c + d);
    if (n == 0) return 0;
    const double observed = (a + d) / n;
    const double expected = ((a + b) * (a + c) + (c + d) * (b + d)) / (n * n);
    // Chance agreement reaches 1 when both clouds hold the same single class; 0 then avoids
    // dividing by zero.
    return expected < 1 ? (observed - expected) / (1 - expected) : 0;
}

Scores Score(const std::vector<OmbrioIO::PointCloud>& reference, const std::vector<OmbrioIO::PointCloud>& filtered)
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

} // namespace groundfilter_test
