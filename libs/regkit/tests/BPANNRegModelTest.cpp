#include "BPANNRegModel.h"
#include "LinearRegressionModel.h"
#include "SVMRegressionModel.h"
#include "ModelBase.h"
#include "RegTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using regtest::Table;

namespace {

// A smooth function of two variables on a 9 x 9 grid over [0, 1]^2.
Table SmoothTable()
{
    Table t;
    t.m = 2;
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) {
            const double x1 = a / 8.0, x2 = b / 8.0;
            t.X.insert(t.X.end(), {x1, x2});
            t.y.push_back(std::sin(2.0 * x1) + 0.5 * x2 * x2);
            ++t.n;
        }
    return t;
}

void Train(CBPANNRegModel& model, const Table& t, std::vector<double>& y, ANNTrainParams params = {})
{
    model.VarMin = regtest::ColumnMin(t);
    model.VarMax = regtest::ColumnMax(t);
    std::vector<double> X = t.X;
    y = t.y;
    ASSERT_TRUE(model.TrainingData(X.data(), y.data(), t.n, t.m, &params));
}

} // namespace

TEST(CBPNetwork, LayerSizes)
{
    EXPECT_EQ(CBPNetwork::LayerSizesFor(6), std::vector<int>({6, 3, 3, 1}));
    EXPECT_EQ(CBPNetwork::LayerSizesFor(10), std::vector<int>({10, 5, 3, 1}));
    EXPECT_EQ(CBPNetwork::LayerSizesFor(2), std::vector<int>({2, 3, 3, 1}));
    CBPNetwork net(CBPNetwork::LayerSizesFor(10), 0.1, 0.3);
    EXPECT_EQ(net.Weights[1].size(), 5u * 11u);
    EXPECT_EQ(net.Weights[2].size(), 3u * 6u);
    EXPECT_EQ(net.Weights[3].size(), 1u * 4u);
}

// Initial weights are drawn as 15-bit values / 16383 - 1, so they stay within about [-1, 1]
// whatever the runtime's RAND_MAX.
TEST(CBPNetwork, InitialWeightsStaySmall_MendedFault)
{
    std::srand(12345);
    CBPNetwork net(CBPNetwork::LayerSizesFor(40), 0.1, 0.3);
    double lo = 0, hi = 0;
    for (size_t l = 1; l < net.Weights.size(); ++l)
        for (double w : net.Weights[l]) {
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
    EXPECT_GE(lo, -1.0);
    EXPECT_LE(hi, 32767.0 / 16383.0 - 1.0);
    EXPECT_LT(lo, -0.5); // spread over the range, not squeezed near one end
    EXPECT_GT(hi, 0.5);
}

// Online training lowers the error on a smooth function's upper/lower-half targets.
TEST(CBPNetwork, TrainingErrorFallsOnASmoothFunction)
{
    Table t = SmoothTable();
    const double ymin = *std::min_element(t.y.begin(), t.y.end());
    const double ymax = *std::max_element(t.y.begin(), t.y.end());
    std::vector<double> targets;
    for (double v : t.y) targets.push_back((v - ymin) / (ymax - ymin) > 0.5 ? 1.0 : 0.0);
    std::srand(4242);
    CBPNetwork net(CBPNetwork::LayerSizesFor(t.m), 0.1, 0.3);
    const double before = net.MeanError(t.X.data(), targets.data(), t.n);
    double previous = before;
    // Train in stages; the error falls overall and ends far below where it started.
    for (int stage = 0; stage < 4; ++stage) {
        net.TrainOnline(t.X.data(), targets.data(), t.n, 20000);
        const double now = net.MeanError(t.X.data(), targets.data(), t.n);
        EXPECT_LT(now, previous * 1.05) << "stage " << stage;
        previous = now;
    }
    EXPECT_LT(previous, before / 4);
}

TEST(CBPANNRegModel, TrainsAndPredictsOnASmoothFunction)
{
    Table t = SmoothTable();
    CBPANNRegModel model;
    std::vector<double> y;
    Train(model, t, y);
    // y is rescaled in place to [0, 1].
    EXPECT_EQ(*std::min_element(y.begin(), y.end()), 0.0);
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 1.0);
    EXPECT_EQ(model.VarCount, 2);

    std::vector<double> X = t.X, truth = t.y;
    model.CalcAccuracyForTestDataContin(X.data(), truth.data(), t.n);
    EXPECT_GT(model.R, 0.8);
    for (int i = 0; i < t.n; ++i) {
        const double p = model.PredictData(&X[static_cast<size_t>(i) * 2], 2);
        EXPECT_GE(p, model.ymin);
        EXPECT_LE(p, model.ymax);
    }

    // A row at the training minimum in every variable predicts from the all-zero input.
    std::vector<double> atMin = {model.VarMin[0], model.VarMin[1]}, zeros = {0, 0};
    const double out = model.Net->Forward(zeros.data());
    EXPECT_DOUBLE_EQ(model.PredictData(atMin.data(), 2), model.ymin + out * (model.ymax - model.ymin));
}

