// The ground filter on the largest block the tool filters whole: 2,000,000 points of a generated
// square kilometre of sloped terrain with buildings and trees, at map coordinates.
#include <benchmark/benchmark.h>

#include "FILTER.h"
#include "SceneFixture.h"

namespace {

void BM_GroundFilterTwoMillion(benchmark::State& state)
{
    const groundfilter_test::Scene scene =
        groundfilter_test::MakeScene(512000.0, 5403000.0, 1000.0, 0.7071, 0.08, 42);
    FILTER f{};
    f.MaxIterations = 25;
    f.TinAngle = 12.0;
    f.TinDistance = 1.0;
    f.GridSize = 20.0;
    f.SeedSlope = 15.0;
    f.MinEdgeLength = 1.5;
    f.SeedCandidates = 20;
    f.SeedRounds = 10;
    f.FinalOffsetCm = 20;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<OmbrioIO::PointCloud> points = scene.points;
        std::vector<double> counters{1, 1, 1, 1};
        double fraction = 0;
        state.ResumeTiming();
        const int result = f.LasFilter(points, scene.maxX + 10, scene.minX - 10, scene.maxY + 10,
                                       scene.minY - 10, nullptr, counters, fraction);
        if (result != 0) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = static_cast<double>(scene.points.size());
}
BENCHMARK(BM_GroundFilterTwoMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
