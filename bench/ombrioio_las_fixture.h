// A generated format-1 LAS file of 20 million points over 1 km² (20 points per m²), laid
// out as an airborne survey: ten flight lines of 100 m, each swept by 1,000 scan lines.
#pragma once

#include "LASIO.h"
#include "LasFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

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
