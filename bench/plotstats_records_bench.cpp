// Regression records of 10 million generated points over 1 km² at 20 m cells (2,500 cells of
// about 4,000 points), and the per-cell table call on one 15 m cell. Points are in random
// order. Compare bench/metric_grids_numpy.py.
#include "CloudMetics.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using OmbrioIO::PointCloud;

namespace {

constexpr int kPoints = 10000000;
constexpr double kSide = 1000.0;
constexpr double kMinX = 500000, kMinY = 5000000;

std::vector<PointCloud> Generate(int count, double side)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> xy(0, side), z(0, 30);
    std::uniform_int_distribution<int> intensity(0, 2000);
    std::vector<PointCloud> p(static_cast<size_t>(count));
    for (PointCloud& q : p) {
        q.x = kMinX + xy(rng);
        q.y = kMinY + xy(rng);
        q.z = z(rng);
        q.intensity = uint16_t(intensity(rng));
    }
    return p;
}

const std::vector<PointCloud>& Points()
{
    static const std::vector<PointCloud> points = Generate(kPoints, kSide);
    return points;
}

void BM_Records20m(benchmark::State& state, bool elevation)
{
    std::vector<PointCloud> pts = Points();
    for (auto _ : state) {
        CCloudMetics m;
        if (elevation)
            benchmark::DoNotOptimize(m.elevation_metrics_regression(pts, kMinX, kMinX + kSide, kMinY, kMinY + kSide, 20, 20));
        else
            benchmark::DoNotOptimize(m.intensity_mertrics_regression(pts, kMinX, kMinX + kSide, kMinY, kMinY + kSide, 20, 20));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK_CAPTURE(BM_Records20m, elevation, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Records20m, intensity, false)->Unit(benchmark::kMillisecond);

// The elevation tool's call for one 15 m cell at the same density (2,250 points).
void BM_CellColumns15m(benchmark::State& state)
{
    std::vector<PointCloud> cell = Generate(2250, 15);
    CCloudMetics m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.cal_pecentitle_z(cell));
        benchmark::DoNotOptimize(m.cal_normal_intensity(cell));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cell.size()));
}
BENCHMARK(BM_CellColumns15m)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
