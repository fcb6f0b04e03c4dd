// A fixed LAS file with fuzzed bytes as its ".ldx" index. The bytes are taken three ways:
// as the index file itself; as one with the LAS file's fingerprint written in; or as edits
// to a good index sealed with a valid fingerprint and checksum, so that the checks behind the
// checksum are reached. Box and circle reads must always equal a filter of the whole file.
#include "FuzzCommon.h"

#include "LASIO.h"
#include "LasFile.h"

#include <cmath>
#include <cstring>
#include <vector>

using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
namespace las = OmbrioIO::las;

namespace {

std::string lasPath, ldxPath;
std::vector<PointCloud> all;
OmbrioIO::PointHeader header;
las::SpatialIndex good;
std::vector<uint8_t> goodHead; // magic, version, sizes and fingerprint of a good index file

// 1500 points in a strip, a cluster in one corner and a few beyond the header extent.
void MakeFixture()
{
    CLASIO io;
    io.header.versionMajor = 1;
    io.header.versionMinor = 2;
    io.header.dataFormatId = 1;
    io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.01;
    uint32_t s = 12345;
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 1500; ++i) {
        PointCloud p{};
        const bool corner = i % 5 == 0;
        p.x = 500 + (corner ? next() % 300 : next() % 20000) / 100.0;
        p.y = 800 + (corner ? next() % 300 : next() % 6000) / 100.0;
        p.z = 100 + (next() % 3000) / 100.0;
        p.returnNumber = 1;
        p.numberOfReturns = 1;
        p.classification = static_cast<uint8_t>(1 + i % 5);
        p.gpsTime = i;
        io.points.push_back(p);
    }
    lasPath = fuzz::Scratch("fixed.las");
    ldxPath = las::IndexPathFor(lasPath);
    if (!io.WriteLas(lasPath)) std::abort();
    CLASIO back;
    if (!back.LoadFile(lasPath) || !back.ReadData(nullptr)) std::abort();
    all = back.points;
    header = back.header;
    std::shared_ptr<las::OpenFile> file = las::OpenLas(lasPath);
    good = *las::BuildIndex(*file);
    if (!las::SaveIndex(ldxPath, good, file->MakeFingerprint())) std::abort();
    FILE* f = std::fopen(ldxPath.c_str(), "rb");
    goodHead.resize(96);
    if (!f || std::fread(goodHead.data(), 1, goodHead.size(), f) != goodHead.size()) std::abort();
    std::fclose(f);
}

// Whether an area read reaches the index at all: the box must overlap the header extent.
bool Hits(double xmin, double xmax, double ymin, double ymax)
{
    return !(xmax <= header.minX || ymax <= header.minY || xmin >= header.maxX || ymin >= header.maxY);
}

template <class T>
T Take(const uint8_t*& p, const uint8_t* end)
{
    T v{};
    const size_t n = std::min<size_t>(sizeof(T), size_t(end - p));
    std::memcpy(&v, p, n);
    p += n;
    return v;
}

bool Same(const PointCloud& a, const PointCloud& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime; }

void CheckBox(double xmin, double xmax, double ymin, double ymax)
{
    std::vector<PointCloud> got;
    OmbrioIO::ReadData(lasPath, xmin, xmax, ymin, ymax, got);
    std::vector<PointCloud> want;
    if (Hits(xmin, xmax, ymin, ymax) && xmin <= xmax && ymin <= ymax)
        for (const PointCloud& p : all)
            if (p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax) want.push_back(p);
    FUZZ_CHECK(got.size() == want.size());
    for (size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(Same(got[i], want[i]));
}

void CheckCircle(double cx, double cy, double r)
{
    std::vector<PointCloud> got;
    OmbrioIO::ReadData(lasPath, cx, cy, r, got);
    std::vector<PointCloud> want;
    if (Hits(cx - r, cx + r, cy - r, cy + r))
        for (const PointCloud& p : all)
            if (std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y)) <= r) want.push_back(p);
    FUZZ_CHECK(got.size() == want.size());
    for (size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(Same(got[i], want[i]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    MakeFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    std::shared_ptr<las::OpenFile> file = las::OpenLas(lasPath);
    FUZZ_CHECK(file);
    if (mode == 0) {
        fuzz::WriteFile(ldxPath, p, size_t(end - p));
    } else if (mode == 1) {
        // The index header of a good file, so that the checks behind it are reached.
        std::vector<uint8_t> bytes(p, end);
        if (!bytes.empty()) std::memcpy(bytes.data(), goodHead.data(), std::min(bytes.size(), goodHead.size()));
        fuzz::WriteFile(ldxPath, bytes.data(), bytes.size());
    } else {
        // Edits to a good index, sealed: op, position, value.
        las::SpatialIndex idx = good;
        while (end - p >= 9) {
            const uint8_t op = Take<uint8_t>(p, end);
            const uint32_t at = Take<uint32_t>(p, end);
            const uint32_t value = Take<uint32_t>(p, end);
            switch (op % 8) {
            case 0: idx.ids[at % idx.ids.size()] = value; break;
            case 1: idx.ids[at % idx.ids.size()] = value % idx.ids.size(); break;
            case 2: std::swap(idx.ids[at % idx.ids.size()], idx.ids[value % idx.ids.size()]); break;
            case 3: idx.cellStart[at % idx.cellStart.size()] = value; break;
            case 4: idx.cellStart[at % idx.cellStart.size()] += int32_t(value) % 8; break;
            case 5: idx.cellSize *= 1.0 + (int32_t(value) % 16) / 8.0; break;
            case 6: idx.originX += int32_t(value) % 100; idx.originY -= int32_t(at) % 100; break;
            default: std::swap(idx.cols, idx.rows); break;
            }
        }
        if (!las::SaveIndex(ldxPath, idx, file->MakeFingerprint())) std::abort();
    }
    file.reset();
    las::DropOpening(lasPath);

    // Boxes from the remaining bytes of the input, plus fixed ones.
    CheckBox(400, 800, 700, 900);
    CheckBox(500, 503, 800, 803);
    CheckBox(601.5, 601.5, 830.25, 830.25);
    CheckCircle(510, 810, 15);
    const uint8_t* q = data + 1;
    const double bx = 480 + Take<uint16_t>(q, end) % 24000 / 100.0, by = 780 + Take<uint16_t>(q, end) % 10000 / 100.0;
    const double bw = Take<uint16_t>(q, end) % 8000 / 100.0, bh = Take<uint16_t>(q, end) % 8000 / 100.0;
    CheckBox(bx, bx + bw, by, by + bh);
    CheckCircle(bx, by, bw);
    return 0;
}
