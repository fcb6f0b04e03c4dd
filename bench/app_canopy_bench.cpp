// The canopy cover run over a generated 1 km² normalised tile of 10 million points in
// scan-line order: 1 m cells (the block pass, 10,000 blocks) and 31 m cells (the cell pass,
// 1,089 cells), beside a read of the whole file. Items are the file's points.
#include <benchmark/benchmark.h>

#include "CanopyRasterRun.h"
#include "LASIO.h"
#include "normalised_tile.h"

namespace {

void BM_CanopyCoverRun(benchmark::State& state)
{
    const std::string& las = normalised_tile::LasFile();
    CanopyParams p;
    p.lasPath = las;
    p.rasterPath = las + ".cover.tif";
    p.cellSizeX = p.cellSizeY = double(state.range(0));
    for (auto _ : state)
        if (CanopyRasterRun(p, CanopyGrid::Cover, nullptr, nullptr) != CanopyRunResult::Done) state.SkipWithError("run failed");
    std::remove(p.rasterPath.c_str());
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
}
BENCHMARK(BM_CanopyCoverRun)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

// The run's box reads alone: blocks of 10 x 10 cells, or single cells, row by row.
void BM_BoxReadsOnly(benchmark::State& state)
{
    const std::string& las = normalised_tile::LasFile();
    const double cell = double(state.range(0));
    const double box = cell * cell <= 900 ? cell * 10 : cell;
    std::vector<OmbrioIO::PointCloud> pts;
    for (auto _ : state)
        for (double top = normalised_tile::kY0 + normalised_tile::kSide; top > normalised_tile::kY0; top -= box)
            for (double left = normalised_tile::kX0; left < normalised_tile::kX0 + normalised_tile::kSide; left += box) {
                pts.clear();
                OmbrioIO::ReadData(las, left, left + box, top - box, top, pts);
                benchmark::DoNotOptimize(pts.data());
            }
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
}
BENCHMARK(BM_BoxReadsOnly)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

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