// The named record reaches the network as learning rate and momentum, never swapped.
TEST(CBPANNRegModel, ReceivesLearningRateAndMomentumByName)
{
    Table t = SmoothTable();
    CBPANNRegModel model;
    std::vector<double> y;
    ANNTrainParams params;
    params.LearningRate = 0.25;
    params.Momentum = 0.05;
    Train(model, t, y, params);
    ASSERT_TRUE(model.Net);
    EXPECT_EQ(model.Net->Eta, 0.25);
    EXPECT_EQ(model.Net->Alpha, 0.05);
}

// Training seeds from the clock: two trainings within one second give the same network.
TEST(CBPANNRegModel, TwoTrainingsInOneSecondAgree)
{
    Table t;
    t.n = 6;
    t.m = 2;
    t.X = {0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.2, 0.3, 0.9};
    t.y = {0, 1, 2, 3, 4, 5};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t start = std::time(nullptr);
        CBPANNRegModel a, b;
        std::vector<double> ya, yb;
        ANNTrainParams fast;
        fast.LearningRate = 0.5;
        Train(a, t, ya, fast);
        Train(b, t, yb, fast);
        if (std::time(nullptr) != start) continue; // crossed a second boundary: try again
        EXPECT_EQ(a.Net->Weights, b.Net->Weights);
        return;
    }
    GTEST_SKIP() << "could not train twice within one second";
}

TEST(CBPANNRegModel, EqualTargetsPredictThatValueWithRZero)
{
    Table t = SmoothTable();
    std::fill(t.y.begin(), t.y.end(), 2.5);
    CBPANNRegModel model;
    std::vector<double> y;
    Train(model, t, y);
    std::vector<double> X = t.X, truth = {2.5, 2.5, 3.0};
    EXPECT_EQ(model.PredictData(&X[4], 2), 2.5);
    model.CalcAccuracyForTestDataContin(X.data(), truth.data(), 3);
    EXPECT_EQ(model.R, 0.0);
    EXPECT_TRUE(std::isfinite(model.RMSE));

    char text[64];
    model.CreateDescription(text);
    EXPECT_STREQ(text, "Prob-ANN trained based on backpropagation");
}

TEST(CModelBase, RegressionBaseMarksItsKind)
{
    struct Probe : CRegressionModel {
        bool TrainingData(double*, double*, int, int, void*) override { return true; }
        double PredictData(double*, int) override { return 0; }
        bool ReadFrom(char*) override { return true; }
        bool WriteTo(char*) override { return true; }
    };
    static_assert(std::is_abstract<CModelBase>::value && std::is_abstract<CRegressionModel>::value);
    Probe p;
    EXPECT_EQ(p.ModelKind, 1);
}

// Models that own arrays, a network or a libsvm model cannot be copied: a copy would release
// them a second time.
TEST(Models, OwningModelsCannotBeCopied_MendedFault)
{
    static_assert(!std::is_copy_constructible<CBPANNRegModel>::value && !std::is_copy_assignable<CBPANNRegModel>::value);
    static_assert(!std::is_copy_constructible<CSVMRegressionModel>::value &&
                  !std::is_copy_assignable<CSVMRegressionModel>::value);
    static_assert(!std::is_copy_constructible<CLinearRegressionModel>::value &&
                  !std::is_copy_constructible<LinearRegres_2>::value);
    SUCCEED();
}
