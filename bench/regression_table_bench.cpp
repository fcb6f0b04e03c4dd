// The training table of 1,000 circle plots (radius 11.28 m) on one generated tile of 1 km²
// holding 10 million points in scan-line order, all 43 metrics, timed warm (the tile's index already built).
// With REGRESSION_BENCH_DUMP set to a folder it leaves the tile, the plots and the table
// there, for bench/regression_numpy.py.
#include "RegressionEngine.h"
#include "regression_silent_prompts.h"

#include "LASIO.h"
#include "LasFileWriter.h"

#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using OmbrioIO::PointCloud;

namespace {

constexpr int kPoints = 10000000;
constexpr int kPlots = 1000;
constexpr double kSide = 1000.0;
constexpr double kMinX = 600000, kMinY = 5100000;
// A circle of this radius covers about 400 square metres (3.1416 x 11.28 x 11.28 = 399.7).
constexpr double kRadius = 11.28;

// Everything the timed call reads is prepared in the constructor: the tile on disk, its extent,
// the plots file and the run parameters that point to them.
struct Fixture {
    std::string folder;
    regression::RunParameters params;

    Fixture()
    {
        const char* dump = std::getenv("REGRESSION_BENCH_DUMP");
        folder = dump ? std::string(dump)
                      : (std::filesystem::temp_directory_path() / "ombrio-regression-bench").string();
        std::filesystem::create_directories(folder);
        const std::string las = folder + "/tile.las";
        std::mt19937 rng(2);
        // Only the presence of the tile is checked, so one left in the folder is reused as it
        // stands. After changing the generator, delete it by hand.
        if (!std::filesystem::exists(las)) {
            // Points in scan-line order, as an acquisition stores them: strips of 1 m, each
            // swept along x.
            std::uniform_real_distribution<double> along(0, kSide), across(0, 1), z(0, 30);
            std::uniform_int_distribution<int> ret(1, 4), angle(-20, 20), intensity(0, 2000);
            ombrio_test::LasFileWriter writer(las, ombrio_test::LasLayout().Offset(kMinX, kMinY));
            const int strips = int(kSide);
            std::vector<PointCloud> strip;
            // Each of the 1000 strips gets 10,000 points and is 1 m deep: strip 250 has y from
            // kMinY + 250 to kMinY + 251. Holding one strip at a time keeps memory small.
            for (int s = 0; s < strips; ++s) {
                strip.clear();
                for (int i = 0; i < kPoints / strips; ++i) {
                    PointCloud q = ombrio_test::LasPoint(kMinX + along(rng), kMinY + s + across(rng), z(rng), 1,
                                                         uint16_t(ret(rng)), 4);
                    q.scanAngleRank = int8_t(angle(rng));
                    q.intensity = uint16_t(intensity(rng));
                    strip.push_back(q);
                }
                // The x values are drawn at random, so sorting by x is what turns a strip into a
                // sweep.
                std::sort(strip.begin(), strip.end(),
                          [](const PointCloud& a, const PointCloud& b) { return a.x < b.x; });
                for (const PointCloud& q : strip) writer.Add(q);
            }
            // The tile has to be closed before CreateLASExtent opens it below.
            writer.Close();
        }
        std::vector<std::string> files{las};
        OmbrioIO::CreateLASExtent(files, params.extents);

        const std::string csv = folder + "/plots.csv";
        QFile f(QString::fromStdString(csv));
        // The plots file is written anew whenever the fixture is built, even when the tile is
        // reused.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&f);
            // QTextStream's default of 6 significant digits would print a northing such as
            // 5100988.72 as 5.10099e+06 and move the plot; 12 digits keep the decimals.
            out.setRealNumberPrecision(12);
            out << "id,x,y,value\n";
            // Centres stay one radius away from the tile's edges, between 11.28 and 988.72 m, so
            // each circle lies wholly inside the tile.
            std::uniform_real_distribution<double> at(kRadius, kSide - kRadius), v(5, 50);
            for (int i = 0; i < kPlots; ++i)
                out << "p" << i << "," << kMinX + at(rng) << "," << kMinY + at(rng) << "," << v(rng) << "\n";
        }
        params.method = regression::RegressionMethod::LinearEnter;
        params.samplePath = QString::fromStdString(csv);
        // Field numbers count from 0 in the header line above: id is 0, x is 1, y is 2 and value
        // is 3. Changing the columns means changing these too.
        params.xField = 1;
        params.yField = 2;
        params.valueField = 3;
        params.plotType = 1;
        params.plotSize = kRadius;
        for (int& flag : params.flags) flag = 1;
    }
};

