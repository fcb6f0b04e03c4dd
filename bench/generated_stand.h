// A generated 1 km² forest stand whose tree tops are known, shared by the two segmentation
// benchmarks: 20,449 cone-like crowns on a jittered 7 m lattice (12 to 32 m tall), sampled as
// a LAS file of 10 million points (10 per m², ground under and between the crowns as class 2)
// and as a 2000 x 2000-cell canopy height raster of 0.5 m. Both are written once into
// OMBRIO_BENCH_DIR (default: the system temp folder) and reused while their size matches.
// Written tops are scored against the known ones, matched one to one within 2 m.
#pragma once

#include "CsvTable.h"
#include "LASIO.h"
#include "RasterIO.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace stand_bench {

namespace fs = std::filesystem;

constexpr double kX0 = 600000, kY0 = 5100000, kSide = 1000;
constexpr double kLattice = 7.0;
constexpr int kLatticeCount = 143; // lattice points per side
constexpr long kPoints = 10'000'000;
constexpr int kChmCells = 2000;
constexpr double kChmPixel = 0.5;

struct RefTree {
    double x, y, height, radius;
};

// Tree (i, j) of the lattice; the lattice index of a tree is its slot in Trees().
inline const std::vector<RefTree>& Trees()
{
    static const std::vector<RefTree> trees = [] {
        std::vector<RefTree> t;
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> jitter(-1.5, 1.5), height(12, 32);
        for (int i = 0; i < kLatticeCount; ++i)
            for (int j = 0; j < kLatticeCount; ++j) {
                const double h = height(rng);
                const double x = std::clamp(kX0 + 2 + i * kLattice + jitter(rng), kX0 + 0.5, kX0 + kSide - 0.5);
                const double y = std::clamp(kY0 + 2 + j * kLattice + jitter(rng), kY0 + 0.5, kY0 + kSide - 0.5);
                t.push_back({x, y, h, 1.2 + 0.08 * h});
            }
        return t;
    }();
    return trees;
}

// Height of the canopy surface at (x, y): the highest crown there, 0 between crowns.
inline double SurfaceAt(double x, double y)
{
    const std::vector<RefTree>& trees = Trees();
    const int ci = int(std::floor((x - kX0 - 2) / kLattice + 0.5));
    const int cj = int(std::floor((y - kY0 - 2) / kLattice + 0.5));
    double z = 0;
    for (int i = std::max(0, ci - 1); i <= std::min(kLatticeCount - 1, ci + 1); ++i)
        for (int j = std::max(0, cj - 1); j <= std::min(kLatticeCount - 1, cj + 1); ++j) {
            const RefTree& t = trees[size_t(i) * kLatticeCount + j];
            const double d = std::hypot(x - t.x, y - t.y);
            if (d < t.radius) z = std::max(z, t.height * (1 - 0.6 * std::pow(d / t.radius, 1.3)));
        }
    return z;
}

inline fs::path BenchDir()
{
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path();
}

// The stand as a LAS 1.2 format-1 file of kPoints points in random order.
inline const std::string& LasFile()
{
    static const std::string path = [] {
        const std::string p = (BenchDir() / "ombrio_bench_stand_10M.las").string();
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) == 227 + 28ull * kPoints) return p;
        fs::remove(BenchDir() / "ombrio_bench_stand_10M.ldx", ec);
        OmbrioIO::CLASIO io;
        io.header.versionMajor = 1;
        io.header.versionMinor = 2;
        io.header.dataFormatId = 1;
        io.header.scaleX = io.header.scaleY = io.header.scaleZ = 0.01;
        io.header.offsetX = kX0;
        io.header.offsetY = kY0;
        io.points.resize(size_t(kPoints));
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> u(0, 1);
        std::exponential_distribution<double> depth(1 / 0.3);
        for (OmbrioIO::PointCloud& p : io.points) {
            p.x = kX0 + u(rng) * kSide;
            p.y = kY0 + u(rng) * kSide;
            const double s = SurfaceAt(p.x, p.y);
            const bool canopy = s > 0 && u(rng) < 0.8;
            p.z = canopy ? std::max(0.0, s - depth(rng)) : 0.05 * u(rng);
            p.classification = canopy ? 5 : 2;
            p.returnNumber = 1;
            p.numberOfReturns = 1;
        }
        if (!io.WriteLas(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        // Build the spatial index now, so that the timed runs do not pay for it.
        std::vector<OmbrioIO::XYZ> probe;
        OmbrioIO::ReadData(p, kX0, kX0 + 1, kY0, kY0 + 1, probe, 2);
        return p;
    }();
    return path;
}

