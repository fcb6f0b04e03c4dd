// Tuning of the ground filter's three dialog settings (GridSize, TinAngle, TinDistance) on the seven
// ISPRS reference samples, with leave-one-out: for each sample, the setting with the lowest mean total
// error on the other six is scored on it. Candidates must keep the crowns of a generated steep forest
// plot (canopy to its edges, true terrain known) out of the ground at every GridSize. The dialog's
// defaults must further keep the crowns of las/Topography.las and las/bcts_1.las out (against a TIN
// of their ground class) at every GridSize, keep those files' kappa against their ground class, and
// stay within the TinAngle range the dialog's help gives (4 to 12 degrees).
//
// Run from a Release build: groundfilter_tuning_bench [--threads N] [--all]
// (the sample folder is OMBRIO_DATA_DIR, from the environment or the build).
//
// groundfilter_tuning_bench --fixtures [--tile CxR] measures instead, at every checked GridSize with
// TinAngle 12 and TinDistance 1.0, every class cleared first, on the steep plot and the closed-canopy
// valley made from bcts_1 (filtered whole) and on a tile of C x R mirrored copies of the steep plot (default 11 x 10, about ten million points)
// filtered through the dialog's OK slot in 250 m squares (written under OMBRIO_BENCH_DIR): points
// classed ground more than 2 m above the terrain the plot was laid on, the worst, and the RMSE of a
// TIN of the ground found against that terrain on 1 m cells.
#include "FILTER.h"
#include "ForestPlotFixture.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "LasFilter.h"
#include "ModalResponder.h"
#include "ReferenceTin.h"
#include "Scores.h"
#include "SteepForestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using OmbrioIO::PointCloud;
using groundfilter_test::Scores;

struct Setting {
    double gridSize, tinAngle, tinDistance;
    bool operator<(const Setting& o) const
    {
        return std::tie(gridSize, tinAngle, tinDistance) < std::tie(o.gridSize, o.tinAngle, o.tinDistance);
    }
};

const Setting kRecommendedNow{20.0, 20.0, 1.0};
const Setting kDefaultsNow{20.0, 12.0, 1.0};
const double kGridSizes[] = {5, 8, 10, 12, 15, 20, 25, 30};
const double kTinAngles[] = {6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 25};
const double kTinDistances[] = {0.5, 0.75, 1.0, 1.25, 1.5};
// GridSizes at which forest crowns must stay out of the ground.
const double kCrownGridSizes[] = {5, 8, 10, 12, 20, 30};
// The forest files' kappa with the dialog's defaults before this tuning: the defaults keep at least that.
const double kTopographyKappa = 0.4500, kBctsKappa = 0.5071;
// Points taken for ground more than 2 m above a forest file's reference ground that a candidate may
// leave per GridSize: single points where the file's ground class is sparse, not crowns.
const long long kFileSlack = 5;
const char* kSamples[] = {"samp11", "samp21", "samp31", "samp41", "samp51", "samp61", "samp71"};
constexpr int kSampleCount = 7;

std::string DataFile(const std::string& relative)
{
    const char* env = std::getenv("OMBRIO_DATA_DIR");
    const std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path(OMBRIO_DATA_DIR);
    return (dir / relative).string();
}

bool ReadWhole(const std::string& path, std::vector<PointCloud>& points)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path)) return false;
    const bool ok = las.ReadData(0, static_cast<int>(las.header.pointRecordsCount), points);
    return ok && points.size() == las.header.pointRecordsCount;
}

FILTER ToolSettings(const Setting& s) { return LasFilter::FilterRecord(s.tinAngle, s.tinDistance, s.gridSize); }

// Filters a copy of `reference` with every class reset, as the whole-file mode does.
std::vector<PointCloud> Filter(const Setting& s, const std::vector<PointCloud>& reference)
{
    std::vector<PointCloud> points;
    if (groundfilter_test::FilterWholeCopy(ToolSettings(s), reference, points) != 0) {
        std::fprintf(stderr, "the filter failed at GridSize %.1f, TinAngle %.1f, TinDistance %.2f\n", s.gridSize,
                     s.tinAngle, s.tinDistance);
        std::exit(1);
    }
    return points;
}

