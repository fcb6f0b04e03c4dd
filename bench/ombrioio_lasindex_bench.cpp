// Spatial index on a 20-million-point file over 1 km²: the build, and 28 m x 28 m box reads
// (about 16,000 points each) with the index warm.
#include "ombrioio_las_fixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace las_bench;

static void BM_IndexBuild(benchmark::State& state)
{
    const SurveyFile& file = SurveyFile::Get();
    const std::string ldx = (file.folder / "survey.ldx").string();
    std::vector<OmbrioIO::PointCloud> out;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy of the LAS file has no index and is unknown to any cache.
        const std::string copy = (file.folder / ("copy" + std::to_string(state.iterations()) + ".las")).string();
        std::filesystem::copy_file(file.path, copy, std::filesystem::copy_options::overwrite_existing);
        OmbrioIO::CLASIO probe;
        probe.LoadFile(copy);
        std::vector<OmbrioIO::PointCloud> warm;
        probe.ReadData(0, 1, warm);
        state.ResumeTiming();
        out.clear();
        // A tiny box: the cost is the build.
        if (!OmbrioIO::ReadData(copy, kX0 + 10, kX0 + 10.5, kY0 + 10, kY0 + 10.5, out)) state.SkipWithError("read failed");
        state.PauseTiming();
        std::filesystem::remove(copy);
        std::filesystem::remove((file.folder / ("copy" + std::to_string(state.iterations()) + ".ldx")));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_BoxRead28m(benchmark::State& state)
{
    const SurveyFile& file = SurveyFile::Get();
    std::vector<OmbrioIO::PointCloud> out;
    OmbrioIO::ReadData(file.path, kX0, kX0 + 1, kY0, kY0 + 1, out); // index built and warm
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> corner(0, 1000 - 28);
    std::vector<std::pair<double, double>> boxes(10000);
    for (auto& b : boxes) b = {kX0 + corner(rng), kY0 + corner(rng)};
    size_t i = 0, points = 0;
    for (auto _ : state) {
        const auto& b = boxes[i++ % boxes.size()];
        out.clear();
        if (!OmbrioIO::ReadData(file.path, b.first, b.first + 28, b.second, b.second + 28, out))
            state.SkipWithError("read failed");
        points += out.size();
    }
    state.counters["points_per_box"] = double(points) / double(state.iterations());
}
BENCHMARK(BM_BoxRead28m)->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();

BENCHMARK_MAIN();
