// The clip tools' runs on a generated 10 M-point LAS file over 1 km², side by side with PCL:
// 200 stand polygons of 50 vertices (the polygon clip, read, cut and written, against
// pcl::CropHull on the same points held in memory), and 1,000 circular plots of 11.28 m (the
// circle clip through the spatial index, read and written, against a PCL kd-tree radius
// search, with and without building the tree). The file is written once into
// OMBRIO_BENCH_DIR (default: the system temp folder) and reused; its ".ldx" index is built by
// the first circle run and kept.
#include <benchmark/benchmark.h>

#include <pcl/filters/crop_hull.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ClipByPolygon.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "RecordingProgress.h"
#include "RegionClip.h"

namespace {

namespace fs = std::filesystem;
using OmbrioIO::PointCloud;
using Polygon = std::vector<std::vector<double>>;

fs::path BenchDir()
{
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path();
}

constexpr double kX0 = 500000, kY0 = 5200000, kSide = 1000;
constexpr int kRows = 3163; // 3163 x 3163 points: 10 M over 1 km², scan line by scan line

const std::string& Cloud()
{
    static const std::string path = [] {
        const std::string p = (BenchDir() / "ombrio_bench_clip_10m.las").string();
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) > uint64_t(kRows) * kRows * 28) return p;
        fs::remove((BenchDir() / "ombrio_bench_clip_10m.ldx"), ec);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> jitter(-0.15, 0.15), height(0, 30);
        ombrio_test::LasFileWriter w(p, ombrio_test::LasLayout().Offset(kX0, kY0, 0));
        const double step = kSide / kRows;
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kRows; ++i) {
                PointCloud q = ombrio_test::LasPoint(kX0 + std::clamp((i + 0.5) * step + jitter(rng), 0.0, kSide),
                                                     kY0 + std::clamp((j + 0.5) * step + jitter(rng), 0.0, kSide),
                                                     height(rng), 1, 1 + (i + j) % 3, 3);
                w.Add(q);
            }
        w.Close();
        return p;
    }();
    return path;
}

// 200 stands on a 20 x 10 grid of 50 m x 100 m cells, each a wobbly ring of 50 vertices.
const std::vector<Polygon>& Stands()
{
    static const std::vector<Polygon> stands = [] {
        std::vector<Polygon> out;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> wobble(0.75, 1.0);
        for (int cx = 0; cx < 20; ++cx)
            for (int cy = 0; cy < 10; ++cy) {
                const double mx = kX0 + 25 + 50 * cx, my = kY0 + 50 + 100 * cy;
                Polygon p;
                for (int k = 0; k < 50; ++k) {
                    const double a = 2 * M_PI * k / 50, r = wobble(rng);
                    p.push_back({mx + 25 * r * std::cos(a), my + 50 * r * std::sin(a), 0});
                }
                out.push_back(p);
            }
        return out;
    }();
    return stands;
}

// 1,000 plot centres on a jittered 32 x 32 grid inside the square.
const std::vector<std::pair<double, double>>& Plots()
{
    static const std::vector<std::pair<double, double>> plots = [] {
        std::vector<std::pair<double, double>> out;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> jitter(-5, 5);
        for (int k = 0; k < 1000; ++k)
            out.emplace_back(kX0 + 20 + (k % 32) * 30.5 + jitter(rng), kY0 + 20 + (k / 32) * 30.5 + jitter(rng));
        return out;
    }();
    return plots;
}

const std::vector<PointCloud>& CloudPoints()
{
    static const std::vector<PointCloud> pts = [] {
        OmbrioIO::CLASIO las;
        las.LoadFile(Cloud());
        las.ReadData(nullptr);
        return las.points;
    }();
    return pts;
}

std::string Output(const char* name) { return (BenchDir() / name).string(); }

void BM_ClipByPolygon(benchmark::State& state)
{
    const std::vector<std::string> inputs{Cloud()};
    uint64_t written = 0;
    for (auto _ : state) {
        std::vector<Polygon> polygons = Stands();
        ombrio_test::RecordingProgress progress;
        const block_extraction::Result r = ClipByPolygon::Clip(polygons, inputs, Output("ombrio_bench_clip_poly.las"), &progress);
        if (r.kind != block_extraction::Result::Written) state.SkipWithError("clip failed");
        written = r.pointsWritten;
    }
    state.counters["points_written"] = double(written);
}

void BM_PclCropHull(benchmark::State& state)
{
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
    for (const PointCloud& p : CloudPoints())
        cloud->push_back(pcl::PointXYZ(float(p.x - kX0), float(p.y - kY0), float(p.z)));
    uint64_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const Polygon& poly : Stands()) {
            pcl::PointCloud<pcl::PointXYZ>::Ptr hull(new pcl::PointCloud<pcl::PointXYZ>);
            pcl::Vertices ring;
            for (const auto& v : poly) {
                ring.vertices.push_back(uint32_t(hull->size()));
                hull->push_back(pcl::PointXYZ(float(v[0] - kX0), float(v[1] - kY0), 0));
            }
            pcl::CropHull<pcl::PointXYZ> crop;
            crop.setInputCloud(cloud);
            crop.setHullCloud(hull);
            crop.setHullIndices({ring});
            crop.setDim(2);
            pcl::Indices inside;
            crop.filter(inside);
            kept += inside.size();
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["points_kept"] = double(kept);
}

void BM_ClipByCircle(benchmark::State& state)
{
    std::vector<ClipRegion> regions;
    for (const auto& c : Plots()) regions.push_back(ClipRegion::MakeCircle(c.first, c.second, 11.28));
    uint64_t written = 0;
    {
        // The first read of the file builds its spatial index.
        ombrio_test::RecordingProgress progress;
        RegionClip warm({Cloud()}, Output("ombrio_bench_clip_circle.las"));
        warm.Run({regions.front()}, progress);
    }
    for (auto _ : state) {
        ombrio_test::RecordingProgress progress;
        RegionClip clip({Cloud()}, Output("ombrio_bench_clip_circle.las"));
        if (clip.Run(regions, progress) != RegionClip::Written) state.SkipWithError("clip failed");
        written = clip.written;
    }
    state.counters["points_written"] = double(written);
}

void BM_PclKdTreeRadius(benchmark::State& state)
{
    const bool build = state.range(0) != 0;
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
    // Plan distances: the points on the plane z = 0.
    for (const PointCloud& p : CloudPoints()) cloud->push_back(pcl::PointXYZ(float(p.x - kX0), float(p.y - kY0), 0));
    pcl::KdTreeFLANN<pcl::PointXYZ> tree;
    if (!build) tree.setInputCloud(cloud);
    uint64_t found = 0;
    for (auto _ : state) {
        if (build) tree.setInputCloud(cloud);
        found = 0;
        pcl::Indices ids;
        std::vector<float> d2;
        for (const auto& c : Plots()) {
            const pcl::PointXYZ q(float(c.first - kX0), float(c.second - kY0), 0);
            found += tree.radiusSearch(q, 11.28, ids, d2);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["points_found"] = double(found);
}

BENCHMARK(BM_ClipByPolygon)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PclCropHull)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipByCircle)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PclKdTreeRadius)->Arg(1)->Arg(0)->ArgNames({"build_tree"})->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
