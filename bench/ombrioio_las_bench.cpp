// LAS codec throughput on a 20-million-point format-1 file (page cache warm): whole-file
// read (the first of the process, and warm), runs of 1,000,000, a random 1% index list, and
// the write.
#include "ombrioio_las_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace las_bench;

// The first read of the process: the file unknown to the cache, the output's memory new.
// Registered first, so it runs before any other read of the file.
static void BM_ReadWholeFileFirst(benchmark::State& state)
{
    const std::string& path = SurveyFile::Get().path;
    for (auto _ : state) {
        OmbrioIO::CLASIO io;
        if (!io.LoadFile(path) || !io.ReadData(nullptr)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(io.points.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_ReadWholeFileFirst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

static void BM_ReadWholeFile(benchmark::State& state)
{
    const std::string& path = SurveyFile::Get().path;
    OmbrioIO::CLASIO io;
    io.LoadFile(path);
    io.ReadData(nullptr); // warms the page cache
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<OmbrioIO::PointCloud>().swap(io.points);
        state.ResumeTiming();
        if (!io.ReadData(nullptr)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(io.points.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

static void BM_ReadRunsOfOneMillion(benchmark::State& state)
{
    OmbrioIO::CLASIO io;
    io.LoadFile(SurveyFile::Get().path);
    std::vector<OmbrioIO::PointCloud> out;
    int start = 0;
    for (auto _ : state) {
        out.clear();
        if (!io.ReadData(start, 1000000, out)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
        start = (start + 1000000) % int(kPoints);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ReadRunsOfOneMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ReadRandomOnePercent(benchmark::State& state)
{
    OmbrioIO::CLASIO io;
    io.LoadFile(SurveyFile::Get().path);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, int(kPoints) - 1);
    std::vector<int> ids(kPoints / 100);
    for (int& id : ids) id = pick(rng);
    std::vector<OmbrioIO::PointCloud> out;
    for (auto _ : state) {
        out.clear();
        io.ReadData(ids, out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_ReadRandomOnePercent)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_WriteLas(benchmark::State& state)
{
    const SurveyFile& file = SurveyFile::Get();
    OmbrioIO::CLASIO io;
    io.header = SurveyHeader();
    FillSurvey(io.points);
    const std::string out = (file.folder / "written.las").string();
    for (auto _ : state) {
        if (!io.WriteLas(out)) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_WriteLas)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
