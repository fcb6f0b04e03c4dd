// The prediction map of a generated 1 km² tile of 10 million points at cell 20 m (plot
// radius 10 m, 51 x 51 cells in 36 blocks), the default 18 metrics and a fitted enter model,
// timed warm (the tile's index already built), against CalculatePara alone over the same
// blocks' points. Single-threaded: the map runs on one core.
#include "RegressionEngine.h"
#include "regression_silent_prompts.h"

#include "LASIO.h"
#include "normalised_tile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

using OmbrioIO::PointCloud;

namespace {

constexpr double kPlotSize = 10;
// The cell side is the plot diameter, so a circle of radius 10 m just fits a 20 m cell.
constexpr double kCell = 2 * kPlotSize;

regression::RunParameters Params()
{
    // Collects what a map run reads: the method, the plot radius, the default metric flags and the
    // tile's extent. The process id in the output name keeps two runs at the same time from
    // writing to one file.
    regression::RunParameters p;
    p.method = regression::RegressionMethod::LinearEnter;
    p.plotSize = kPlotSize;
    SetDefaultFlags(p.flags);
    std::vector<std::string> files{normalised_tile::LasFile()};
    OmbrioIO::CreateLASExtent(files, p.extents);
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("ombrio_bench_map_" + std::to_string(::getpid()) + ".tif"))
                                .string();
    p.outputPath = QString::fromStdString(out);
    return p;
}

// An enter model over the selected metrics, fitted on a random table.
void Fit(const regression::RunParameters& p, regression::TrainedModel& model)
{
    const int m = CountSelected(p.flags);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0, 30);
    regression::HoldOut h;
    h.m = m;
    // The first 10 of the 200 rows become the hold-out part and the other 190 the training part,
    // so k must match the number of test rows pushed below.
    h.k = 10;
    for (int i = 0; i < 200; ++i) {
        double y = 0;
        for (int j = 0; j < m; ++j) {
            const double x = u(gen);
            (i < h.k ? h.testX : h.trainX).push_back(x);
            // The target is an exact linear sum with weights 0.1, 0.2, 0.3 and so on, without
            // noise, so a linear model can represent it.
            y += 0.1 * (j + 1) * x;
        }
        (i < h.k ? h.testY : h.trainY).push_back(y);
    }
    SilentPrompts prompts;
    // The order matters: AssessModel works on the model TrainModel has just filled, and the ||
    // skips it when training fails.
    if (!regression::TrainModel(p, h, nullptr, prompts, model) || !regression::AssessModel(h, prompts, model))
        std::fprintf(stderr, "the model could not be fitted\n");
}

void BM_PredictionMap(benchmark::State& state)
{
    const regression::RunParameters p = Params();
    regression::TrainedModel model;
    // Fitting happens once, ahead of the loop, so only the writing of the map is timed. Each
    // iteration writes to the same output path, which is removed at the end.
    Fit(p, model);
    SilentPrompts prompts;
    for (auto _ : state) {
        if (!regression::WritePredictionMap(p, model, nullptr, prompts)) state.SkipWithError("map failed");
    }
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
    std::error_code ec;
    std::filesystem::remove(p.outputPath.toStdString(), ec);
}
BENCHMARK(BM_PredictionMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// The metric matrices of the same 36 blocks, their points already in memory.
void BM_CalculateParaOfTheMapBlocks(benchmark::State& state)
{
    const regression::RunParameters p = Params();
    const OmbrioIO::LASExtent& e = p.extents[0];
    const int m = CountSelected(p.flags);
    // The extent is cut to whole metres before the division, and the added 1 gives a further
    // column past the last full cell. A width of 1000 m gives 1000 / 20 + 1 = 51 columns, while
    // 999.9 m gives 999 / 20 + 1 = 50.95, cut to 50.
    const int cols = int(std::trunc(std::trunc(e.maxX - e.minX) / kCell + 1));
    const int rows = int(std::trunc(std::trunc(e.maxY - e.minY) / kCell + 1));
    struct Block {
        double left, right, bottom, top;
        int cells;
        std::vector<PointCloud> points;
    };
    std::vector<Block> blocks;
    // Blocks are at most 10 x 10 cells. With 51 columns, c0 takes 0, 10, up to 50, and the last
    // block is min(51 - 50, 10) = 1 column wide; the same in rows makes 6 x 6 = 36 blocks.
    for (int r0 = 0; r0 < rows; r0 += 10)
        for (int c0 = 0; c0 < cols; c0 += 10) {
            Block b;
            const int bc = std::min(cols - c0, 10), br = std::min(rows - r0, 10);
            b.left = e.minX + c0 * kCell;
            b.right = b.left + bc * kCell;
            // Rows count down from the northern edge, so the top comes from maxY and the bottom
            // lies below it.
            b.top = e.maxY - r0 * kCell;
            b.bottom = b.top - br * kCell;
            b.cells = bc * br;
            OmbrioIO::ReadData(e.path, b.left, b.right, b.bottom, b.top, b.points);
            blocks.push_back(std::move(b));
        }
    for (auto _ : state) {
        for (Block& b : blocks) {
            state.PauseTiming();
            // CalculatePara gets its own copy of the points, so the stored block stays the same
            // for the next iteration. The copy is made with the clock stopped.
            std::vector<PointCloud> pts = b.points;
            state.ResumeTiming();
            // The returned array belongs to the caller. The unique_ptr frees it at the end of each
            // block, inside the timing.
            std::unique_ptr<double[]> matrix(
                CalculatePara(p.flags, pts, b.left, b.right, b.bottom, b.top, kCell, kCell, b.cells, m));
            benchmark::DoNotOptimize(matrix.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints);
}
BENCHMARK(BM_CalculateParaOfTheMapBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace

BENCHMARK_MAIN();