// A forest with its reference ground: the height of the ground under each point.
struct Forest {
    const char* name;
    std::vector<PointCloud> points;
    std::vector<double> ground; // NaN where unknown
};

long long HighGround(const Forest& forest, const std::vector<PointCloud>& filtered)
{
    long long high = 0;
    for (size_t i = 0; i < filtered.size(); ++i)
        high += filtered[i].classification == 2 && forest.ground[i] + 2.0 < filtered[i].z;
    return high;
}

Forest FileForest(const char* name)
{
    Forest f{name, {}, {}};
    if (!ReadWhole(DataFile(name), f.points)) {
        std::fprintf(stderr, "cannot read %s\n", DataFile(name).c_str());
        std::exit(1);
    }
    std::vector<std::pair<double, double>> xy;
    std::vector<double> z;
    for (const PointCloud& p : f.points)
        if (p.classification == 2) {
            xy.emplace_back(p.x, p.y);
            z.push_back(p.z);
        }
    const groundfilter_test::ReferenceTin tin(xy, z, f.points[0].x, f.points[0].y);
    for (const PointCloud& p : f.points) f.ground.push_back(tin.HeightAt(p.x, p.y));
    return f;
}

// Runs job(k) for k in [0, count) on `threads` threads.
template <class Job>
void Parallel(int count, int threads, Job job)
{
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back([&] {
            for (int k = next++; k < count; k = next++) job(k);
        });
    for (std::thread& t : pool) t.join();
}

class Forests {
public:
    explicit Forests(int threads) : threads_(threads)
    {
        const groundfilter_test::ForestPlot plot =
            groundfilter_test::MakeForestPlot(431000.3, 5120000.7, 103.7, 98.2, 9, 0.8, 5);
        forests_.push_back({"generated steep plot", plot.points, plot.terrain});
        forests_.push_back(FileForest("las/Topography.las"));
        forests_.push_back(FileForest("las/bcts_1.las"));
    }

    // Whether crowns stay out at every GridSize with this TinAngle and TinDistance: of the generated
    // plot (none), and with `files` of the forest files too (at most kFileSlack points per GridSize).
    // Prints the counts once.
    bool CrownsOut(double tinAngle, double tinDistance, bool files)
    {
        const auto key = std::make_pair(tinAngle, tinDistance);
        const auto found = crowns_.find(key);
        if (found != crowns_.end()) return files ? found->second.second : found->second.first;
        const int sizes = static_cast<int>(std::size(kCrownGridSizes));
        std::vector<long long> high(forests_.size() * sizes);
        Parallel(static_cast<int>(high.size()), threads_, [&](int k) {
            const Forest& f = forests_[k / sizes];
            const Setting s{kCrownGridSizes[k % sizes], tinAngle, tinDistance};
            const std::vector<PointCloud> filtered = Filter(s, f.points);
            high[k] = HighGround(f, filtered);
            if (f.name[0] != 'g') {
                const double kappa = groundfilter_test::Score(f.points, filtered).Kappa();
                const std::lock_guard<std::mutex> lock(mutex_);
                kappa_[{f.name, s}] = kappa;
            }
        });
        bool plotOk = true, ok = true;
        std::printf("  crowns out, TinAngle %.1f, TinDistance %.2f: points > 2 m above the ground at GridSize", tinAngle,
                    tinDistance);
        for (double g : kCrownGridSizes) std::printf(" %g", g);
        std::printf("\n");
        for (size_t f = 0; f < forests_.size(); ++f) {
            std::printf("    %-22s", forests_[f].name);
            for (int k = 0; k < sizes; ++k) {
                const long long h = high[f * sizes + k];
                std::printf(" %4lld", h);
                ok = ok && h <= (f == 0 ? 0 : kFileSlack);
                plotOk = plotOk && (f != 0 || h == 0);
            }
            std::printf("\n");
        }
        crowns_[key] = {plotOk, ok};
        return files ? ok : plotOk;
    }

