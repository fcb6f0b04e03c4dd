// The hill shade driver on a generated 10,000 x 10,000 Float32 DEM written as Byte, beside
// `gdaldem hillshade -alg Horn` on the same file. The DEM is written once into
// OMBRIO_BENCH_DIR (default: the system temp folder) and reused. Run one benchmark at a time
// under /usr/bin/time -v with GDAL_CACHEMAX=64 for the peak memory.
#include <benchmark/benchmark.h>

#include "HillShadeParams.h"

#include <gdal_priv.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path BenchDir()
{
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path();
}

constexpr int kSide = 10000;

// Rolling terrain with a little noise, 1 m cells.
const std::string& Dem()
{
    static const std::string path = [] {
        const std::string p = (BenchDir() / "ombrio_bench_hillshade_dem_10k.tif").string();
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) > uint64_t(kSide) * kSide * 4) return p;
        GDALAllRegister();
        GDALDataset* ds =
            GetGDALDriverManager()->GetDriverByName("GTiff")->Create(p.c_str(), kSide, kSide, 1, GDT_Float32, nullptr);
        double t[6] = {500000, 1, 0, 5200000, 0, -1};
        ds->SetGeoTransform(t);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(0, 0.5f);
        std::vector<float> row(kSide);
        for (int r = 0; r < kSide; ++r) {
            for (int c = 0; c < kSide; ++c)
                row[size_t(c)] = float(500 + 40 * std::sin(c * 0.003) * std::cos(r * 0.002) + 0.01 * r + noise(rng));
            if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, r, kSide, 1, row.data(), kSide, 1, GDT_Float32, 0, 0) !=
                CE_None)
                break;
        }
        GDALClose(GDALDataset::ToHandle(ds));
        return p;
    }();
    return path;
}

void BM_CreateHillShade(benchmark::State& state)
{
    const std::string dem = Dem(), out = (BenchDir() / "ombrio_bench_hillshade_ours.tif").string();
    for (auto _ : state)
        if (!HillShadeParams().CreateHillShade(dem.c_str(), out.c_str(), GDT_Byte, "GTiff", nullptr))
            state.SkipWithError("CreateHillShade failed");
    state.counters["cells/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateHillShade)->Unit(benchmark::kSecond)->Iterations(3);

void BM_GdaldemHillshade(benchmark::State& state)
{
    const std::string dem = Dem(), out = (BenchDir() / "ombrio_bench_hillshade_gdaldem.tif").string();
    const std::string command = "gdaldem hillshade -q -alg Horn '" + dem + "' '" + out + "' > /dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("gdaldem failed (gdal-bin)");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["cells/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GdaldemHillshade)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
