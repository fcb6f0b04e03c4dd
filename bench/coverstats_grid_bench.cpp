// Canopy cover, gap fraction and LAI grids of 10 million generated points over 1 km², at
// 10 m cells (10,000 cells) and at 2 m cells (250,000 cells). Points are in random order, so
// no cell's points lie together in memory. Compare bench/metric_grids_numpy.py.
#include "CanopyMetrics.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using OmbrioIO::PointCloud;

namespace {

constexpr int kPoints = 10000000;
constexpr double kSide = 1000.0;
constexpr double kMinX = 500000, kMinY = 5000000;

const std::vector<PointCloud>& Points()
{
    static const std::vector<PointCloud> points = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> xy(0, kSide), z(0, 30);
        std::uniform_int_distribution<int> ret(1, 4), angle(-20, 20), intensity(0, 2000);
        std::vector<PointCloud> p(kPoints);
        for (PointCloud& q : p) {
            q.x = kMinX + xy(rng);
            q.y = kMinY + xy(rng);
            q.z = z(rng);
            q.returnNumber = uint16_t(ret(rng));
            q.scanAngleRank = int8_t(angle(rng));
            q.intensity = uint16_t(intensity(rng));
        }
        return p;
    }();
    return points;
}

void BM_CanopyGrids(benchmark::State& state)
{
    std::vector<PointCloud> pts = Points();
    const double cell = double(state.range(0));
    for (auto _ : state) {
        Canopy_Metrics m;
        benchmark::DoNotOptimize(m.canopy_for_regression(pts, kMinX, kMinX + kSide, kMinY, kMinY + kSide, cell, cell));
        benchmark::DoNotOptimize(m.laiGrid[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK(BM_CanopyGrids)->Arg(10)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
