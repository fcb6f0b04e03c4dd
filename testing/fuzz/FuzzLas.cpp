// The bytes are a LAS file: header load, the whole-file, run, id-list and area reads, then a
// write of what was read, read back, and an append to it.
#include "FuzzCommon.h"

#include "LASIO.h"

#include <cmath>
#include <vector>

using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::Scratch("in.las");
    const std::string copy = fuzz::Scratch("copy.las");
    fuzz::WriteFile(path, data, size);

    CLASIO io;
    if (!io.LoadFile(path)) return 0;
    const OmbrioIO::PointHeader& h = io.header;
    const bool whole = io.ReadData(nullptr);
    // Never more points than the bytes can hold, whatever the header claims.
    FUZZ_CHECK(io.points.size() <= size / 20);

    std::vector<PointCloud> run;
    io.ReadData(1, 100, run);
    FUZZ_CHECK(run.size() <= 100);
    std::vector<XYZ> xyz;
    io.ReadData(0, 50, xyz);
    const int n = static_cast<int>(h.pointRecordsCount);
    std::vector<int> ids{0, 3, n - 1, n, -1, 1 << 30, 2, 3};
    std::vector<PointCloud> listed;
    io.ReadData(ids, listed, nullptr);
    FUZZ_CHECK(listed.size() <= ids.size());
    io.ReadData(ids, xyz);

    // Area reads through the index: the whole extent, its lower-left quarter, a circle.
    const double midX = h.minX / 2 + h.maxX / 2, midY = h.minY / 2 + h.maxY / 2;
    std::vector<int> found;
    io.ReadGridSeek(h.minX, h.maxX, h.minY, h.maxY, found);
    std::vector<PointCloud> area;
    OmbrioIO::ReadData(path, h.minX, midX, h.minY, midY, area);
    std::vector<XYZ> unclassified;
    OmbrioIO::ReadData(path, h.minX, h.maxX, h.minY, h.maxY, unclassified, 2);
    OmbrioIO::ReadData(path, midX, midY, (h.maxX - h.minX) / 3, area);
    FUZZ_CHECK(found.size() <= size / 20 && area.size() <= 2 * size / 20);

    if (!whole) return 0;
    CLASIO out;
    out.header = h;
    out.points = io.points;
    if (!out.WriteLas(copy)) return 0;
    // A file written without complaint reads back whole.
    CLASIO back;
    FUZZ_CHECK(back.LoadFile(copy));
    FUZZ_CHECK(back.ReadData(nullptr));
    FUZZ_CHECK(back.points.size() == io.points.size());
    std::vector<PointCloud> more(io.points.begin(), io.points.begin() + std::min<size_t>(io.points.size(), 5));
    if (OmbrioIO::AppendLas(copy, out.header, more)) {
        CLASIO appended;
        FUZZ_CHECK(appended.LoadFile(copy));
        FUZZ_CHECK(appended.ReadData(nullptr));
        FUZZ_CHECK(appended.points.size() == io.points.size() + more.size());
    }
    return 0;
}
