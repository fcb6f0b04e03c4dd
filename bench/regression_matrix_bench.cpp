// The plot metric matrix of one prediction block: 10 x 10 cells of 20 m at 20 points per m²
// (800,000 points), all 43 metrics. With REGRESSION_BENCH_DUMP set to a folder it also
// writes the block's points and the engine's matrix there, for bench/regression_numpy.py.
#include "RegressionEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using OmbrioIO::PointCloud;

namespace {

constexpr double kCell = 20;
constexpr int kCells = 10;
constexpr double kSide = kCell * kCells;
// The block is 200 m x 200 m, and at 20 points per square metre that makes 800,000 points.
constexpr int kPoints = int(kSide * kSide * 20);
constexpr double kMinX = 500000, kMinY = 5000000;

const std::vector<PointCloud>& Block()
{
    // Generated once, on the first call. That call comes from the paused part of the first
    // iteration, so drawing the points is not timed; later calls return the same vector.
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

// Writes both files as bare doubles in the machine's byte order, without a header, so the reader
// must know the shapes: six values a point in the order of row, and one row of kMetricCount values
// per cell for the matrix. A file that cannot be opened is skipped.
void Dump(const std::string& folder, const std::vector<PointCloud>& pts, const double* matrix)
{
    if (FILE* f = std::fopen((folder + "/block_points.bin").c_str(), "wb")) {
        for (const PointCloud& p : pts) {
            const double row[6] = {p.x, p.y, p.z, double(p.intensity), double(p.returnNumber),
                                   double(p.scanAngleRank)};
            std::fwrite(row, sizeof(double), 6, f);
        }
        std::fclose(f);
    }
    if (FILE* f = std::fopen((folder + "/block_matrix.bin").c_str(), "wb")) {
        std::fwrite(matrix, sizeof(double), size_t(kCells * kCells * kMetricCount), f);
        std::fclose(f);
    }
}

void BM_CalculateParaBlock(benchmark::State& state)
{
    int flags[kMetricCount];
    // All metrics are switched on, which is why the column count passed to CalculatePara is
    // kMetricCount itself.
    for (int& f : flags) f = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // The call takes a copy made while the clock is stopped, so each iteration meets the
        // points in their original order.
        std::vector<PointCloud> pts = Block();
        state.ResumeTiming();
        std::unique_ptr<double[]> m(CalculatePara(flags, pts, kMinX, kMinX + kSide, kMinY, kMinY + kSide,
                                                  kCell, kCell, kCells * kCells, kMetricCount));
        benchmark::DoNotOptimize(m.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));

    // The matrix is computed once more after the loop, so the file output stays out of the timing.
    // The points written come from Block(), not from the copy that was handed to CalculatePara.
    // The library may call this function several times while it settles the iteration count; each
    // call writes the same data again.
    if (const char* folder = std::getenv("REGRESSION_BENCH_DUMP")) {
        std::vector<PointCloud> pts = Block();
        std::unique_ptr<double[]> m(CalculatePara(flags, pts, kMinX, kMinX + kSide, kMinY, kMinY + kSide,
                                                  kCell, kCell, kCells * kCells, kMetricCount));
        if (m) Dump(folder, Block(), m.get());
    }
}
BENCHMARK(BM_CalculateParaBlock)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