// The stand's canopy height model: the surface at each pixel centre, Float32, north up.
inline const std::string& ChmFile()
{
    static const std::string path = [] {
        const std::string p = (BenchDir() / "ombrio_bench_stand_chm.tif").string();
        std::error_code ec;
        fs::remove(p, ec);
        std::vector<float> heights(size_t(kChmCells) * kChmCells);
        for (int r = 0; r < kChmCells; ++r)
            for (int c = 0; c < kChmCells; ++c)
                heights[size_t(r) * kChmCells + c] =
                    float(SurfaceAt(kX0 + (c + 0.5) * kChmPixel, kY0 + kSide - (r + 0.5) * kChmPixel));
        OmbrioIO::CRasterIO out;
        const double gt[6] = {kX0, kChmPixel, 0, kY0 + kSide, 0, -kChmPixel};
        std::copy(gt, gt + 6, out.geoTransform);
        if (!out.Createfile(p, kChmCells, kChmCells, 1, GDT_Float32, "GTiff") ||
            !out.WriteRasterBlock(1, 0, 0, kChmCells, kChmCells, heights.data()))
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

// The first two fields (x, y) of every row of a tree table.
inline std::vector<std::pair<double, double>> ReadTops(const std::string& csv)
{
    std::vector<std::pair<double, double>> tops;
    for (const std::vector<double>& row : ombrio_test::ReadCsvTable(csv).rows)
        if (row.size() >= 2) tops.emplace_back(row[0], row[1]);
    return tops;
}

struct Score {
    size_t written = 0, matched = 0, duplicates = 0;
    double precision = 0, recall = 0, f = 0;
    double edgeRecall = 0; // recall of the trees within 20 m of the east and south edges
};

// Matches written tops to the known ones one to one, nearest pairs first, within 2 m.
inline Score Match(std::vector<std::pair<double, double>> tops)
{
    const std::vector<RefTree>& trees = Trees();
    Score s;
    s.written = tops.size();
    std::sort(tops.begin(), tops.end());
    s.duplicates = size_t(std::distance(std::unique(tops.begin(), tops.end()), tops.end()));

    struct Pair {
        double d;
        size_t top, tree;
    };
    std::vector<Pair> pairs;
    for (size_t k = 0; k < tops.size(); ++k) {
        const int ci = int(std::floor((tops[k].first - kX0 - 2) / kLattice + 0.5));
        const int cj = int(std::floor((tops[k].second - kY0 - 2) / kLattice + 0.5));
        for (int i = std::max(0, ci - 1); i <= std::min(kLatticeCount - 1, ci + 1); ++i)
            for (int j = std::max(0, cj - 1); j <= std::min(kLatticeCount - 1, cj + 1); ++j) {
                const size_t t = size_t(i) * kLatticeCount + j;
                const double d = std::hypot(tops[k].first - trees[t].x, tops[k].second - trees[t].y);
                if (d <= 2.0) pairs.push_back({d, k, t});
            }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<char> topUsed(tops.size(), 0), treeUsed(trees.size(), 0);
    for (const Pair& p : pairs) {
        if (topUsed[p.top] || treeUsed[p.tree]) continue;
        topUsed[p.top] = treeUsed[p.tree] = 1;
        ++s.matched;
    }
    size_t edge = 0, edgeFound = 0;
    for (size_t t = 0; t < trees.size(); ++t) {
        if (trees[t].x < kX0 + kSide - 20 && trees[t].y > kY0 + 20) continue;
        ++edge;
        edgeFound += treeUsed[t];
    }
    s.precision = tops.empty() ? 0 : double(s.matched) / tops.size();
    s.recall = double(s.matched) / trees.size();
    s.f = s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0;
    s.edgeRecall = edge ? double(edgeFound) / edge : 0;
    return s;
}

// The score as counters of a benchmark run.
inline void Report(benchmark::State& state, const Score& s)
{
    state.counters["trees"] = double(s.written);
    state.counters["duplicates"] = double(s.duplicates);
    state.counters["precision"] = s.precision;
    state.counters["recall"] = s.recall;
    state.counters["F"] = s.f;
    state.counters["edge_recall"] = s.edgeRecall;
}

} // namespace stand_bench
