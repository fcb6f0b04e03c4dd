// Spatial index on a 20-million-point file over 1 km²: the build, and 28 m x 28 m box reads
// (about 16,000 points each) and 2 m x 2 m box reads (about 80) with the index warm, on the
// file in scan order and on a copy with its records shuffled.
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

// Box reads of one size at random places, on the scan-order file (arg 0) or its shuffled
// copy (arg 1), after a walk over the whole file in 28 m blocks, as a gridding tool makes.
static void BoxReads(benchmark::State& state, double side)
{
    const SurveyFile& file = SurveyFile::Get();
    const std::string& path = state.range(0) ? file.Shuffled() : file.path;
    state.SetLabel(state.range(0) ? "shuffled" : "scan order");
    std::vector<OmbrioIO::PointCloud> out;
    for (double y = 0; y < 1000; y += 20)
        for (double x = 0; x < 1000; x += 20) {
            out.clear();
            OmbrioIO::ReadData(path, kX0 + x - 4, kX0 + x + 24, kY0 + y - 4, kY0 + y + 24, out);
        }
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> corner(0, 1000 - side);
    std::vector<std::pair<double, double>> boxes(10000);
    for (auto& b : boxes) b = {kX0 + corner(rng), kY0 + corner(rng)};
    size_t i = 0, points = 0;
    for (auto _ : state) {
        const auto& b = boxes[i++ % boxes.size()];
        out.clear();
        if (!OmbrioIO::ReadData(path, b.first, b.first + side, b.second, b.second + side, out))
            state.SkipWithError("read failed");
        points += out.size();
    }
    state.counters["points_per_box"] = double(points) / double(state.iterations());
}

static void BM_BoxRead28m(benchmark::State& state) { BoxReads(state, 28); }
BENCHMARK(BM_BoxRead28m)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();

static void BM_BoxRead2m(benchmark::State& state) { BoxReads(state, 2); }
BENCHMARK(BM_BoxRead2m)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(100000)->UseRealTime();

BENCHMARK_MAIN();
