// Small LAS fixtures made in code, and byte-level helpers for damaging them.
#pragma once

#include "LASIO.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace las_test {

// Makes LAS files for other tests: MakeHeader and MakePoints build the input, and WriteFixture
// saves both through CLASIO. ReadBytes, Put and WriteBytes then allow a saved file to be loaded
// whole, altered at a byte offset and stored again. MakeHeader sets neither a point count nor a
// box.
inline OmbrioIO::PointHeader MakeHeader(int format, int minor = 2, double scale = 0.01, double offset = 0)
{
    OmbrioIO::PointHeader h;
    h.versionMajor = 1;
    h.versionMinor = static_cast<uint8_t>(minor);
    h.dataFormatId = static_cast<uint8_t>(format);
    h.systemId = "fixture";
    h.softwareId = "not ours";
    h.creationDOY = 100;
    h.creationYear = 2024;
    h.scaleX = h.scaleY = h.scaleZ = scale;
    h.offsetX = h.offsetY = h.offsetZ = offset;
    return h;
}

// Points on a grid of whole centimetres inside [x0, x0 + size) x [y0, y0 + size), with
// every attribute varied; classes cycle through 1..6, so a sixth is ground (class 2).
inline std::vector<OmbrioIO::PointCloud> MakePoints(size_t n, unsigned seed, double x0 = 1000, double y0 = 2000,
                                                    double size = 100)
{
    std::mt19937 rng(seed);
    // With size 100 the draws run from 0 to 9999, so x stays at or below x0 + 99.99. A size under
    // 0.01 would make the range invalid.
    std::uniform_int_distribution<int> cm(0, static_cast<int>(size * 100) - 1);
    std::vector<OmbrioIO::PointCloud> pts(n);
    for (size_t i = 0; i < n; ++i) {
        OmbrioIO::PointCloud& p = pts[i];
        // All draws share one generator, so an added or reordered draw changes the points that
        // follow for the same seed.
        p.x = x0 + cm(rng) / 100.0;
        p.y = y0 + cm(rng) / 100.0;
        p.z = 300 + (cm(rng) % 5000) / 100.0;
        p.gpsTime = 1000.5 + i;
        // Wraps past 16 bits: i = 9363 gives 65541, stored as 5.
        p.intensity = static_cast<uint16_t>(i * 7);
        p.scanAngleRank = static_cast<int8_t>(static_cast<int>(i % 61) - 30);
        p.returnNumber = static_cast<uint16_t>(1 + i % 4);
        p.numberOfReturns = 4;
        p.classification = static_cast<uint8_t>(1 + i % 6);
        p.userData = static_cast<uint8_t>(i % 251);
        p.red = static_cast<uint16_t>(i * 3);
        p.green = static_cast<uint16_t>(i * 5);
        p.blue = static_cast<uint16_t>(i * 11);
        p.flightLineEdge = i % 2;
        p.scanDirection = (i / 2) % 2;
        p.pointSourceId = static_cast<uint16_t>(i % 3);
    }
    return pts;
}

// Copies the header and points into a fresh CLASIO, so the caller's own stay unchanged.
inline bool WriteFixture(const std::string& path, const OmbrioIO::PointHeader& h,
                         const std::vector<OmbrioIO::PointCloud>& pts)
{
    OmbrioIO::CLASIO io;
    io.header = h;
    io.points = pts;
    return io.WriteLas(path);
}

// A file that cannot be opened gives an empty vector, which callers must not index.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies instead of casting a pointer, because LAS fields such as the count at 107 are unaligned.
// The caller ensures that at + sizeof(T) stays within b.
template <class T>
T Get(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// Name T explicitly, since it sets how many bytes change; the vector never grows.
template <class T>
void Put(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

} // namespace las_test
