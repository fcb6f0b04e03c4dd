#include "RegTestUtil.h"
#include "SteppedRegressionModel.h"
#include "StepwiseReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using regtest::RowCopies;
using regtest::Table;

namespace {

const double kX1[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const double kX2[] = {3, 7, 1, 8, 2, 9, 4, 6, 10, 5, 12, 11};
const double kX3[] = {5, 2, 9, 1, 7, 3, 8, 12, 4, 11, 6, 10};
const double kNoise[] = {0.02, -0.01, 0.03, -0.02, 0.01, 0.0, -0.03, 0.02, -0.01, 0.01, -0.02, 0.03};

// y = 2 x1 + b x2 + s * noise over the twelve rows above.
Table SmallTable(double b, double s)
{
    Table t;
    t.n = 12;
    t.m = 3;
    for (int i = 0; i < t.n; ++i) {
        t.X.insert(t.X.end(), {kX1[i], kX2[i], kX3[i]});
        t.y.push_back(2 * kX1[i] + b * kX2[i] + s * kNoise[i]);
    }
    return t;
}

struct Trained {
    CSteppedRegressionModel model;
    double* lo;
    double* hi;
    explicit Trained(const Table& t) : lo(regtest::ColumnMin(t)), hi(regtest::ColumnMax(t))
    {
        model.VarMin = lo;
        model.VarMax = hi;
        RowCopies rows(t);
        std::vector<double> y = t.y;
        ok = model.TrainingData(rows.data(), y.data(), t.n, t.m, nullptr);
    }
    // The stepwise model leaves its ranges to the caller.
    ~Trained()
    {
        delete[] lo;
        delete[] hi;
    }
    bool ok = false;
};

regtest::StepwiseResult Reference(const Table& t, const CSteppedRegressionModel& model)
{
    Eigen::MatrixXd Z(t.n, t.m);
    Eigen::VectorXd y(t.n);
    const double ylo = *std::min_element(t.y.begin(), t.y.end());
    const double yhi = *std::max_element(t.y.begin(), t.y.end());
    for (int i = 0; i < t.n; ++i) {
        for (int j = 0; j < t.m; ++j) Z(i, j) = (t.at(i, j) - model.VarMin[j]) / (model.VarMax[j] - model.VarMin[j]);
        y(i) = (t.y[i] - ylo) / (yhi - ylo);
    }
    return regtest::StepwiseByPartialF(Z, y, model.FToEnter, model.FToRemove);
}

} // namespace

TEST(CSteppedRegressionModel, Thresholds)
{
    struct Case {
        int n;
        double enter, remove;
    };
    const Case cases[] = {{1, 0.0, 161.4},     {2, 161.4, 199.5}, {5, 224.6, 230.2},
                          {34, 243.9, 243.9}, {35, 243.9, 243.88}, {40, 243.9, 243.88}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CSteppedRegressionModel::EnterThreshold(c.n), c.enter) << c.n;
        EXPECT_DOUBLE_EQ(CSteppedRegressionModel::RemoveThreshold(c.n), c.remove) << c.n;
    }
}

