// Generated LAS files with every field of every record set, a LAS file's records as stored,
// and the check that a tool's output holds its input's
// records byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "LasFileContents.h"

namespace ombrio_test {

template <class T>
T GetBytes(const std::string& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// A LAS file's parts as stored.
struct Stored {
    int format = 0;
    size_t length = 0;
    std::string vlrs;                 // the bytes between the header and the points
    std::vector<std::string> records;
    std::string tail;                 // what follows the points (extended records)
};

inline Stored Parse(const std::string& b)
{
    Stored s;
    const size_t headerSize = GetBytes<uint16_t>(b, 94), offset = GetBytes<uint32_t>(b, 96);
    s.format = static_cast<uint8_t>(b[104]);
    s.length = GetBytes<uint16_t>(b, 105);
    uint64_t count = GetBytes<uint32_t>(b, 107);
    if (b[25] == 4) count = GetBytes<uint64_t>(b, 247);
    s.vlrs = b.substr(headerSize, offset - headerSize);
    for (uint64_t k = 0; k < count; ++k) s.records.push_back(b.substr(offset + k * s.length, s.length));
    s.tail = b.substr(std::min(b.size(), size_t(offset + count * s.length)));
    return s;
}

// Every record of the output is an input record (found by its x and y), byte for byte
// outside the bits `changed` masks (by byte position); the records around the points are the
// input's; the independent checker passes the output (unless the caller runs it over many
// outputs at once).
inline void ExpectRecordsKept(const std::string& input, const std::string& output, const std::string& changed,
                       size_t expectedCount = 0, bool runChecker = true)
{
    const Stored in = Parse(input), out = Parse(FileBytes(output));
    ASSERT_GE(in.records.size(), 1u);
    ASSERT_EQ(out.format, in.format);
    ASSERT_EQ(out.length, in.length);
    EXPECT_EQ(out.vlrs, in.vlrs) << "variable-length records";
    EXPECT_EQ(out.tail, in.tail) << "extended records";
    if (expectedCount) {
        EXPECT_EQ(out.records.size(), expectedCount);
    }
    EXPECT_FALSE(out.records.empty());
    std::multimap<std::string, const std::string*> byPosition;
    for (const std::string& rec : in.records) byPosition.emplace(rec.substr(0, 8), &rec);
    auto same = [&](const std::string& a, const std::string& b) {
        for (size_t k = 0; k < a.size(); ++k) {
            const auto m = static_cast<uint8_t>(k < changed.size() ? changed[k] : 0);
            if ((uint8_t(a[k]) & ~m) != (uint8_t(b[k]) & ~m)) return k;
        }
        return a.size();
    };
    size_t differing = 0;
    for (size_t i = 0; i < out.records.size() && differing < 3; ++i) {
        const std::string& rec = out.records[i];
        const auto range = byPosition.equal_range(rec.substr(0, 8));
        ASSERT_NE(range.first, range.second) << "written point " << i << " is no input record's";
        size_t at = 0;
        for (auto it = range.first; it != range.second && at < rec.size(); ++it) at = same(rec, *it->second);
        if (at < rec.size()) {
            ++differing;
            ADD_FAILURE() << "written point " << i << ": byte " << at << " was "
                          << int(uint8_t(range.first->second->at(at))) << ", is " << int(uint8_t(rec[at]));
        }
    }
    if (!runChecker) return;
    const std::string check = LasCheck(output);
    EXPECT_NE(check.find("PASS"), std::string::npos) << check;
}

constexpr int kStandardRecordLength[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
template <class T>
inline void PutBytes(std::string& b, size_t at, T v)
{
    std::memcpy(&b[at], &v, sizeof(T));
}

struct RecordLayout {
    int minor = 2;
    int format = 0;
    int extra = 0;      // extra bytes per record, described by a record of their own
    bool evlr = false;  // an extended record after the points
    int x0 = 0;         // metres east of the usual square
    bool described = true; // false: the extra bytes have no description (older deliveries)
};

inline std::string LayoutName(const RecordLayout& l)
{
    return "v1" + std::to_string(l.minor) + "_f" + std::to_string(l.format) +
           (l.extra ? (l.described ? "_eb" : "_ub") : "") +
           (l.evlr ? "_evlr" : "");
}

// A LAS file of a 20 m square of points every half metre over gently sloping ground, with a few
// points high above it, every field of every record set from a seeded generator.
inline std::string GenerateRecords(const RecordLayout& l)
{
    std::mt19937 rng(1234u + unsigned(l.format) * 31u + unsigned(l.minor) * 7u + unsigned(l.extra) + unsigned(l.x0) * 101u);
    auto r = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const int F = l.format, length = kStandardRecordLength[F] + l.extra;
    const size_t headerSize = l.minor == 4 ? 375 : 227;
    std::string vlrs;
    uint32_t vlrCount = 0;
    if (l.extra && l.described) {
        std::string v(54 + 192, '\0');
        PutBytes<uint16_t>(v, 0, 0);
        std::memcpy(&v[2], "LASF_Spec", 9);
        PutBytes<uint16_t>(v, 18, 4);
        PutBytes<uint16_t>(v, 20, 192);
        std::memcpy(&v[22], "extra bytes", 11);
        v[54 + 2] = 0;                           // undocumented bytes
        v[54 + 3] = static_cast<char>(l.extra);  // their count
        std::memcpy(&v[54 + 4], "stem", 4);
        vlrs += v;
        ++vlrCount;
    }
    const size_t offset = headerSize + vlrs.size();
    std::vector<std::string> records;
    const double scale = 0.01, ox = 500000, oy = 4000000;
    double mn[3] = {1e300, 1e300, 1e300}, mx[3] = {-1e300, -1e300, -1e300};
    uint64_t byReturn[15] = {};
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const bool high = i % 9 == 4 && j % 9 == 4;
            const int32_t X = l.x0 * 100 + i * 50, Y = j * 50, Z = 10000 + i * 3 + j * 2 + (high ? 1500 : 0);
            std::string rec(size_t(length), '\0');
            for (char& c : rec) c = static_cast<char>(r(256));
            PutBytes(rec, 0, X), PutBytes(rec, 4, Y), PutBytes(rec, 8, Z);
            unsigned ret, n;
            if (F <= 5) {
                n = 1 + r(5), ret = 1 + r(n);
                rec[14] = static_cast<char>(ret | n << 3 | r(2) << 6 | r(2) << 7);
                rec[15] = static_cast<char>(r(32) | (i + j) % 8 << 5); // every combination of flags
                rec[16] = static_cast<char>(int(r(181)) - 90);
                if (F == 1 || F >= 3) PutBytes<double>(rec, 20, 1e8 + i * 100 + j * 0.25);
            } else {
                n = 1 + r(15), ret = 1 + r(n);
                rec[14] = static_cast<char>(ret | n << 4);
                rec[15] = static_cast<char>(r(256)); // flags, scanner channel, direction, edge
                PutBytes<int16_t>(rec, 18, static_cast<int16_t>(int(r(30001)) - 15000));
                PutBytes<double>(rec, 22, 1e8 + i * 100 + j * 0.25);
            }
            ++byReturn[ret - 1];
            const double v[3] = {X * scale + ox, Y * scale + oy, Z * scale};
            for (int a = 0; a < 3; ++a) mn[a] = std::min(mn[a], v[a]), mx[a] = std::max(mx[a], v[a]);
            records.push_back(rec);
        }
    std::string evlr;
    if (l.evlr) {
        evlr.assign(60 + 100, '\0');
        std::memcpy(&evlr[2], "OmbrioTest", 10);
        PutBytes<uint16_t>(evlr, 18, 7);
        PutBytes<uint64_t>(evlr, 20, 100);
        std::memcpy(&evlr[28], "after the points", 16);
        for (int k = 0; k < 100; ++k) evlr[60 + size_t(k)] = static_cast<char>(k * 7 + 1);
    }
    std::string h(headerSize, '\0');
    std::memcpy(&h[0], "LASF", 4);
    h[24] = 1, h[25] = static_cast<char>(l.minor);
    std::memcpy(&h[26], "generator", 9);
    PutBytes<uint16_t>(h, 94, uint16_t(headerSize));
    PutBytes<uint32_t>(h, 96, uint32_t(offset));
    PutBytes<uint32_t>(h, 100, vlrCount);
    h[104] = static_cast<char>(F);
    PutBytes<uint16_t>(h, 105, uint16_t(length));
    const uint64_t count = records.size();
    if (F < 6) {
        PutBytes<uint32_t>(h, 107, uint32_t(count));
        for (int k = 0; k < 5; ++k) PutBytes<uint32_t>(h, 111 + 4 * size_t(k), uint32_t(byReturn[k]));
    }
    for (int a = 0; a < 3; ++a) PutBytes<double>(h, 131 + 8 * size_t(a), scale);
    PutBytes<double>(h, 155, ox), PutBytes<double>(h, 163, oy), PutBytes<double>(h, 171, 0.0);
    for (int a = 0; a < 3; ++a) {
        PutBytes<double>(h, 179 + 16 * size_t(a), mx[a]);
        PutBytes<double>(h, 187 + 16 * size_t(a), mn[a]);
    }
    if (l.minor == 4) {
        PutBytes<uint64_t>(h, 235, l.evlr ? offset + count * uint64_t(length) : 0);
        PutBytes<uint32_t>(h, 243, l.evlr ? 1 : 0);
        PutBytes<uint64_t>(h, 247, count);
        for (int k = 0; k < 15; ++k) PutBytes<uint64_t>(h, 255 + 8 * size_t(k), byReturn[k]);
    }
    std::string file = h + vlrs;
    for (const std::string& rec : records) file += rec;
    return file + evlr;
}

} // namespace ombrio_test