Fixture& Tile()
{
    // Built on the first call and kept for the process, so repeated calls of the benchmark
    // function share one tile and one plots file.
    static Fixture fixture;
    return fixture;
}

// Writes the values alone, without a length; the reader has to work out each size from the counts
// written before it.
void Write(FILE* f, const std::vector<double>& v) { std::fwrite(v.data(), sizeof(double), v.size(), f); }

// The table, two splits drawn from one seed, and the enter fit on the first of them.
void DumpFit(Fixture& fixture, const regression::TrainingTable& table)
{
    SilentPrompts prompts;
    regression::HoldOut first, second;
    // The same seed is set before each split, so that two splits drawn through rand() can be
    // compared. The test parts of both go into the file for that purpose.
    std::srand(7);
    regression::SplitHoldOut(fixture.params, table, nullptr, prompts, first);
    std::srand(7);
    regression::SplitHoldOut(fixture.params, table, nullptr, prompts, second);
    regression::TrainedModel model;
    // Training comes before the file is opened, so a failed fit leaves any earlier fit.bin as it
    // was.
    if (!regression::TrainModel(fixture.params, first, nullptr, prompts, model)) return;
    FILE* f = std::fopen((fixture.folder + "/fit.bin").c_str(), "wb");
    if (!f) return;
    // These three counts give the reader the sizes that follow: X holds n x m values, and a test
    // part k x m. The order of the writes is the file format, so any change here must be made in
    // the reader as well.
    const int head[3] = {table.n, table.m, first.k};
    std::fwrite(head, sizeof(int), 3, f);
    std::fwrite(table.lines.data(), sizeof(int), table.lines.size(), f);
    Write(f, table.X);
    Write(f, table.Y);
    Write(f, first.testX);
    Write(f, second.testX);
    Write(f, first.trainX);
    Write(f, first.trainY);
    const int m = table.m;
    // VarMin and VarMax are plain pointers without a size; m, the table's column count, says how
    // many values to copy.
    Write(f, std::vector<double>(model.Enter()->VarMin, model.Enter()->VarMin + m));
    Write(f, std::vector<double>(model.Enter()->VarMax, model.Enter()->VarMax + m));
    const std::vector<double> c = model.Coefficients();
    const int fellBack = model.fellBack ? 1 : 0, count = int(c.size());
    std::fwrite(&fellBack, sizeof(int), 1, f);
    // The number of coefficients is written just before them, because the three counts at the head
    // do not include it.
    std::fwrite(&count, sizeof(int), 1, f);
    Write(f, c);
    std::fclose(f);
}

void BM_ReadTrainingTable(benchmark::State& state)
{
    Fixture& fixture = Tile();
    SilentPrompts prompts;
    regression::TrainingTable table;
    regression::ReadTrainingTable(fixture.params, nullptr, prompts, table); // builds the index
    for (auto _ : state) {
        regression::ReadTrainingTable(fixture.params, nullptr, prompts, table);
        benchmark::DoNotOptimize(table.X.data());
    }
    // Counts the rows the table really holds, not kPlots, so the rate follows table.n if some
    // plots give no row.
    state.SetItemsProcessed(state.iterations() * int64_t(table.n));
    state.counters["plots"] = table.n;

    // The fit is written after the loop, from the table of the last iteration, so it does not add
    // to the measured time.
    if (std::getenv("REGRESSION_BENCH_DUMP")) DumpFit(fixture, table);
}
BENCHMARK(BM_ReadTrainingTable)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
