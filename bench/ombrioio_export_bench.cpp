// Point export to text and shapefile, and crown rows by warp with a cutline.
#include "LASIO.h"
#include "LasExport.h"
#include "RasterVectorOps.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gdal_priv.h>

namespace {

namespace fs = std::filesystem;

// Temporary directory that lasts as long as the benchmark call holding it. The random number in
// the name keeps calls and processes apart, and the destructor deletes the contents, so output has
// to be read before the object goes out of scope.
struct Folder {
    fs::path path;
    Folder() : path(fs::temp_directory_path() / ("ombrio-bench-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(path);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The fixed seed gives the same points for the same `n`, so repeated calls measure the same input.
std::string MakeLas(const Folder& dir, int n)
{
    OmbrioIO::CLASIO io;
    io.header.versionMajor = 1;
    io.header.versionMinor = 2;
    io.header.dataFormatId = 3;
    io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.001;
    // LAS stores coordinates as 32-bit integers in steps of the scale. Without the offset, a
    // northing of 5,017,000 m at 0.001 would need 5,017,000,000, more than such an integer holds;
    // with it the value stays within about 1,000,000.
    io.header.offsetX = 684000;
    io.header.offsetY = 5017000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1000);
    io.points.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        OmbrioIO::PointCloud& p = io.points[static_cast<size_t>(i)];
        p.x = 684000 + u(rng);
        p.y = 5017000 + u(rng);
        p.z = 300 + u(rng) / 20;
        p.gpsTime = 333963296.0 + i * 1e-5;
        // The cast wraps, so point 65,536 starts again at 0; the colours below do the same.
        p.intensity = static_cast<uint16_t>(i);
        p.returnNumber = 1;
        p.numberOfReturns = 1;
        p.classification = static_cast<uint8_t>(1 + i % 5);
        p.red = p.green = p.blue = static_cast<uint16_t>(i);
    }
    const std::string path = dir.file("points.las");
    io.WriteLas(path);
    return path;
}

void BM_LAS2TxT(benchmark::State& state)
{
    Folder dir;
    const int n = static_cast<int>(state.range(0));
    const std::string las = MakeLas(dir, n);
    for (auto _ : state) benchmark::DoNotOptimize(OmbrioIO::LAS2TxT(las, "xyztiRGB", ",", dir.file("out.txt"), nullptr));
    state.SetItemsProcessed(state.iterations() * n);
    // Iterations write to the same name, so this is the text size of one run; times the iteration
    // count it gives throughput in output bytes, not LAS bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(dir.file("out.txt"))));
}
BENCHMARK(BM_LAS2TxT)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LAS2Shp(benchmark::State& state)
{
    Folder dir;
    const int n = static_cast<int>(state.range(0));
    const std::string las = MakeLas(dir, n);
    for (auto _ : state) benchmark::DoNotOptimize(OmbrioIO::LAS2Shp(las, "xyzti", dir.file("out.shp"), nullptr));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LAS2Shp)->Arg(200000)->Unit(benchmark::kMillisecond);

// A square raster of square crowns `side` pixels wide: the label raster, its mask and a CHM.
void MakeCrowns(const Folder& dir, int crownsPerSide, int side)
{
    GDALAllRegister();
    const int w = crownsPerSide * side;
    std::vector<float> label(static_cast<size_t>(w) * w), chm(label.size());
    std::vector<uint8_t> mask(label.size(), 1);
    for (int r = 0; r < w; ++r)
        for (int c = 0; c < w; ++c) {
            const size_t i = static_cast<size_t>(r) * w + c;
            // Integer division gives the crown's row and column, and the added 1 keeps 0 out of
            // the labels. With 30 crowns of 12 pixels, r = 13 and c = 25 give 1 * 30 + 2 + 1 = 33.
            label[i] = static_cast<float>((r / side) * crownsPerSide + c / side + 1);
            chm[i] = 5.0f + (r % side) * 0.5f + (c % side) * 0.25f;
        }
    double gt[6] = {500000, 0.5, 0, 5000000, 0, -0.5};
    // `type` describes both the band and the buffer, so it must match the element type behind
    // `data`. The dataset closes when `ds` leaves scope, which flushes the file before a benchmark
    // opens it by name.
    auto write = [&](const std::string& name, GDALDataType type, void* data) {
        std::unique_ptr<GDALDataset> ds(
            GetGDALDriverManager()->GetDriverByName("GTiff")->Create(dir.file(name).c_str(), w, w, 1, type, nullptr));
        ds->SetGeoTransform(gt);
        if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, w, data, w, w, type, 0, 0, nullptr) != CE_None) std::abort();
    };
    write("label.tif", GDT_Float32, label.data());
    write("chm.tif", GDT_Float32, chm.data());
    write("mask.tif", GDT_Byte, mask.data());
}

void BM_ImagePolygonize(benchmark::State& state)
{
    Folder dir;
    const int perSide = static_cast<int>(state.range(0));
    MakeCrowns(dir, perSide, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            OmbrioIO::ImagePolygonize(dir.file("label.tif"), dir.file("mask.tif"), dir.file("crowns.shp")));
    state.SetItemsProcessed(state.iterations() * perSide * perSide);
}
BENCHMARK(BM_ImagePolygonize)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_CHMSegmentSHP(benchmark::State& state)
{
    Folder dir;
    const int perSide = static_cast<int>(state.range(0));
    MakeCrowns(dir, perSide, 12);
    OmbrioIO::ImagePolygonize(dir.file("label.tif"), dir.file("mask.tif"), dir.file("crowns.shp"));
    for (auto _ : state) {
        // Reopening truncates the file, so each iteration starts with an empty table; opening and
        // closing it is part of the measured time.
        std::ofstream table(dir.file("rows.csv"));
        benchmark::DoNotOptimize(OmbrioIO::CHMSegmentSHP(dir.file("chm.tif").c_str(), dir.file("crowns.shp").c_str(),
                                                         table, 0, 0, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * perSide * perSide);
}
BENCHMARK(BM_CHMSegmentSHP)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
