// Elevation metrics tables over a generated 1 km² normalised tile of 10 million points in
// scan-line order: 15 m cells (4,489 box reads) and 2 m cells (251,001 box reads), beside a
// read of the whole file. Items are the file's points.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "CellMetricsTable.h"
#include "LASIO.h"
#include "normalised_tile.h"

namespace {

void BM_ElevationMetricsTable(benchmark::State& state)
{
    const std::string& las = normalised_tile::LasFile();
    const std::string csv = las + ".metrics.csv";
    const double cell = double(state.range(0));
    for (auto _ : state)
        if (CellMetricsTable(las, csv, cell, cell, 0, MetricsKind::Elevation, nullptr, nullptr) != MetricsRunResult::Done)
            state.SkipWithError("run failed");
    std::remove(csv.c_str());
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
}
BENCHMARK(BM_ElevationMetricsTable)->Arg(15)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeFileRead(benchmark::State& state)
{
    const std::string& las = normalised_tile::LasFile();
    for (auto _ : state) {
        OmbrioIO::CLASIO io;
        if (!io.LoadFile(las) || !io.ReadData(nullptr)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(io.points.data());
    }
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
}
BENCHMARK(BM_WholeFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
