// Tree-ID colouring of a full point layer: 2.5 million points (a third of them ground) under
// 10,000 tree tops on a jittered 10 m lattice over 1 km², against a bare PCL kd-tree nearest
// search of the same points. Both build their index and colour every non-ground point.
// Run offscreen (QT_QPA_PLATFORM=offscreen is set when absent): the colouring shows a
// progress window.
#include "LASIO.h"
#include "ScenceControl.h"
#include "qt_bench_main.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <pcl/kdtree/kdtree_flann.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr double kX0 = 600000, kY0 = 5100000, kSide = 1000;
constexpr int kTopsPerSide = 100;
constexpr size_t kPoints = 2'500'000;

struct Stand {
    std::vector<OmbrioIO::XYZ> tops;
    std::vector<OmbrioIO::PointCloud> points;
};

const Stand& MakeStand()
{
    // Built once on the first call and then shared, so both benchmarks colour the same stand. The
    // fixed seed repeats it from run to run, and both callers fetch it before their timed loops.
    static const Stand stand = [] {
        Stand s;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> jitter(-3, 3), u(0, kSide);
        const double step = kSide / kTopsPerSide;
        // Tops are stored row by row, so top (i, j) has index i * 100 + j. With a 10 m step and
        // jitter of at most 3 m, neighbours in a row stay at least 4 m apart in x.
        for (int i = 0; i < kTopsPerSide; ++i)
            for (int j = 0; j < kTopsPerSide; ++j) {
                OmbrioIO::XYZ t;
                t.x = kX0 + (j + 0.5) * step + jitter(rng);
                t.y = kY0 + (i + 0.5) * step + jitter(rng);
                s.tops.push_back(t);
            }
        s.points.resize(kPoints);
        for (size_t k = 0; k < kPoints; ++k) {
            OmbrioIO::PointCloud& p = s.points[k];
            p.x = kX0 + u(rng);
            p.y = kY0 + u(rng);
            p.z = 100 + 20 * (k % 7) / 7.0;
            // Every third point from k = 0 is ground (class 2), which leaves 1,666,666 points to
            // colour.
            p.classification = k % 3 == 0 ? 2 : 5;
        }
        return s;
    }();
    return stand;
}

void BM_ColourByTrees(benchmark::State& state)
{
    const Stand& stand = MakeStand();
    ScenceControl scene;
    OmbrioIO::CLASIO layer;
    layer.points = stand.points;
    for (auto _ : state) {
        // Inside the timed loop, so copying the 10,000 tops counts towards each round.
        scene.TreeLocations = stand.tops;
        scene.ColourByTrees(layer);
        benchmark::DoNotOptimize(scene.TreeColours.data());
    }
    if (scene.TreeColours.size() != stand.points.size()) state.SkipWithError("not every point coloured");
    state.counters["points"] = static_cast<double>(stand.points.size());
}
BENCHMARK(BM_ColourByTrees)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BareKdTreeNearest(benchmark::State& state)
{
    const Stand& stand = MakeStand();
    const Rgb ramp[10] = {{255, 0, 0}, {210, 105, 30}, {255, 255, 0}, {127, 255, 0}, {0, 255, 0},
                          {0, 255, 255}, {30, 144, 255}, {0, 0, 255}, {199, 21, 133}, {25, 2, 112}};
    std::vector<Rgb> colours;
    for (auto _ : state) {
        pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
        // The origin is subtracted in double before narrowing: near 5,100,000 a float resolves
        // only 0.5 m. With z at 0 for tops and queries alike, the nearest top is the nearest in
        // plan.
        for (const OmbrioIO::XYZ& t : stand.tops)
            cloud->push_back(pcl::PointXYZ(float(t.x - kX0), float(t.y - kY0), 0.0f));
        pcl::KdTreeFLANN<pcl::PointXYZ> tree;
        tree.setInputCloud(cloud);
        std::vector<int> ids(1);
        std::vector<float> d2(1);
        colours.clear();
        colours.reserve(stand.points.size());
        for (const OmbrioIO::PointCloud& p : stand.points) {
            Rgb c;
            // The mask keeps the low six bits, so 0x82 also counts as ground. Ground skips the
            // search but still gets an entry, keeping colours parallel to the points. ids[0] is
            // read only after a neighbour was found; top 237 takes ramp entry 7.
            if ((p.classification & 0x3F) != 2 &&
                tree.nearestKSearch(pcl::PointXYZ(float(p.x - kX0), float(p.y - kY0), 0.0f), 1, ids, d2) > 0)
                c = ramp[ids[0] % 10];
            colours.push_back(c);
        }
        benchmark::DoNotOptimize(colours.data());
    }
    state.counters["points"] = static_cast<double>(stand.points.size());
}
BENCHMARK(BM_BareKdTreeNearest)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

OMBRIO_QT_BENCHMARK_MAIN()
