// Grid and octree index over one million points at UTM coordinates: build times, and 100,000
// k-nearest (k = 6), cubic-box and 3 x 3 neighbour searches.
#include "GridSeek.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

using OmbrioIO::PointCloud;

namespace {

// Times how fast two spatial indexes over the same random cloud are built and searched. The points
// and the queries are each generated once, on first use, and shared read-only by the benchmarks.
// Build benchmarks construct a new index in each iteration, while search benchmarks prepare theirs
// before the timed loop and run the whole query set per iteration.
constexpr int kPoints = 1000000;
constexpr int kQueries = 100000;
constexpr double kSide = 1000.0; // one point per square metre

const std::vector<PointCloud>& Points()
{
    // The fixed seed repeats the same cloud on every run, so timings stay comparable.
    static const std::vector<PointCloud> points = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> xy(0, kSide), z(300, 340);
        std::vector<PointCloud> p(kPoints);
        for (PointCloud& q : p) {
            q.x = 500000 + xy(rng);
            q.y = 5000000 + xy(rng);
            q.z = z(rng);
        }
        return p;
    }();
    return points;
}

const std::vector<PointCloud>& Queries()
{
    static const std::vector<PointCloud> queries = [] {
        // A seed other than the cloud's keeps the queries from repeating the indexed points'
        // coordinates.
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> xy(0, kSide), z(300, 340);
        std::vector<PointCloud> q(kQueries);
        for (PointCloud& p : q) {
            p.x = 500000 + xy(rng);
            p.y = 5000000 + xy(rng);
            p.z = z(rng);
        }
        return q;
    }();
    return queries;
}

// Gives the grid the nominal square instead of the cloud's measured extent. Both callers do this
// before SetGridIndex. A 5 m cell divides the 1000 m side into 200, averaging 25 points per cell.
void SetBox(C_GridSeek& g, double cell)
{
    g.minX = 500000;
    g.minY = 5000000;
    g.maxX = 500000 + kSide;
    g.maxY = 5000000 + kSide;
    g.cellSizeX = cell;
    g.cellSizeY = cell;
}

// One octree per resolution, built once; the callers use 20, 30 and 50.
C_GridSeek& Octree(int resolution)
{
    static std::map<int, std::unique_ptr<C_GridSeek>> indexes;
    // A resolution not seen before gets a null entry here, and the reference lets the assignment
    // below fill that entry in the map.
    std::unique_ptr<C_GridSeek>& g = indexes[resolution];
    if (!g) {
        g = std::make_unique<C_GridSeek>();
        std::vector<PointCloud> p = Points();
        g->Transform(p);
        g->SetOctreeIndex(resolution);
    }
    return *g;
}

void BM_GridBuild(benchmark::State& state)
{
    std::vector<PointCloud> p = Points();
    for (auto _ : state) {
        // Declared inside the loop, so constructing and destroying the index count towards the
        // time.
        C_GridSeek g;
        SetBox(g, 5.0);
        g.SetGridIndex(p);
        benchmark::DoNotOptimize(g.cells.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond);

void BM_OctreeBuild(benchmark::State& state)
{
    std::vector<PointCloud> p = Points();
    for (auto _ : state) {
        C_GridSeek g;
        g.Transform(p);
        g.SetOctreeIndex(30.0);
        benchmark::DoNotOptimize(g.octree);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OctreeBuild)->Unit(benchmark::kMillisecond);

void BM_OctreeKNearest6(benchmark::State& state)
{
    // Fetched before the loop, so a first-time octree build is not timed.
    C_GridSeek& g = Octree(int(state.range(0)));
    const std::vector<PointCloud>& q = Queries();
    size_t found = 0;
    for (auto _ : state) {
        for (const PointCloud& p : q) {
            g.OctreeNKSearch(p, 6);
            found += g.resultIds.size();
        }
    }
    benchmark::DoNotOptimize(found);
    // The rate is per query, while the reported time covers a full pass: 200 ms means 2 µs per
    // search.
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_OctreeKNearest6)->Arg(20)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond);

// Box of 4 x 4 m around each query, any height (the gridding's widened search).
void BM_OctreeCubicBox(benchmark::State& state)
{
    C_GridSeek& g = Octree(int(state.range(0)));
    const std::vector<PointCloud>& q = Queries();
    // Half extents: at one point per square metre, 4 x 4 m should return about 16 points away from
    // the edges. The huge z value spans all heights from 300 to 340.
    double half[3] = {2.0, 2.0, 1e8};
    size_t found = 0;
    for (auto _ : state) {
        for (const PointCloud& p : q) {
            g.OctreeCubicSearch(p, half);
            found += g.resultIds.size();
        }
    }
    state.counters["points/query"] = double(found) / double(state.iterations()) / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_OctreeCubicBox)->Arg(20)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond);

// 3 x 3 neighbourhood of 2 m cells with a 2 m radius filter.
void BM_GridEightNeighbour(benchmark::State& state)
{
    // This copy must outlive the loop unchanged, because each search receives it alongside the
    // index built from it.
    std::vector<PointCloud> p = Points();
    C_GridSeek g;
    SetBox(g, 2.0);
    g.SetGridIndex(p);
    const std::vector<PointCloud>& q = Queries();
    size_t found = 0;
    for (auto _ : state) {
        for (const PointCloud& c : q) {
            g.GetEightNeighbour(true, p, c.x, c.y, 2.0);
            found += g.resultIds.size();
        }
    }
    state.counters["points/query"] = double(found) / double(state.iterations()) / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_GridEightNeighbour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
