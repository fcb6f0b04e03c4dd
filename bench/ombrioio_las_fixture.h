// A generated format-1 LAS file of 20 million points over 1 km² (20 points per m²), laid
// out as an airborne survey: ten flight lines of 100 m, each swept by 1,000 scan lines; and
// a copy of any LAS file with the same records in shuffled order, as merged tiles have them.
#pragma once

#include "LASIO.h"
#include "LasFileWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace las_bench {

constexpr int kLines = 10;
constexpr int kScansPerLine = 1000;
constexpr int kPointsPerScan = 2000;
constexpr size_t kPoints = size_t(kLines) * kScansPerLine * kPointsPerScan;
constexpr double kX0 = 500000, kY0 = 5000000;

inline OmbrioIO::PointHeader SurveyHeader()
{
    OmbrioIO::PointHeader h;
    h.versionMajor = 1;
    h.versionMinor = 2;
    h.dataFormatId = 1;
    h.scaleX = h.scaleY = h.scaleZ = 0.01;
    h.offsetX = kX0;
    h.offsetY = kY0;
    return h;
}

inline void FillSurvey(std::vector<OmbrioIO::PointCloud>& pts)
{
    pts.resize(kPoints);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> jitter(0, 1), across(0, 100), height(400, 440);
    size_t i = 0;
    for (int line = 0; line < kLines; ++line)
        for (int scan = 0; scan < kScansPerLine; ++scan)
            for (int k = 0; k < kPointsPerScan; ++k, ++i) {
                OmbrioIO::PointCloud& p = pts[i];
                p.x = kX0 + scan + jitter(rng);
                p.y = kY0 + line * 100 + across(rng);
                p.z = height(rng);
                p.gpsTime = 1e5 + i * 1e-5;
                p.intensity = static_cast<uint16_t>(i & 0xFFF);
                p.returnNumber = 1 + (i & 1);
                p.numberOfReturns = 2;
                p.classification = (i % 7 == 0) ? 2 : 5;
                p.scanAngleRank = static_cast<int8_t>(k * 40 / kPointsPerScan - 20);
            }
}

// Copies the LAS file `from` to `to` with its point records in a random order (fixed by
// `seed`); header, VLRs and anything after the records are copied byte for byte. Works on
// the bytes alone, so it does not depend on the reader it helps to measure.
inline bool ShuffledCopy(const std::string& from, const std::string& to, unsigned seed = 7)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::vector<char> bytes(std::filesystem::file_size(from));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    if (!read || bytes.size() < 227) return false;
    uint32_t offset = 0, count = 0;
    uint16_t length = 0;
    std::memcpy(&offset, bytes.data() + 96, 4);
    std::memcpy(&length, bytes.data() + 105, 2);
    std::memcpy(&count, bytes.data() + 107, 4);
    if (length == 0 || offset + uint64_t(count) * length > bytes.size()) return false;
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    std::vector<char> out(bytes);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(out.data() + offset + uint64_t(i) * length, bytes.data() + offset + uint64_t(order[i]) * length,
                    length);
    std::FILE* f = std::fopen(to.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return (std::fclose(f) == 0) && written;
}

// The survey written once per process into a temporary folder, removed at exit.
class SurveyFile {
public:
    static const SurveyFile& Get()
    {
        static SurveyFile file;
        return file;
    }
    std::string path;
    std::filesystem::path folder;
    // The same records in random order, written at the first call.
    const std::string& Shuffled() const
    {
        static const std::string copy = [this] {
            const std::string p = (folder / "shuffled.las").string();
            if (!ShuffledCopy(path, p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
            return p;
        }();
        return copy;
    }
    ~SurveyFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

private:
    SurveyFile()
    {
        folder = std::filesystem::temp_directory_path() / ("ombrio-las-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "survey.las").string();
        std::vector<OmbrioIO::PointCloud> points;
        FillSurvey(points);
        if (!ombrio_test::WriteLasFile(path, points, ombrio_test::LayoutOf(SurveyHeader())))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
};

} // namespace las_bench
