// A generated 1 km² height-normalised tile of 10 million points in scan-line order (lines
// along X, one after the other from south to north, as a scanner delivers them), shared by
// the canopy raster and metric table benchmarks. Written once into OMBRIO_BENCH_DIR (default:
// the system temp folder) with its spatial index, and reused while its size matches.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "LASIO.h"

namespace normalised_tile {

namespace fs = std::filesystem;

constexpr int kLines = 3334;
constexpr int kPerLine = 3000;
constexpr int64_t kPoints = int64_t(kLines) * kPerLine; // about 10 million
constexpr double kSide = 1000.0;
constexpr double kX0 = 400000, kY0 = 6000000;

inline const std::string& LasFile()
{
    static const std::string path = [] {
        const char* env = std::getenv("OMBRIO_BENCH_DIR");
        const fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path();
        const std::string p = (dir / "ombrio_bench_normalised_10M.las").string();
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) == 227 + 28ull * uint64_t(kPoints)) return p;
        fs::remove(dir / "ombrio_bench_normalised_10M.ldx", ec);
        OmbrioIO::CLASIO io;
        io.header.versionMajor = 1;
        io.header.versionMinor = 2;
        io.header.dataFormatId = 1;
        io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.01;
        io.header.offsetX = kX0;
        io.header.offsetY = kY0;
        io.points.resize(size_t(kPoints));
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> u(0, 1);
        size_t k = 0;
        for (int line = 0; line < kLines; ++line)
            for (int i = 0; i < kPerLine; ++i) {
                OmbrioIO::PointCloud& q = io.points[k++];
                q.x = kX0 + (i + u(rng)) * kSide / kPerLine;
                q.y = kY0 + (line + u(rng)) * kSide / kLines;
                const bool canopy = u(rng) < 0.7;
                q.z = canopy ? 2 + 28 * u(rng) : 0.3 * u(rng);
                q.returnNumber = uint16_t(canopy && u(rng) < 0.3 ? 2 : 1);
                q.numberOfReturns = 2;
                q.classification = canopy ? 5 : 2;
                q.intensity = uint16_t(100 + 1900 * u(rng));
                q.scanAngleRank = int8_t(int(u(rng) * 41) - 20);
            }
        if (!io.WriteLas(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        // The spatial index is built by the first box read, outside the timed runs.
        std::vector<OmbrioIO::PointCloud> probe;
        OmbrioIO::ReadData(p, kX0, kX0 + 1, kY0, kY0 + 1, probe);
        return p;
    }();
    return path;
}

} // namespace normalised_tile
