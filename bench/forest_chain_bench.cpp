// The forester's chain on a generated 1 km² forest tile of 10 million points (ground on a slope,
// crowns to the tile's edges), through the calls the tools make, in order: ground filter (the
// tool's OK slot, squares of 250 m), DEM and DSM (IDW, 1 m), CHM, height normalisation, tree
// segmentation from points, tree segmentation on the CHM, canopy cover and elevation metrics.
// Each step's time and the chain's points per second are counters, and are printed as a table.
// The ground filter and the point segmentation then run again on one thread: their outputs must
// be byte-identical, and the table says whether they are.
#include <benchmark/benchmark.h>

#include <QComboBox>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ArborSplit.h"
#include "CanopyRasterRun.h"
#include "CellMetricsTable.h"
#include "ChmSegment.h"
#include "DataInterpolation.h"
#include "LASIO.h"
#include "LasFilter.h"
#include "ModalResponder.h"
#include "NoProgress.h"
#include "ParallelParts.h"
#include "PointOps.h"
#include "generated_stand.h"
#include "qt_bench_main.h"

namespace {

namespace fs = std::filesystem;
using stand_bench::kPoints;
using stand_bench::kSide;
using stand_bench::kX0;
using stand_bench::kY0;

double Ground(double x, double y)
{
    return 400 + 0.12 * (x - kX0) + 0.05 * (y - kY0) + 4 * std::sin((y - kY0) / 90.0) * std::cos((x - kX0) / 130.0);
}

fs::path Folder()
{
    static const fs::path dir = [] {
        const fs::path d = stand_bench::BenchDir() / "ombrio_bench_forest_chain";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string Out(const std::string& name) { return (Folder() / name).string(); }

// The unfiltered tile, written once: the stand's crowns on sloping ground, every class 1. A
// pulse in a crown gives a first echo there and, three times in ten, a last one on the ground.
const std::string& SourceTile()
{
    static const std::string path = [] {
        const std::string p = Out("forest_source.las");
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) == 227 + 28ull * kPoints) return p;
        OmbrioIO::CLASIO io;
        io.header.versionMajor = 1;
        io.header.versionMinor = 2;
        io.header.dataFormatId = 1;
        io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.01;
        io.header.offsetX = kX0;
        io.header.offsetY = kY0;
        io.points.reserve(size_t(kPoints));
        std::mt19937_64 rng(13);
        std::uniform_real_distribution<double> u(0, 1);
        std::exponential_distribution<double> depth(1 / 0.8);
        double gps = 0;
        while (io.points.size() < size_t(kPoints)) {
            OmbrioIO::PointCloud p;
            p.x = kX0 + u(rng) * kSide;
            p.y = kY0 + u(rng) * kSide;
            p.classification = 1;
            p.gpsTime = gps++;
            const double ground = Ground(p.x, p.y);
            const double s = stand_bench::SurfaceAt(p.x, p.y);
            if (s > 0 && u(rng) < 0.85) {
                const bool through = u(rng) < 0.3;
                p.z = ground + std::max(0.5, s - depth(rng));
                p.returnNumber = 1;
                p.numberOfReturns = through ? 2 : 1;
                io.points.push_back(p);
                if (!through || io.points.size() >= size_t(kPoints)) continue;
                p.returnNumber = 2;
            } else {
                p.returnNumber = p.numberOfReturns = 1;
            }
            p.z = ground + 0.05 * u(rng);
            io.points.push_back(p);
        }
        if (!io.WriteLas(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh copy of the source tile, the ground filter's input (it rewrites it in place).
std::string FreshTile(const std::string& name)
{
    const std::string p = Out(name);
    std::error_code ec;
    fs::remove(p, ec);
    fs::remove(fs::path(p).replace_extension(".ldx"), ec);
    fs::copy_file(SourceTile(), p, ec);
    return p;
}

// The ground filter dialog's OK slot on `tile` with its defaults, filtering `squares` at once.
bool GroundFilterTool(const std::string& tile, unsigned squares)
{
    LasFilter d;
    d.squaresAtOnce = squares;
    d.ProjectLasList = QStringList{QString::fromStdString(tile)};
    d.InitComboBox();
    d.ClearInputs(); // as the menu opens it: filling the list picks the first file
    d.findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    ombrio_test::ModalResponder answers;
    d.on_Ok_clicked();
    return d.result() == QDialog::Accepted;
}

bool Grid(const std::string& las, const std::string& out, bool firstReturns)
{
    C_DataInterpolation g;
    g.power = 2;
    g.cellWidth = g.cellHeight = 1.0;
    g.classValue = firstReturns ? 6 : 2;
    g.filterByClass = !firstReturns;
    g.firstReturnsOnly = firstReturns;
    ombrio_test::NoProgress progress;
    return std::fabs(g.IDW({las}, out, 300.0, &progress) - 0.9f) < 1e-6f;
}

void BM_ForestChain(benchmark::State& state)
{
    SourceTile();
    struct Step {
        const char* name;
        std::function<bool()> run;
    };
    const std::string tile = Out("forest.las"), dem = Out("dem.tif"), dsm = Out("dsm.tif"), chm = Out("chm.tif");
    const std::string heights = Out("heights.las"), trees = Out("trees_PCS.csv"), crowns = Out("crowns.csv");
    const std::vector<Step> steps = {
        {"ground_filter", [&] { return GroundFilterTool(tile, parallel_parts::Threads()); }},
        {"dem", [&] { return Grid(tile, dem, false); }},
        {"dsm", [&] { return Grid(tile, dsm, true); }},
        {"chm",
         [&] {
             ombrio_test::NoProgress p;
             std::vector<std::string> dsms{dsm};
             return C_PointOps().MakeCHM(dem, dsms, chm, &p) == 5;
         }},
        {"normalisation",
         [&] {
             ombrio_test::NoProgress p;
             return C_PointOps().LasheighNormalization(dem, tile, heights, &p) == 1.9f;
         }},
        {"point_segmentation",
         [&] {
             ombrio_test::NoProgress p;
             std::vector<std::string> files{heights};
             return ArborSplit(files, trees, 2.0, 10.0, &p);
         }},
        {"chm_segmentation",
         [&] {
             Cchm_segment seg;
             seg.chmPath = chm;
             seg.csvPath = crowns;
             seg.labelPath = crowns + ".tif";
             seg.shpPath = crowns + ".shp";
             seg.maskPath = crowns + "masktemp.tif";
             ombrio_test::NoProgress p;
             return seg.raster_input() && seg.seed_location(&p);
         }},
        {"canopy_cover",
         [&] {
             CanopyParams c;
             c.lasPath = heights;
             c.rasterPath = Out("cover.tif");
             return CanopyRasterRun(c, CanopyGrid::Cover, nullptr, nullptr) == CanopyRunResult::Done;
         }},
        {"elevation_metrics",
         [&] {
             return CellMetricsTable(heights, Out("metrics.csv"), 15, 15, 0, MetricsKind::Elevation, nullptr, nullptr) ==
                    MetricsRunResult::Done;
         }},
    };
    std::vector<double> seconds(steps.size(), 0);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshTile("forest.las");
        state.ResumeTiming();
        for (size_t k = 0; k < steps.size(); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!steps[k].run()) {
                state.SkipWithError((std::string(steps[k].name) + " failed").c_str());
                return;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            seconds[k] += s;
            total += s;
        }
    }
    const double runs = double(state.iterations());
    for (size_t k = 0; k < steps.size(); ++k) state.counters[std::string(steps[k].name) + "_s"] = seconds[k] / runs;
    state.counters["chain_s"] = total / runs;
    state.counters["chain_Mpoints_per_s"] = double(kPoints) * runs / total / 1e6;
    state.counters["threads"] = parallel_parts::Threads();

    // The same two steps on one thread: their outputs must not change by a byte.
    const std::string filtered = Bytes(tile), table = Bytes(trees);
    const std::string single = FreshTile("forest_one_thread.las");
    parallel_parts::threadLimit = 1;
    const auto t0 = std::chrono::steady_clock::now();
    const bool filteredOk = GroundFilterTool(single, 1);
    const auto t1 = std::chrono::steady_clock::now();
    ombrio_test::NoProgress p;
    std::vector<std::string> files{heights};
    const bool segmentedOk = ArborSplit(files, Out("trees_one_thread_PCS.csv"), 2.0, 10.0, &p);
    const auto t2 = std::chrono::steady_clock::now();
    parallel_parts::threadLimit = 0;
    const double filterOne = std::chrono::duration<double>(t1 - t0).count();
    const double segmentOne = std::chrono::duration<double>(t2 - t1).count();
    state.counters["ground_filter_one_thread_s"] = filterOne;
    state.counters["point_segmentation_one_thread_s"] = segmentOne;
    const bool filterSame = filteredOk && Bytes(single) == filtered;
    const bool tableSame = segmentedOk && Bytes(Out("trees_one_thread_PCS.csv")) == table;

    // The same figures as a table, beside the counters.
    std::printf("\n%-20s %10s\n", "step", "seconds");
    for (size_t k = 0; k < steps.size(); ++k) std::printf("%-20s %10.2f\n", steps[k].name, seconds[k] / runs);
    std::printf("%-20s %10.2f   (%.3f M points/s, %u threads)\n", "chain", total / runs,
                double(kPoints) * runs / total / 1e6, parallel_parts::Threads());
    std::printf("one thread: ground filter %.2f s, output %s; point segmentation %.2f s, table %s\n\n", filterOne,
                filterSame ? "byte-identical" : "DIFFERS", segmentOne, tableSame ? "byte-identical" : "DIFFERS");
    std::fflush(stdout);
    if (!filterSame) state.SkipWithError("the ground filter's output differs on one thread");
    if (!tableSame) state.SkipWithError("the tree table differs on one thread");
}
BENCHMARK(BM_ForestChain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

OMBRIO_QT_BENCHMARK_MAIN()
