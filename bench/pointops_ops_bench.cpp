// Point operations on a generated 1 km² tile of 10 million points (format 1, ten flight lines
// of 1,000 scans), each file operation beside its peer: a whole CLASIO read plus a WriteLas of
// the same points. Normalisation runs against a 1 m Float32 DEM of the tile's terrain.
#include "NoProgress.h"
#include "PointOps.h"
#include "RasterIO.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kLines = 10;
constexpr int kScans = 1000;
constexpr int kPerScan = 1000;
constexpr size_t kPoints = size_t(kLines) * kScans * kPerScan;
constexpr double kX0 = 500000, kY0 = 5000000;

// Terrain height in closed form, between 375 and 425 m. The points and the DEM both take it from
// here, so ground points lie close to the DEM surface.
double Ground(double x, double y)
{
    return 400 + 15 * std::sin((x - kX0) / 170) + 10 * std::cos((y - kY0) / 230);
}

OmbrioIO::PointHeader TileHeader()
{
    OmbrioIO::PointHeader h;
    h.versionMajor = 1;
    h.versionMinor = 2;
    h.dataFormatId = 1;
    h.scaleX = h.scaleY = h.scaleZ = 0.01;
    h.offsetX = kX0;
    h.offsetY = kY0;
    return h;
}

void FillTile(std::vector<OmbrioIO::PointCloud>& pts)
{
    pts.resize(kPoints);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(0, 1), across(0, 100), canopy(0, 30);
    size_t i = 0;
    for (int line = 0; line < kLines; ++line)
        for (int scan = 0; scan < kScans; ++scan)
            for (int k = 0; k < kPerScan; ++k, ++i) {
                OmbrioIO::PointCloud& p = pts[i];
                p.x = kX0 + scan + jitter(rng);
                p.y = kY0 + line * 100 + across(rng);
                // Every fifth point lies on the terrain, the others up to 30 m above it.
                // canopy(rng) is drawn only for those others, so changing this share also shifts
                // the random numbers of later points.
                const bool ground = i % 5 == 0;
                p.z = Ground(p.x, p.y) + (ground ? 0 : canopy(rng));
                p.gpsTime = 1e5 + double(i) * 1e-5;
                p.intensity = static_cast<uint16_t>(i & 0xFFF);
                p.returnNumber = 1 + (i & 1);
                p.numberOfReturns = 2;
                p.classification = ground ? 2 : 5;
            }
}

using ombrio_test::NoProgress;

// The tile, its two halves and the DEM, written once per process; removed at exit.
class Fixture {
public:
    // Built on the first call, which each benchmark makes ahead of its loop, so generating and
    // writing the files is not timed. The object is shared: a change to `points` would reach the
    // benchmarks that run later.
    static Fixture& Get()
    {
        static Fixture f;
        return f;
    }
    std::filesystem::path folder;
    std::string tile, halfA, halfB, dem;
    std::vector<OmbrioIO::PointCloud> points;

