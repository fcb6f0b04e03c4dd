// The training table of 1,000 circle plots (radius 11.28 m) on one generated tile of 1 km²
// holding 10 million points, all 43 metrics, timed warm (the tile's index already built).
// With REGRESSION_BENCH_DUMP set to a folder it leaves the tile, the plots and the table
// there, for bench/regression_numpy.py.
#include "RegressionEngine.h"

#include "LASIO.h"
#include "LasFileWriter.h"

#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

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
constexpr double kRadius = 11.28;

class SilentPrompts : public regression::RunPrompts {
public:
    void Warning(const QString&, const QString& text) override
    {
        std::fprintf(stderr, "warning: %s\n", text.toStdString().c_str());
    }
    Answer Ask(Question, const QString&, const QString&) override { return Answer::Ok; }
    void Log(const QString&) override {}
};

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
        if (!std::filesystem::exists(las)) {
            std::uniform_real_distribution<double> xy(0, kSide), z(0, 30);
            std::uniform_int_distribution<int> ret(1, 4), angle(-20, 20), intensity(0, 2000);
            ombrio_test::LasFileWriter writer(las, ombrio_test::LasLayout().Offset(kMinX, kMinY));
            for (int i = 0; i < kPoints; ++i) {
                PointCloud q = ombrio_test::LasPoint(kMinX + xy(rng), kMinY + xy(rng), z(rng), 1,
                                                     uint16_t(ret(rng)), 4);
                q.scanAngleRank = int8_t(angle(rng));
                q.intensity = uint16_t(intensity(rng));
                writer.Add(q);
            }
            writer.Close();
        }
        std::vector<std::string> files{las};
        OmbrioIO::CreateLASExtent(files, params.extents);

        const std::string csv = folder + "/plots.csv";
        QFile f(QString::fromStdString(csv));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&f);
            out.setRealNumberPrecision(12);
            out << "id,x,y,value\n";
            std::uniform_real_distribution<double> at(kRadius, kSide - kRadius), v(5, 50);
            for (int i = 0; i < kPlots; ++i)
                out << "p" << i << "," << kMinX + at(rng) << "," << kMinY + at(rng) << "," << v(rng) << "\n";
        }
        params.method = regression::RegressionMethod::LinearEnter;
        params.samplePath = QString::fromStdString(csv);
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
    static Fixture fixture;
    return fixture;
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
    state.SetItemsProcessed(state.iterations() * int64_t(table.n));
    state.counters["plots"] = table.n;

    if (std::getenv("REGRESSION_BENCH_DUMP")) {
        if (FILE* f = std::fopen((fixture.folder + "/table.bin").c_str(), "wb")) {
            std::fwrite(table.lines.data(), sizeof(int), table.lines.size(), f);
            std::fwrite(table.X.data(), sizeof(double), table.X.size(), f);
            std::fclose(f);
        }
    }
}
BENCHMARK(BM_ReadTrainingTable)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
