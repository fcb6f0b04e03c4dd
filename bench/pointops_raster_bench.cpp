// Rasterising and the canopy height model against their reference points:
// - MakeCHM on a generated 10,000 x 10,000 Float32 DSM/DEM pair, beside gdal_calc.py computing
//   numpy.maximum(A-B,0) on the same pair;
// - LasRastersize, highest z at 1 m, of a generated 1 km x 1 km tile of 10 million points in
//   acquisition order (scan lines), its spatial index built before the timing;
// - GetPointsPolygon on 100,000 random points.
// Inputs are written once into OMBRIO_BENCH_DIR (default: the system temp folder) and reused.
#include <benchmark/benchmark.h>

#include "LASIO.h"
#include "PointOps.h"

#include <gdal_priv.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Progress sink for the timed calls: it shows nothing, so reporting adds almost no cost to the
// figures. Message and StepCount are inherited from CProcessBase; only StepIt keeps a count, and
// both bool overrides answer true whatever they are given.
class QuietProgress : public CProcessBase {
public:
    void SetMessage(const char* text) override { Message = text; }
    bool SetPos(double) override { return true; }
    bool StepIt() override
    {
        ++StepCount;
        return true;
    }
    void SetPartCount(int) override {}
    void SetPartOffset(double) override {}
};

// An environment variable that is set but empty counts as unset; otherwise the empty path would
// put the rasters in the current directory. The folder is not created here, so one named by the
// caller must already exist.
fs::path BenchDir()
{
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path();
}

constexpr int kSide = 10000;

// A Float32 surface of kSide x kSide cells, smooth with a little noise; written once.
std::string Surface(const std::string& name, double lift)
{
    // A finished file is recognised by size alone: the cells take 10,000 x 10,000 x 4 =
    // 400,000,000 bytes, and an uncompressed GeoTIFF adds its header and tags, so a complete one
    // is larger than that. Changing the formula below does not replace a file already on disk;
    // delete it by hand.
    const std::string path = (BenchDir() / name).string();
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) > uint64_t(kSide) * kSide * 4) return path;
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), kSide, kSide, 1,
                                                                               GDT_Float32, nullptr);
    // North-up geotransform with 1 m cells: the origin is the upper left corner, and the negative
    // last term makes northing fall as the row number grows.
    double t[6] = {500000, 1, 0, 5200000, 0, -1};
    ds->SetGeoTransform(t);
    // The two surfaces get different seeds so that their noise does not cancel. With lifts of 12
    // and 0 and noise in 0 to 3, DSM minus DEM stays between about 9 and 15.
    std::mt19937 rng(lift > 0 ? 1 : 2);
    std::uniform_real_distribution<float> noise(0, 3);
    std::vector<float> row(kSide);
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) row[size_t(c)] = float(300 + 0.002 * c + 0.001 * r + lift + noise(rng));
        if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, r, kSide, 1, row.data(), kSide, 1, GDT_Float32, 0, 0) != CE_None)
            break;
    }
    GDALClose(GDALDataset::ToHandle(ds));
    return path;
}

const std::string& Dsm()
{
    // The static makes the raster once per process. The first call comes from the setup part of a
    // benchmark, ahead of its loop, so the writing is not timed.
    static const std::string p = Surface("ombrio_bench_dsm_10k.tif", 12);
    return p;
}
const std::string& Dem()
{
    static const std::string p = Surface("ombrio_bench_dem_10k.tif", 0);
    return p;
}