    std::string File(const std::string& name) const { return (folder / name).string(); }

    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

private:
    Fixture()
    {
        // The process id keeps two concurrent runs from sharing a folder, which the first to exit
        // would delete under the other.
        folder = std::filesystem::temp_directory_path() / ("ombrio-pointops-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        tile = File("tile.las");
        halfA = File("half_a.las");
        halfB = File("half_b.las");
        dem = File("dem.tif");
        FillTile(points);
        OmbrioIO::CLASIO io;
        io.header = TileHeader();
        io.points = points;
        if (!io.WriteLas(tile)) std::fprintf(stderr, "cannot write %s\n", tile.c_str());
        io.points.assign(points.begin(), points.begin() + kPoints / 2);
        if (!io.WriteLas(halfA)) std::fprintf(stderr, "cannot write %s\n", halfA.c_str());
        io.points.assign(points.begin() + kPoints / 2, points.end());
        if (!io.WriteLas(halfB)) std::fprintf(stderr, "cannot write %s\n", halfB.c_str());
        io.points.clear();
        io.points.shrink_to_fit();

        OmbrioIO::CRasterIO raster;
        raster.geoTransform[0] = kX0;
        raster.geoTransform[1] = 1;
        raster.geoTransform[3] = kY0 + 1000;
        raster.geoTransform[5] = -1;
        if (!raster.Createfile(dem, 1000, 1000, 1, GDT_Float32, "GTiff")) {
            std::fprintf(stderr, "cannot create %s\n", dem.c_str());
            return;
        }
        std::vector<float> cells(1000 * 1000);
        // Heights are sampled at cell centres, with rows running south from the northern edge: row
        // 0, column 0 is taken at kX0 + 0.5, kY0 + 999.5.
        for (int r = 0; r < 1000; ++r)
            for (int c = 0; c < 1000; ++c) cells[size_t(r) * 1000 + c] = float(Ground(kX0 + c + 0.5, kY0 + 1000 - r - 0.5));
        raster.WriteRasterBlock(1, 0, 0, 1000, 1000, cells.data());
    }
};

void BM_PeerReadAndWrite(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    const std::string out = f.File("peer.las");
    for (auto _ : state) {
        // Created inside the loop, so allocating the points anew and freeing them are both timed.
        OmbrioIO::CLASIO io;
        if (!io.LoadFile(f.tile) || !io.ReadData(nullptr) || !io.WriteLas(out)) state.SkipWithError("peer failed");
        benchmark::DoNotOptimize(io.points.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_PeerReadAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LasheighNormalization(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    const std::string out = f.File("normalised.las");
    for (auto _ : state) {
        C_PointOps ops;
        NoProgress progress;
        // 1.9f is the one result accepted as success. The suffix matters, because the double 1.9
        // does not equal the float.
        if (ops.LasheighNormalization(f.dem, f.tile, out, &progress) != 1.9f) state.SkipWithError("normalisation failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_LasheighNormalization)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LasMergeTwoHalves(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    const std::string out = f.File("merged.las");
    std::vector<std::string> files = {f.halfA, f.halfB};
    for (auto _ : state) {
        C_PointOps ops;
        NoProgress progress;
        if (ops.LasMerge(files, out, &progress) != 0.9f) state.SkipWithError("merge failed");
    }
    // The two halves add up to kPoints, so the rate compares directly with the peer's.
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_LasMergeTwoHalves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LasTile100m(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    for (auto _ : state) {
        C_PointOps ops;
        NoProgress progress;
        // A fresh list per iteration keeps the counter at the tiles of one run rather than a
        // running sum.
        std::vector<std::string> tiles;
        if (!ops.LasTile(f.tile, f.File("tile100"), 100, 100, &progress, tiles)) state.SkipWithError("tile failed");
        state.counters["tiles"] = double(tiles.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_LasTile100m)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PolygonCut50Vertices(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    // An irregular 50-vertex ring over most of the tile.
    std::vector<std::vector<double>> polygon;
    for (int k = 0; k < 50; ++k) {
        const double a = 2 * M_PI * k / 50;
        // Five lobes plus a step of 0, 20 or 40 m make the edge ragged. k = 2 gives 380 + 85.6 +
        // 40 = 505.6 m at 14.4 degrees, about 990 m east of kX0 and still within the tile. The
        // first vertex is not repeated to close the ring.
        const double r = 380 + 90 * std::sin(5 * a) + 20 * (k % 3);
        polygon.push_back({kX0 + 500 + r * std::cos(a), kY0 + 500 + r * std::sin(a)});
    }
    // The output's memory is touched once here, so page faults do not count.
    std::vector<OmbrioIO::PointCloud> out(kPoints);
    for (auto _ : state) {
        // Empties the vector but keeps its capacity, so the memory touched above is reused.
        out.clear();
        C_PointOps ops;
        NoProgress progress;
        if (!ops.PolygonCut(f.points, polygon, out, &progress)) state.SkipWithError("clip failed");
        state.counters["kept"] = double(out.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_PolygonCut50Vertices)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ErroPoints(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    std::vector<OmbrioIO::PointCloud> block;
    for (auto _ : state) {
        state.PauseTiming();
        // The call changes the block in place and what is left is reported as kept, so each
        // iteration needs a full copy, made while the timer is stopped.
        block = f.points;
        state.ResumeTiming();
        C_PointOps ops;
        NoProgress progress;
        if (ops.ErroPoints(block, &progress, kX0, kY0, kX0 + 1000, kY0 + 1000) != 9) state.SkipWithError("failed");
        state.counters["kept"] = double(block.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_ErroPoints)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// As the outlier tool calls it: one call per 250 m square (with a 1.5 m margin), sixteen
// squares over the tile.
void BM_ErroPointsIn250mSquares(benchmark::State& state)
{
    Fixture& f = Fixture::Get();
    std::vector<std::vector<OmbrioIO::PointCloud>> squares(16);
    for (const OmbrioIO::PointCloud& p : f.points)
        for (int sx = 0; sx < 4; ++sx)
            for (int sy = 0; sy < 4; ++sy) {
                const double x0 = kX0 + sx * 250, y0 = kY0 + sy * 250;
                // A point near an inner border goes to more than one square: x = kX0 + 249 falls
                // in sx 0, which ends at 251.5, and in sx 1, which starts at 248.5. Near an inner
                // corner it goes to four.
                if (p.x >= x0 - 1.5 && p.x < x0 + 251.5 && p.y >= y0 - 1.5 && p.y < y0 + 251.5)
                    squares[size_t(sx * 4 + sy)].push_back(p);
            }
    size_t total = 0;
    // Margin points count once for each square that processes them, so the total exceeds kPoints.
    for (const auto& s : squares) total += s.size();
    std::vector<OmbrioIO::PointCloud> block;
    for (auto _ : state) {
        for (size_t k = 0; k < squares.size(); ++k) {
            state.PauseTiming();
            block = squares[k];
            state.ResumeTiming();
            C_PointOps ops;
            NoProgress progress;
            // Undoes the index sx * 4 + sy used above, and the two must agree: k = 6 is sx 1, sy
            // 2, so the box starts at kX0 + 248.5, kY0 + 498.5. Its side of 253 is 250 plus the
            // margin twice.
            const double x0 = kX0 + double(k / 4) * 250 - 1.5, y0 = kY0 + double(k % 4) * 250 - 1.5;
            if (ops.ErroPoints(block, &progress, x0, y0, x0 + 253, y0 + 253) != 9) state.SkipWithError("failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(total));
}
BENCHMARK(BM_ErroPointsIn250mSquares)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