// The selection and the coefficients agree with a run of the rules on a small table (n = 12,
// both thresholds 243.9). Little noise: x1 enters (F 353), then x2 (F 50159); x3 stays out
// (F 6.6). More noise: x1 enters (F 411), x2 stays out (F 38.5).
TEST(CSteppedRegressionModel, SelectsWhatTheEnterAndRemoveRulesSelect)
{
    struct Case {
        const char* what;
        double b, s;
        std::vector<int> selected;
    };
    const Case cases[] = {{"x1 and x2", 0.5, 1.0, {1, 1, 0}}, {"x1 only", 0.5, 30.0, {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Table t = SmallTable(c.b, c.s);
        Trained fit(t);
        ASSERT_TRUE(fit.ok);
        const regtest::StepwiseResult ref = Reference(t, fit.model);
        ASSERT_EQ(ref.selected, c.selected);
        ASSERT_EQ(fit.model.Selected, c.selected);

        ASSERT_EQ(fit.model.Coefficients.size(), 4u);
        int r = 0;
        for (int j = 0; j < 3; ++j) {
            if (c.selected[j])
                EXPECT_NEAR(fit.model.Coefficients[j], ref.coef(r++), 1e-9) << j;
            else
                EXPECT_EQ(fit.model.Coefficients[j], 0.0) << j;
        }
        EXPECT_NEAR(fit.model.Coefficients[3], ref.coef(r), 1e-9);
        // Fitted values plus residuals give back the scaled targets.
        const double ylo = *std::min_element(t.y.begin(), t.y.end());
        const double yhi = *std::max_element(t.y.begin(), t.y.end());
        for (int i = 0; i < t.n; ++i)
            EXPECT_NEAR(fit.model.Fitted[i] + fit.model.Residuals[i], (t.y[i] - ylo) / (yhi - ylo), 1e-12);
    }
}

// A target unrelated to the variables: nothing enters and every prediction is the mean.
TEST(CSteppedRegressionModel, NothingEnteredPredictsTheMean)
{
    Table t = SmallTable(0, 0);
    const double y[] = {4, 1, 3, 5, 2, 4, 1, 5, 3, 2, 4, 3};
    t.y.assign(std::begin(y), std::end(y));
    Trained fit(t);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.model.Selected, std::vector<int>({0, 0, 0}));
    const double mean = std::accumulate(t.y.begin(), t.y.end(), 0.0) / t.n;
    std::vector<double> row = {100, -5, 7};
    EXPECT_NEAR(fit.model.PredictData(row.data(), 3), mean, 1e-12);
}

// With five rows F-to-remove (230.2) exceeds F-to-enter (224.6). A variable whose F is 227
// enters and would at once be removed and entered again for ever; the selection stops with it.
TEST(CSteppedRegressionModel, EndsWhenRemoveThresholdExceedsEnter_MendedFault)
{
    // y = x + c w with w orthogonal to x and to the constant: F = 3 / c^2.
    const double c = std::sqrt(3.0 / 227.0);
    const double w[] = {1, -2, 0, 2, -1};
    Table t;
    t.n = 5;
    t.m = 1;
    for (int i = 0; i < 5; ++i) {
        t.X.push_back(i);
        t.y.push_back(i + c * w[i]);
    }
    Trained fit(t);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.model.Selected, std::vector<int>({1}));
    EXPECT_GT(fit.model.Coefficients[0], 0.9);
    EXPECT_NEAR(fit.model.FStatistic, 227.0, 1e-6);
}

TEST(CSteppedRegressionModel, PredictionsAreClampedAndEqualTargetsGiveThatValue)
{
    Table t = SmallTable(0.5, 1.0);
    Trained fit(t);
    ASSERT_TRUE(fit.ok);
    const double ylo = *std::min_element(t.y.begin(), t.y.end());
    const double yhi = *std::max_element(t.y.begin(), t.y.end());
    std::vector<double> high = {100, 100, 0}, low = {-100, -100, 0};
    EXPECT_EQ(fit.model.PredictData(high.data(), 3), yhi);
    EXPECT_EQ(fit.model.PredictData(low.data(), 3), ylo);

    Table flat = t;
    std::fill(flat.y.begin(), flat.y.end(), 7.5);
    Trained constant(flat);
    ASSERT_TRUE(constant.ok);
    EXPECT_EQ(constant.model.PredictData(high.data(), 3), 7.5);
    std::vector<double> X = flat.X, y = flat.y;
    constant.model.CalcAccuracy(X.data(), y.data(), flat.n, flat.m);
    EXPECT_EQ(constant.model.R, 0.0);
    EXPECT_EQ(constant.model.RMSE, 0.0);
}

// A variable that explains the target exactly has an infinite F-to-enter (its denominator is
// zero) and enters; the others, with nothing left to explain, stay out.
TEST(CSteppedRegressionModel, ExactPredictorEntersWithInfiniteF_MendedFault)
{
    Table t = SmallTable(0, 0);
    for (int i = 0; i < t.n; ++i) t.y[i] = 3 * kX2[i] - 1;
    Trained fit(t);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.model.Selected, std::vector<int>({0, 1, 0}));
    for (int i = 0; i < t.n; ++i) {
        std::vector<double> row = {kX1[i], kX2[i], kX3[i]};
        EXPECT_NEAR(fit.model.PredictData(row.data(), 3), t.y[i], 1e-9) << i;
    }
}
