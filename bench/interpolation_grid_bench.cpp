// A generated 1 km x 1 km tile of 10 million points (half of them ground, records in scan-line
// order) gridded to a 1 m DEM by inverse distance weighting and by kriging, with a counting
// progress. The tile is written once into OMBRIO_BENCH_DIR (default: the system temp folder)
// and reused while its size matches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "DataInterpolation.h"
#include "LasFileWriter.h"
#include "RecordingProgress.h"

namespace {

namespace fs = std::filesystem;

constexpr double kX0 = 500000, kY0 = 5200000, kSide = 1000;
constexpr long kPoints = 10'000'000;

double Terrain(double x, double y) { return 300 + 20 * std::sin(x / 150) + 15 * std::cos(y / 110) + 0.01 * x; }

const std::string& Tile()
{
    static const std::string path = [] {
        const char* env = std::getenv("OMBRIO_BENCH_DIR");
        const fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path();
        const std::string p = (dir / "ombrio_bench_tile_10M_scan.las").string();
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) == 227 + 28ull * kPoints) return p;
        fs::remove(dir / "ombrio_bench_tile_10M_scan.ldx", ec);
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(0, 1);
        using ombrio_test::LasPoint;
        ombrio_test::LasFileWriter w(p, ombrio_test::LasLayout().Offset(kX0, kY0).Scale(0.01));
        w.Add(LasPoint(kX0, kY0, Terrain(0, 0), 2, 1, 1));
        w.Add(LasPoint(kX0 + kSide, kY0 + kSide, Terrain(kSide, kSide), 2, 1, 1));
        // Records in acquisition order, as a scanner writes them: 10,000 scan lines 0.1 m
        // apart, 1,000 points along each, every other line right to left.
        long i = 2;
        for (int line = 0; line < 10000 && i < kPoints; ++line) {
            for (int k = 0; k < 1000 && i < kPoints; ++k, ++i) {
                const int along = line % 2 ? 999 - k : k;
                const double x = std::min(kSide, along + u(rng)), y = std::min(kSide, line * 0.1 + 0.1 * u(rng));
                const double g = Terrain(x, y);
                if (i % 2 == 0)
                    w.Add(LasPoint(kX0 + x, kY0 + y, g, 2, 2, 2));
                else
                    w.Add(LasPoint(kX0 + x, kY0 + y, g + 5 + 20 * u(rng), 5, 1, 2));
            }
        }
        w.Close();
        return p;
    }();
    return path;
}

void Grid(benchmark::State& state, bool kriging)
{
    const std::string las = Tile();
    const std::string out = fs::path(las).replace_filename(kriging ? "bench_krig.tif" : "bench_idw.tif").string();
    for (auto _ : state) {
        C_DataInterpolation g;
        g.power = 2;
        g.cellWidth = g.cellHeight = 1.0;
        g.classValue = 2;
        g.filterByClass = true;
        ombrio_test::RecordingProgress progress;
        const float code = kriging ? g.KrigingInterpolation({las}, out, 300.0, 150.0f, &progress)
                                   : g.IDW({las}, out, 300.0, &progress);
        if (std::fabs(code - 0.9f) > 1e-6f) state.SkipWithError("gridding failed");
        benchmark::DoNotOptimize(code);
    }
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(kPoints) * state.iterations(),
                                                        benchmark::Counter::kIsRate);
}

void BM_IdwDem1m(benchmark::State& state) { Grid(state, false); }
void BM_KrigingDem1m(benchmark::State& state) { Grid(state, true); }

BENCHMARK(BM_IdwDem1m)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_KrigingDem1m)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