    // The forest files' kappa at this setting (Topography, bcts_1).
    std::pair<double, double> Kappa(const Setting& s)
    {
        double k[2];
        for (int f = 1; f <= 2; ++f) {
            const auto key = std::make_pair(std::string(forests_[f].name), s);
            auto found = kappa_.find(key);
            if (found == kappa_.end())
                found = kappa_.emplace(key, groundfilter_test::Score(forests_[f].points, Filter(s, forests_[f].points)).Kappa()).first;
            k[f - 1] = found->second;
        }
        return {k[0], k[1]};
    }

    bool KeepsKappa(const Setting& s)
    {
        const auto k = Kappa(s);
        return k.first >= kTopographyKappa && k.second >= kBctsKappa;
    }

private:
    int threads_;
    std::vector<Forest> forests_;
    std::map<std::pair<double, double>, std::pair<bool, bool>> crowns_; // plot, plot and files
    std::map<std::pair<std::string, Setting>, double> kappa_;
    std::mutex mutex_;
};

void PrintTable(const char* title, const Setting& s, const std::vector<Scores>& scores)
{
    std::printf("%s: GridSize %.1f, TinAngle %.1f, TinDistance %.2f\n", title, s.gridSize, s.tinAngle, s.tinDistance);
    std::printf("  %-8s %9s %9s %9s %7s\n", "sample", "type I %", "type II %", "total %", "kappa");
    double t1 = 0, t2 = 0, tt = 0, tk = 0;
    for (int k = 0; k < kSampleCount; ++k) {
        const Scores& c = scores[k];
        std::printf("  %-8s %9.2f %9.2f %9.2f %7.3f\n", kSamples[k], c.TypeI(), c.TypeII(), c.Total(), c.Kappa());
        t1 += c.TypeI();
        t2 += c.TypeII();
        tt += c.Total();
        tk += c.Kappa();
    }
    std::printf("  %-8s %9.2f %9.2f %9.2f %7.3f\n\n", "mean", t1 / kSampleCount, t2 / kSampleCount, tt / kSampleCount,
                tk / kSampleCount);
}

void PrintCheck(const char* what, double gridSize, const groundfilter_test::GroundCheck& c, double seconds)
{
    std::printf("%-12s GridSize %4.1f: %s, %.1f s\n", what, gridSize, groundfilter_test::Summary(c).c_str(), seconds);
    std::fflush(stdout);
}

// The dialog's OK slot on `path` with its defaults but GridSize.
bool FilterTool(const std::string& path, double gridSize)
{
    LasFilter d;
    d.ProjectLasList = QStringList{QString::fromStdString(path)};
    d.InitComboBox();
    d.ClearInputs();
    d.findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    d.findChild<QLineEdit*>("lineEdit_4")->setText(QString::number(gridSize));
    ombrio_test::ModalResponder answers;
    d.on_Ok_clicked();
    return d.result() == QDialog::Accepted;
}

