// A generated 1 km x 1 km tile (half of the points ground, records in scan-line order) gridded
// to a 1 m DEM by inverse distance weighting and by kriging, with a counting progress; and the
// same runs on a copy whose records are shuffled, as merged tiles have them. Tiles of 10
// million and 1 million points are written once into OMBRIO_BENCH_DIR (default: the system
// temp folder) and reused while their size matches. For comparison, gdal_grid's
// invdistnn (one thread) grids the ground points of the 1-million-point tile.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>

#include "DataInterpolation.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "RecordingProgress.h"
#include "ombrioio_las_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kX0 = 500000, kY0 = 5200000, kSide = 1000;

double Terrain(double x, double y) { return 300 + 20 * std::sin(x / 150) + 15 * std::cos(y / 110) + 0.01 * x; }

fs::path BenchDir()
{
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path();
}

// The tile of `points` points, in scan order or shuffled.
std::string Tile(long points, bool shuffled)
{
    const std::string name = "ombrio_bench_tile_" + std::to_string(points / 1000000) + "M_";
    const fs::path dir = BenchDir();
    const std::string scan = (dir / (name + "scan.las")).string();
    const std::string mixed = (dir / (name + "shuffled.las")).string();
    const uint64_t size = 227 + 28ull * uint64_t(points);
    std::error_code ec;
    if (!fs::exists(scan, ec) || fs::file_size(scan, ec) != size) {
        fs::remove(dir / (name + "scan.ldx"), ec);
        fs::remove(mixed, ec);
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(0, 1);
        using ombrio_test::LasPoint;
        ombrio_test::LasFileWriter w(scan, ombrio_test::LasLayout().Offset(kX0, kY0).Scale(0.01));
        w.Add(LasPoint(kX0, kY0, Terrain(0, 0), 2, 1, 1));
        w.Add(LasPoint(kX0 + kSide, kY0 + kSide, Terrain(kSide, kSide), 2, 1, 1));
        // Records in acquisition order, as a scanner writes them: scan lines across the tile,
        // 1,000 points along each, every other line right to left.
        const int lines = int(points / 1000);
        const double spacing = kSide / lines;
        long i = 2;
        for (int line = 0; line < lines && i < points; ++line) {
            for (int k = 0; k < 1000 && i < points; ++k, ++i) {
                const int along = line % 2 ? 999 - k : k;
                const double x = std::min(kSide, along + u(rng));
                const double y = std::min(kSide, line * spacing + spacing * u(rng));
                const double g = Terrain(x, y);
                if (i % 2 == 0)
                    w.Add(LasPoint(kX0 + x, kY0 + y, g, 2, 2, 2));
                else
                    w.Add(LasPoint(kX0 + x, kY0 + y, g + 5 + 20 * u(rng), 5, 1, 2));
            }
        }
        w.Close();
    }
    if (!shuffled) return scan;
    if (!fs::exists(mixed, ec) || fs::file_size(mixed, ec) != size) {
        fs::remove(dir / (name + "shuffled.ldx"), ec);
        las_bench::ShuffledCopy(scan, mixed);
    }
    return mixed;
}

// Args: points, shuffled (0 or 1).
void Grid(benchmark::State& state, bool kriging)
{
    const long points = long(state.range(0));
    const std::string las = Tile(points, state.range(1) != 0);
    state.SetLabel(state.range(1) ? "shuffled" : "scan order");
    const std::string out = fs::path(las).replace_filename(kriging ? "bench_krig.tif" : "bench_idw.tif").string();
    for (auto _ : state) {
        C_DataInterpolation g;
        g.power = 2;
        g.cellWidth = g.cellHeight = 1.0;
        g.classValue = 2;
        g.filterByClass = true;
        ombrio_test::RecordingProgress progress;
        const float code = kriging ? g.KrigingInterpolation({las}, out, 300.0, 150.0f, &progress)
                                   : g.IDW({las}, out, 300.0, &progress);
        if (std::fabs(code - 0.9f) > 1e-6f) state.SkipWithError("gridding failed");
        benchmark::DoNotOptimize(code);
    }
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points) * state.iterations(),
                                                        benchmark::Counter::kIsRate);
}

void BM_IdwDem1m(benchmark::State& state) { Grid(state, false); }
void BM_KrigingDem1m(benchmark::State& state) { Grid(state, true); }

BENCHMARK(BM_IdwDem1m)
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_KrigingDem1m)->Args({10'000'000, 0})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// gdal_grid's nearest-neighbour inverse distance (power 2, radius 2 m, at most 12 points, one
// thread) over the ground points of the 1-million-point tile, on the same 1 m grid. The points
// go to a CSV file read through an OGR VRT; writing them is not timed.
void BM_GdalGridInvdistnn(benchmark::State& state)
{
    const std::string las = Tile(1'000'000, true);
    const fs::path dir = fs::path(las).parent_path();
    const fs::path csv = dir / "ombrio_bench_ground.csv", vrt = dir / "ombrio_bench_ground.vrt";
    const fs::path tif = dir / "bench_gdal_grid.tif";
    OmbrioIO::CLASIO io;
    if (!io.LoadFile(las) || !io.ReadData(nullptr)) {
        state.SkipWithError("cannot read the tile");
        return;
    }
    {
        std::ofstream c(csv);
        c << "x,y,z\n" << std::fixed << std::setprecision(2);
        for (const OmbrioIO::PointCloud& p : io.points)
            if (p.classification == 2) c << p.x << ',' << p.y << ',' << p.z << '\n';
        std::ofstream v(vrt);
        v << "<OGRVRTDataSource><OGRVRTLayer name=\"ombrio_bench_ground\"><SrcDataSource>" << csv.string()
          << "</SrcDataSource><GeometryType>wkbPoint25D</GeometryType>"
             "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer>"
             "</OGRVRTDataSource>\n";
    }
    std::ostringstream cmd;
    cmd << std::fixed << std::setprecision(2) << "gdal_grid -q --config GDAL_NUM_THREADS 1"
        << " -a invdistnn:power=2:radius=2:max_points=12 -txe " << io.header.minX << ' '
        << io.header.minX + std::ceil(io.header.maxX - io.header.minX) << " -tye " << io.header.maxY - std::ceil(io.header.maxY - io.header.minY) << ' '
        << io.header.maxY << " -tr 1 1 -ot Float64 -of GTiff -l ombrio_bench_ground " << vrt.string() << ' '
        << tif.string();
    std::vector<OmbrioIO::PointCloud>().swap(io.points);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.str().c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rc != 0) state.SkipWithError("gdal_grid failed");
    }
    std::error_code ec;
    fs::remove(csv, ec);
    fs::remove(vrt, ec);
    fs::remove(tif, ec);
}
BENCHMARK(BM_GdalGridInvdistnn)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