void BM_MakeCHM(benchmark::State& state)
{
    const std::string dsm = Dsm(), dem = Dem(), out = (BenchDir() / "ombrio_bench_chm_10k.tif").string();
    for (auto _ : state) {
        std::vector<std::string> dsms{dsm};
        QuietProgress progress;
        C_PointOps ops;
        // Success is 5 here, while LasRastersize is checked against 0 and GetPointsPolygon against
        // 1; the three checks cannot be swapped.
        if (ops.MakeCHM(dem, dsms, out, &progress) != 5) state.SkipWithError("MakeCHM failed");
    }
    // The counter is given the cells of one iteration; the library multiplies it by the iteration
    // count and divides by the elapsed time.
    state.counters["cells/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MakeCHM)->Unit(benchmark::kSecond)->Iterations(3);

void BM_GdalCalc(benchmark::State& state)
{
    const std::string dsm = Dsm(), dem = Dem(), out = (BenchDir() / "ombrio_bench_calc_10k.tif").string();
    // The script needs --overwrite because the second and third iterations find the output of the
    // one before. All its output is discarded, so a failure shows only through the exit status.
    const std::string command = "gdal_calc.py --quiet --overwrite --type=Float32 -A '" + dsm + "' -B '" + dem +
                                "' --outfile='" + out + "' --calc=\"numpy.maximum(A-B,0)\" > /dev/null 2>&1";
    for (auto _ : state) {
        // The work happens in a child process, whose CPU time the library does not charge to this
        // one, so wall time is taken by hand and UseManualTime reports it. It includes starting
        // the shell and the Python interpreter.
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("gdal_calc.py failed (python3-gdal)");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_GdalCalc)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

constexpr long kPoints = 10'000'000;

// 1 km x 1 km, 10 points per square metre as a scanner writes them: 10,000 scan lines 0.1 m
// apart, 1,000 points along each; written in runs of a million points.
const std::string& Tile()
{
    static const std::string path = [] {
        const std::string p = (BenchDir() / "ombrio_bench_raster_tile_10M_scan.las").string();
        std::error_code ec;
        // LAS 1.2 has a 227 byte header and point format 1 takes 28 bytes a point, so a complete
        // tile is exactly 280,000,227 bytes. A tile cut short by a failed append has another size
        // and is generated again. The .ldx beside it is removed first, since it would belong to
        // the old points.
        if (fs::exists(p, ec) && fs::file_size(p, ec) == 227 + 28ull * kPoints) return p;
        fs::remove(BenchDir() / "ombrio_bench_raster_tile_10M_scan.ldx", ec);
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> jitter(0, 0.1), z(300, 340);
        long index = 0;
        OmbrioIO::CLASIO las;
        OmbrioIO::PointHeader& h = las.header;
        h.versionMajor = 1, h.versionMinor = 2, h.dataFormatId = 1;
        h.scaleX = h.scaleY = h.scaleZ = 0.01;
        h.offsetX = 500000, h.offsetY = 5200000;
        for (long done = 0; done < kPoints; done += 1'000'000) {
            std::vector<OmbrioIO::PointCloud> run(1'000'000);
            for (auto& q : run) {
                const long line = index / 1000, along = index % 1000;
                ++index;
                q.x = 500000 + along + 10 * jitter(rng), q.y = 5200000 + 0.1 * line + jitter(rng), q.z = z(rng);
                q.returnNumber = 1, q.numberOfReturns = 1;
            }
            if (done == 0) {
                run.front().x = 500000, run.front().y = 5200000;
                run.back().x = 501000, run.back().y = 5201000;
                las.points = std::move(run);
                if (!las.WriteLas(p)) return std::string();
                las.points.clear();
            } else if (!OmbrioIO::AppendLas(p, h, run)) {
                return std::string();
            }
        }
        // The spatial index is built once, outside the timing.
        std::vector<int> ids;
        OmbrioIO::CLASIO reader;
        if (reader.LoadFile(p)) reader.ReadGridSeek(500000, 500010, 5200000, 5200010, ids);
        return p;
    }();
    return path;
}

void BM_LasRastersizeHighestZ(benchmark::State& state)
{
    const std::string tile = Tile();
    // Tile() returns an empty path when a write failed, and its static keeps that result for the
    // rest of the process.
    if (tile.empty()) {
        state.SkipWithError("tile not written");
        return;
    }
    const std::string out = (BenchDir() / "ombrio_bench_raster_z.tif").string();
    for (auto _ : state) {
        std::vector<std::string> files{tile};
        QuietProgress progress;
        C_PointOps ops;
        if (ops.LasRastersize(false, files, out, 1, 1, 3, &progress) != 0) state.SkipWithError("LasRastersize failed");
    }
    state.counters["points/s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LasRastersizeHighestZ)->Unit(benchmark::kSecond)->Iterations(3);

void BM_Boundary100k(benchmark::State& state)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<OmbrioIO::XYZ> cloud(100000);
    for (auto& p : cloud) p = {684000 + u(rng), 5017000 + u(rng), 0};
    for (auto _ : state) {
        // Each iteration starts from the same cloud and an empty ring, 100,000 points over 100 m x
        // 100 m, or 10 per square metre. The copy is part of the measured time.
        std::vector<OmbrioIO::XYZ> pts = cloud, ring;
        QuietProgress progress;
        C_PointOps ops;
        if (ops.GetPointsPolygon(pts, ring, 3.0f, &progress) != 1) state.SkipWithError("trace failed");
        state.counters["vertices"] = double(ring.size());
    }
}
BENCHMARK(BM_Boundary100k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
