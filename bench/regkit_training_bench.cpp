// Training cost of the regression models at the sizes a regression run reaches: up to a few
// thousand plots and 43 metrics; the hold-out split of a large sample table.
#include "RegKit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// X is stored row by row, so metric j of plot i is X[i * m + j]; lo and hi hold the smallest and
// largest value of each column.
struct Sample {
    int n, m;
    std::vector<double> X, y, lo, hi;
};

Sample MakeSample(int n, int m)
{
    // The ranges start inverted at 1e300 and -1e300 so that the first value drawn replaces both.
    Sample s{n, m, {}, {}, std::vector<double>(m, 1e300), std::vector<double>(m, -1e300)};
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 30.0);
    std::normal_distribution<double> e(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        double t = 0;
        for (int j = 0; j < m; ++j) {
            const double v = u(gen);
            s.X.push_back(v);
            s.lo[j] = std::min(s.lo[j], v);
            s.hi[j] = std::max(s.hi[j], v);
            // Column weights repeat -1, 0, 1, so a third of the metrics have no influence on y.
            // The fixed seed gives the same table for the same n and m.
            t += (j % 3 - 1) * v;
        }
        s.y.push_back(t + e(gen));
    }
    return s;
}

// Copies the table into one new[] block per row, the double** layout TrainingData takes. The
// vector owns only the pointers, so somebody must delete[] each row.
std::vector<double*> Rows(const Sample& s)
{
    std::vector<double*> rows(s.n);
    for (int i = 0; i < s.n; ++i) {
        rows[i] = new double[s.m];
        std::copy(s.X.begin() + static_cast<ptrdiff_t>(i) * s.m, s.X.begin() + static_cast<ptrdiff_t>(i + 1) * s.m, rows[i]);
    }
    return rows;
}

// Gives the model its own new[] copies of the column ranges, which TrainingData does not receive
// as arguments. Nothing in the benchmarks deletes them afterwards. It is called on a fresh model
// each time, as it overwrites the pointers without freeing them.
template <class Model>
void GiveRanges(Model& model, const Sample& s)
{
    model.VarMin = new double[s.m];
    model.VarMax = new double[s.m];
    std::copy(s.lo.begin(), s.lo.end(), model.VarMin);
    std::copy(s.hi.begin(), s.hi.end(), model.VarMax);
}

void BM_LinearSvdFit(benchmark::State& state)
{
    const Sample s = MakeSample(static_cast<int>(state.range(0)), 43);
    for (auto _ : state) {
        CLinearRegressionModel model;
        GiveRanges(model, s);
        // The rows are rebuilt for each fit because the previous model has released them; that
        // allocation and copying is inside the timing.
        std::vector<double*> rows = Rows(s); // released by the model
        std::vector<double> y = s.y;
        benchmark::DoNotOptimize(model.TrainingData(rows.data(), y.data(), s.n, s.m, 1e-6));
    }
}
BENCHMARK(BM_LinearSvdFit)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SvrFit(benchmark::State& state)
{
    const Sample s = MakeSample(static_cast<int>(state.range(0)), 43);
    // Value initialisation clears the fields not set below, such as the class weights and the
    // probability flag. With an RBF kernel and epsilon-SVR, libsvm makes no use of degree or nu in
    // the fit; gamma, C and p shape it.
    svm_parameter p{};
    p.svm_type = EPSILON_SVR;
    p.kernel_type = RBF;
    p.degree = 3;
    p.gamma = 0.1;
    p.cache_size = 100;
    p.eps = 0.001;
    p.C = 1;
    p.nu = 0.5;
    p.p = 0.1;
    p.shrinking = 1;
    std::vector<double*> rows = Rows(s);
    for (auto _ : state) {
        CSVMRegressionModel model;
        GiveRanges(model, s);
        std::vector<double> y = s.y;
        benchmark::DoNotOptimize(model.TrainingData(rows.data(), y.data(), s.n, s.m, &p));
    }
    // Unlike the linear fit, one set of rows serves all iterations, so it is freed here, once the
    // last model is gone.
    for (double* r : rows) delete[] r;
}
BENCHMARK(BM_SvrFit)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// Online back-propagation steps on 18 metrics: a training runs up to 10,000 steps per plot.
void BM_NetworkSteps(benchmark::State& state)
{
    const Sample s = MakeSample(1000, 18);
    std::vector<double> scaled(s.X.size());
    // The metrics are drawn from 0 to 30, so dividing by 30 brings the inputs into 0 to 1.
    for (size_t i = 0; i < s.X.size(); ++i) scaled[i] = s.X[i] / 30.0;
    std::srand(1);
    CBPNetwork net(CBPNetwork::LayerSizesFor(s.m), 0.1, 0.3);
    long long t = 0;
    for (auto _ : state) {
        // Steps cycle through the plots: step 1000 returns to row 0. The network is kept between
        // iterations, so its weights go on changing while it is timed. The target is the sign of
        // y, as 1 or 0.
        const int row = static_cast<int>(t++ % s.n);
        net.BackPropagate(&scaled[static_cast<size_t>(row) * s.m], s.y[row] > 0 ? 1.0 : 0.0);
    }
    benchmark::DoNotOptimize(net.Weights);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetworkSteps);

void BM_SplitHalf(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> X(static_cast<size_t>(n) * 18, 1.0), y(n, 2.0);
    for (auto _ : state) {
        // Reseeding in the loop starts each pass from the same rand() state. The split hands back
        // four new[] arrays through its reference arguments, which the caller must release;
        // seeding and freeing are both timed.
        std::srand(3);
        double *Xp, *yp, *Xr, *yr;
        RandomSplitDataSet(X.data(), y.data(), n, 18, n / 2, Xp, yp, Xr, yr);
        delete[] Xp;
        delete[] yp;
        delete[] Xr;
        delete[] yr;
    }
}
BENCHMARK(BM_SplitHalf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