int Fixtures(int columns, int rows)
{
    namespace fs = std::filesystem;
    std::vector<PointCloud> bcts;
    if (!ReadWhole(DataFile("las/bcts_1.las"), bcts)) {
        std::fprintf(stderr, "cannot read %s\n", DataFile("las/bcts_1.las").c_str());
        return 1;
    }
    const groundfilter_test::SteepPlot plot = groundfilter_test::BctsSteepPlot(bcts);
    std::printf("steep plot: %zu points, %.0f x %.0f m\n", plot.points.size(), plot.width, plot.depth);
    using Clock = std::chrono::steady_clock;
    const auto filterWhole = [&](const char* what, const std::vector<PointCloud>& points,
                                 const groundfilter_test::SteepTerrain& terrain) {
        for (double g : groundfilter_test::kCheckedGridSizes) {
            const auto t0 = Clock::now();
            const std::vector<PointCloud> filtered = Filter({g, 12.0, 1.0}, points);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            PrintCheck(what, g, groundfilter_test::CheckGround(points, filtered, terrain), s);
        }
    };
    filterWhole("steep plot", plot.points, plot.terrain);
    const groundfilter_test::SteepPlot valley = groundfilter_test::BctsValleyPlot(bcts);
    filterWhole("valley", groundfilter_test::MirroredTile(valley, 2, 1, 500000, 5000000),
                groundfilter_test::MirroredTileTerrain(valley, 500000));
    const std::vector<PointCloud> reference = groundfilter_test::MirroredTile(plot, columns, rows, 500000, 5000000);
    const groundfilter_test::SteepTerrain terrain = groundfilter_test::MirroredTileTerrain(plot, 500000);
    std::printf("tile: %d x %d copies, %zu points\n", columns, rows, reference.size());
    const char* env = std::getenv("OMBRIO_BENCH_DIR");
    const fs::path dir = (env && *env ? fs::path(env) : fs::temp_directory_path()) / "ombrio_groundfilter_tile";
    fs::create_directories(dir);
    const std::string source = (dir / "source.las").string(), tile = (dir / "tile.las").string();
    {
        std::vector<PointCloud> cleared = reference;
        for (PointCloud& p : cleared) p.classification = 1;
        if (!ombrio_test::WriteLasFile(source, cleared, ombrio_test::LasLayout().Offset(500000, 5000000))) {
            std::fprintf(stderr, "cannot write %s\n", source.c_str());
            return 1;
        }
    }
    for (double g : groundfilter_test::kCheckedGridSizes) {
        fs::copy_file(source, tile, fs::copy_options::overwrite_existing);
        const auto t0 = Clock::now();
        if (!FilterTool(tile, g)) {
            std::fprintf(stderr, "the tool failed at GridSize %.1f\n", g);
            return 1;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        OmbrioIO::CLASIO las;
        std::vector<PointCloud> out;
        if (!las.LoadFile(tile) || !las.ReadData(0, static_cast<int>(las.header.pointRecordsCount), out)) return 1;
        const std::vector<PointCloud> ordered = groundfilter_test::InTileOrder(out);
        if (ordered.size() != reference.size()) {
            std::fprintf(stderr, "the tool's output lost or repeated points\n");
            return 1;
        }
        PrintCheck("tile", g, groundfilter_test::CheckGround(reference, ordered, terrain), s);
    }
    fs::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 2;
    bool all = false, fixtures = false;
    int columns = 11, rows = 10;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) threads = std::max(1, std::atoi(argv[++a]));
        else if (!std::strcmp(argv[a], "--all")) all = true;
        else if (!std::strcmp(argv[a], "--fixtures")) fixtures = true;
        else if (!std::strcmp(argv[a], "--tile") && a + 1 < argc && std::sscanf(argv[a + 1], "%dx%d", &columns, &rows) == 2) ++a;
    }
    if (fixtures) {
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Fixtures(std::max(1, columns), std::max(1, rows));
    }
    std::vector<std::vector<PointCloud>> samples(kSampleCount);
    for (int k = 0; k < kSampleCount; ++k)
        if (!ReadWhole(DataFile(std::string("isprs/") + kSamples[k] + ".las"), samples[k])) {
            std::fprintf(stderr, "cannot read the ISPRS sample %s under %s\n", kSamples[k], DataFile("").c_str());
            return 1;
        }

    std::vector<Setting> grid;
    for (double g : kGridSizes)
        for (double a : kTinAngles)
            for (double d : kTinDistances) grid.push_back({g, a, d});
    std::vector<std::vector<Scores>> scores(grid.size(), std::vector<Scores>(kSampleCount));
    Parallel(static_cast<int>(grid.size() * kSampleCount), threads, [&](int k) {
        const int s = k / kSampleCount, m = k % kSampleCount;
        scores[s][m] = groundfilter_test::Score(samples[m], Filter(grid[s], samples[m]));
    });
    const auto indexOf = [&](const Setting& s) {
        return static_cast<size_t>(std::find_if(grid.begin(), grid.end(), [&](const Setting& g) {
                                       return !(g < s) && !(s < g);
                                   }) - grid.begin());
    };
    // Mean total error over the samples other than `left` (-1: all seven).
    const auto meanTotal = [&](size_t s, int left) {
        double sum = 0;
        int count = 0;
        for (int m = 0; m < kSampleCount; ++m)
            if (m != left) {
                sum += scores[s][m].Total();
                ++count;
            }
        return sum / count;
    };
    if (all) {
        std::printf("GridSize TinAngle TinDistance  mean total %%  per sample\n");
        for (size_t s = 0; s < grid.size(); ++s) {
            std::printf("%8.1f %8.1f %11.2f %12.2f ", grid[s].gridSize, grid[s].tinAngle, grid[s].tinDistance, meanTotal(s, -1));
            for (int m = 0; m < kSampleCount; ++m) std::printf(" %5.2f", scores[s][m].Total());
            std::printf("\n");
        }
        std::printf("\n");
    }

    Forests forests(threads);
    struct Rule {
        const char* name;
        Setting now;
        bool dialog; // a dialog default: the forest files' crowns out and kappa kept, TinAngle in range
    } rules[] = {{"recommended", kRecommendedNow, false}, {"defaults", kDefaultsNow, true}};
    for (const Rule& rule : rules) {
        std::printf("==== %s\n", rule.name);
        const auto admissible = [&](size_t s) {
            if (rule.dialog && grid[s].tinAngle > 12.0) return false;
            if (!forests.CrownsOut(grid[s].tinAngle, grid[s].tinDistance, rule.dialog)) return false;
            return !rule.dialog || forests.KeepsKappa(grid[s]);
        };
        // The admissible setting with the lowest mean total error over the samples but `left`.
        const auto choose = [&](int left) {
            std::vector<size_t> order(grid.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return meanTotal(a, left) < meanTotal(b, left); });
            for (const size_t s : order)
                if (admissible(s)) return s;
            return grid.size();
        };
        PrintTable((std::string(rule.name) + " before tuning, in-sample").c_str(), rule.now, scores[indexOf(rule.now)]);
        const size_t chosen = choose(-1);
        if (chosen == grid.size()) {
            std::printf("no admissible setting\n");
            continue;
        }
        PrintTable((std::string(rule.name) + " chosen on all seven, in-sample").c_str(), grid[chosen], scores[chosen]);
        const auto k = forests.Kappa(grid[chosen]);
        std::printf("  forest kappa: Topography %.4f, bcts_1 %.4f\n\n", k.first, k.second);

        std::printf("%s, leave-one-out: chosen on the other six, scored on the one left out\n", rule.name);
        std::printf("  %-8s %8s %8s %8s %9s %9s %9s %7s\n", "sample", "GridSize", "TinAngle", "TinDist", "type I %",
                    "type II %", "total %", "kappa");
        double t1 = 0, t2 = 0, tt = 0, tk = 0;
        for (int m = 0; m < kSampleCount; ++m) {
            const size_t s = choose(m);
            const Scores& c = scores[s][m];
            std::printf("  %-8s %8.1f %8.1f %8.2f %9.2f %9.2f %9.2f %7.3f\n", kSamples[m], grid[s].gridSize,
                        grid[s].tinAngle, grid[s].tinDistance, c.TypeI(), c.TypeII(), c.Total(), c.Kappa());
            t1 += c.TypeI();
            t2 += c.TypeII();
            tt += c.Total();
            tk += c.Kappa();
        }
        std::printf("  %-8s %8s %8s %8s %9.2f %9.2f %9.2f %7.3f\n\n", "mean", "", "", "", t1 / kSampleCount,
                    t2 / kSampleCount, tt / kSampleCount, tk / kSampleCount);
    }
    return 0;
}
