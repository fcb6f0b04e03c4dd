/*
 * Fits two linear models to small synthetic tables and compares coefficients, predictions and
 * accuracy figures with Eigen solutions or hand-worked values. The usual path builds a table,
 * derives a scaled reference system from it, then gives the model its column ranges and a set of
 * row copies before TrainingData runs. CLinearRegressionModel releases the rows it receives, so
 * row copies are not shared between models. It fits without an intercept, while LinearRegres_2
 * stores one after the variable coefficients, and the reference systems differ accordingly.
 */
#include "LinearRegressionModel.h"
#include "RegTestUtil.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using regtest::RowCopies;
using regtest::Table;

namespace {

Table RandomTable(int n, int m, unsigned seed, double noise = 0.05)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-3.0, 7.0);
    std::normal_distribution<double> e(0.0, noise);
    Table t;
    t.n = n;
    t.m = m;
    for (int i = 0; i < n; ++i) {
        double target = 1.5;
        for (int j = 0; j < m; ++j) {
            const double v = u(gen);
            t.X.push_back(v);
            target += (j % 2 ? -0.7 : 1.3) * v;
        }
        t.y.push_back(target + e(gen));
    }
    return t;
}

// Scaled design matrix (flagged columns only) and scaled targets, computed here on their own.
void ScaledDesign(Table t, const std::vector<int>& used, Eigen::MatrixXd& A, Eigen::VectorXd& b)
{
    std::vector<int> cols;
    // An empty flag list keeps all columns; otherwise the kept ones are packed together, so flags
    // {1, 0, 1, 1} put table column 2 into matrix column 1.
    for (int j = 0; j < t.m; ++j)
        if (used.empty() || used[j]) cols.push_back(j);
    const double* lo = regtest::ColumnMin(t);
    const double* hi = regtest::ColumnMax(t);
    const double ylo = *std::min_element(t.y.begin(), t.y.end());
    const double yhi = *std::max_element(t.y.begin(), t.y.end());
    A.resize(t.n, static_cast<int>(cols.size()));
    b.resize(t.n);
    for (int i = 0; i < t.n; ++i) {
        for (size_t c = 0; c < cols.size(); ++c) {
            const int j = cols[c];
            // A constant column becomes all zeros, because its zero range would otherwise give
            // 0/0.
            A(i, static_cast<int>(c)) = hi[j] == lo[j] ? 0.0 : (t.at(i, j) - lo[j]) / (hi[j] - lo[j]);
        }
        // The targets have no such guard, so they must not all be equal.
        b(i) = (t.y[i] - ylo) / (yhi - ylo);
    }
    delete[] lo;
    delete[] hi;
}

// Largest absolute error divided by the largest reference coefficient, so tiny coefficients are
// not judged on their own scale. For example, {1, 2.1} against {1, 2} gives 0.1 / 2 = 0.05. The
// result vector needs at least as many entries as the reference, and the reference must not be all
// zero.
double RelativeError(const std::vector<double>& got, const Eigen::VectorXd& want)
{
    double diff = 0, scale = 0;
    for (int i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(got[i] - want(i)));
        scale = std::max(scale, std::fabs(want(i)));
    }
    return diff / scale;
}

// A template because both model classes expose the same two pointer fields. Each call allocates
// fresh arrays, so two models never share one.
template <class Model>
void SetRanges(Model& model, const Table& t)
{
    model.VarMin = regtest::ColumnMin(t);
    model.VarMax = regtest::ColumnMax(t);
}

} // namespace

// Tall, wide and rank-deficient designs: the coefficients are the minimum-norm least-squares
// solution, as Eigen's complete orthogonal decomposition gives it.
TEST(CLinearRegressionModel, CoefficientsAreTheMinimumNormLeastSquaresSolution)
{
    struct Case {
        const char* what;
        int n, m;
        bool duplicateColumn;
    };
    // The wide case has 9 unknowns for 4 equations and the duplicate case has two identical
    // columns, so both have infinitely many least-squares solutions. Requiring the smallest norm
    // makes the answer unique; it splits the weight equally between twin columns.
    const Case cases[] = {{"tall", 60, 5, false}, {"square", 6, 6, false}, {"wide", 4, 9, false},
                          {"duplicate column", 30, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t = RandomTable(c.n, c.m, 7 + c.n);
        // Column 3 becomes a copy of column 1. This has to happen before the reference, the ranges
        // and the row copies are taken, so that all of them see the same table.
        if (c.duplicateColumn)
            for (int i = 0; i < t.n; ++i) t.X[static_cast<size_t>(i) * t.m + 3] = t.at(i, 1);
        Eigen::MatrixXd A;
        Eigen::VectorXd b;
        ScaledDesign(t, {}, A, b);
        // A plain pivoted QR solve would not do here: on a rank-deficient matrix it returns a
        // least-squares solution, but not generally the one of minimum norm.
        const Eigen::VectorXd want = A.completeOrthogonalDecomposition().solve(b);

        CLinearRegressionModel model;
        SetRanges(model, t);
        RowCopies rows(t);
        ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-12));
        // One coefficient per variable and no intercept. The size is asserted first because
        // RelativeError indexes the vector without a check.
        ASSERT_EQ(model.Coefficients.size(), static_cast<size_t>(t.m));
        EXPECT_LT(RelativeError(model.Coefficients, want), 1e-9);
        // The caller's rows are released by the model (the pointer array stays the caller's).
        for (double* r : rows.rows) EXPECT_EQ(r, nullptr);
    }
}

// With 80 rows and 8 independent columns the solution is unique, so QR is a sufficient reference.
// The allowed error, 1e-5, is ten times the tolerance passed to training.
TEST(CLinearRegressionModel, ConvergesWithTheToolsTolerance)
{
    Table t = RandomTable(80, 8, 3);
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    ScaledDesign(t, {}, A, b);
    const Eigen::VectorXd want = A.colPivHouseholderQr().solve(b);
    CLinearRegressionModel model;
    SetRanges(model, t);
    RowCopies rows(t);
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-6));
    EXPECT_LT(RelativeError(model.Coefficients, want), 1e-5);
}

// A flagged-out variable gets coefficient 0 and prediction rows keep all m values.
TEST(CLinearRegressionModel, FlaggedVariableIsLeftOutButKeepsItsPlaceInRows)
{
    Table t = RandomTable(40, 4, 11);
    const std::vector<int> used = {1, 0, 1, 1};
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    ScaledDesign(t, used, A, b);
    const Eigen::VectorXd want = A.colPivHouseholderQr().solve(b);

    CLinearRegressionModel model;
    SetRanges(model, t);
    model.VarUsed = used;
    // Matches the number of zero flags in VarUsed; the two fields are set together before
    // training.
    model.ConstVarCount = 1;
    RowCopies rows(t);
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-12));
    EXPECT_EQ(model.Coefficients[1], 0.0);
    // The reference has no entry for the dropped column, so index 1 is skipped to line up the
    // remaining three.
    const std::vector<double> got = {model.Coefficients[0], model.Coefficients[2], model.Coefficients[3]};
    EXPECT_LT(RelativeError(got, want), 1e-9);

    // Changing the left-out variable in a prediction row changes nothing.
    std::vector<double> row(t.X.begin(), t.X.begin() + t.m);
    const double before = model.PredictData(row.data(), t.m);
    row[1] += 1000;
    EXPECT_EQ(model.PredictData(row.data(), t.m), before);
}

// A NaN in one cell must make training return false, and the rows are still released on that path,
// so a caller cannot reuse them after a failure.
TEST(CLinearRegressionModel, FailsWhenTheDecompositionCannotConverge)
{
    Table t = RandomTable(10, 3, 5);
    // Index 4 with three columns per row is row 1, column 1, the column whose range is set by hand
    // below.
    t.X[4] = std::numeric_limits<double>::quiet_NaN();
    CLinearRegressionModel model;
    SetRanges(model, t);
    model.VarMin[1] = 0; // a NaN row would make the range NaN; keep the range finite
    model.VarMax[1] = 10;
    RowCopies rows(t);
    EXPECT_FALSE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-6));
    for (double* r : rows.rows) EXPECT_EQ(r, nullptr);
}

// y = x on [0, 10]: predictions are clamped to the training range.
TEST(LinearModels, PredictionsAreClampedToTheTrainingRange)
{
    Table t;
    t.n = 11;
    t.m = 1;
    for (int i = 0; i <= 10; ++i) {
        t.X.push_back(i);
        t.y.push_back(i);
    }
    CLinearRegressionModel svd;
    LinearRegres_2 normal;
    SetRanges(svd, t);
    SetRanges(normal, t);
    // Two sets of copies, since the first model releases its rows and leaves null pointers behind.
    RowCopies rows1(t), rows2(t);
    ASSERT_TRUE(svd.TrainingData(rows1.data(), t.y.data(), t.n, t.m, 1e-6));
    ASSERT_TRUE(normal.TrainingData(rows2.data(), t.y.data(), t.n, t.m, 1e-6));
    // The inputs lie below, inside and above the range, so the expected results are 0, 4 and 10.
    for (double x : {-5.0, 4.0, 25.0}) {
        const double want = std::clamp(x, 0.0, 10.0);
        EXPECT_NEAR(svd.PredictData(&x, 1), want, 1e-9) << x;
        EXPECT_NEAR(normal.PredictData(&x, 1), want, 1e-9) << x;
    }
}

// RMSE and R on test rows: a perfect fit, a fit worse than the mean (R 0) and constant test
// targets (R 0, never a non-number).
TEST(LinearModels, AccuracyFigures)
{
    Table t;
    t.n = 11;
    t.m = 1;
    for (int i = 0; i <= 10; ++i) {
        t.X.push_back(i);
        t.y.push_back(2.0 * i);
    }
    CLinearRegressionModel model;
    SetRanges(model, t);
    RowCopies rows(t);
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-6));

    struct Case {
        const char* what;
        std::vector<double> x, y;
        double rmse, r;
    };
    // The model has learned y = 2x. For x = {0, 10} it predicts {0, 20}: targets {20, 0} are
    // missed by 20 each, giving RMSE 20, and targets {4, 4} are missed by 4 and 16, giving
    // sqrt(272 / 2), about 11.66.
    const Case cases[] = {
        {"perfect", {1, 5, 9}, {2, 10, 18}, 0.0, 1.0},
        {"worse than the mean", {0, 10}, {20, 0}, 20.0, 0.0},
        {"constant targets", {0, 10}, {4, 4}, std::sqrt((16.0 + 256.0) / 2), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x = c.x, y = c.y;
        model.CalcAccuracy(x.data(), y.data(), static_cast<int>(x.size()), 1);
        EXPECT_NEAR(model.RMSE, c.rmse, 1e-9);
        EXPECT_NEAR(model.R, c.r, 1e-9);
    }
}

// All training targets equal: every model predicts that value and R is 0.
TEST(LinearModels, EqualTargetsPredictThatValue)
{
    Table t = RandomTable(12, 2, 9);
    // The target range is now zero, so ScaledDesign cannot supply a reference. The value 3.25 is
    // exact in binary, which allows the exact comparisons below.
    std::fill(t.y.begin(), t.y.end(), 3.25);
    CLinearRegressionModel svd;
    LinearRegres_2 normal;
    SetRanges(svd, t);
    SetRanges(normal, t);
    RowCopies rows1(t), rows2(t);
    ASSERT_TRUE(svd.TrainingData(rows1.data(), t.y.data(), t.n, t.m, 1e-6));
    ASSERT_TRUE(normal.TrainingData(rows2.data(), t.y.data(), t.n, t.m, 1e-6));
    std::vector<double> X = t.X, y = t.y;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(svd.PredictData(&X[static_cast<size_t>(i) * 2], 2), 3.25);
        EXPECT_EQ(normal.PredictData(&X[static_cast<size_t>(i) * 2], 2), 3.25);
    }
    svd.CalcAccuracy(X.data(), y.data(), t.n, t.m);
    normal.CalcAccuracy(X.data(), y.data(), t.n, t.m);
    EXPECT_EQ(svd.R, 0.0);
    EXPECT_EQ(normal.R, 0.0);
    EXPECT_EQ(svd.RMSE, 0.0);
}

TEST(LinearRegres_2, CoefficientsAndInterceptMatchLeastSquares)
{
    Table t = RandomTable(50, 4, 21);
    const std::vector<int> used = {1, 1, 0, 1};
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    ScaledDesign(t, used, A, b);
    Eigen::MatrixXd withOne(A.rows(), A.cols() + 1);
    // The column of ones goes last, so the reference intercept is its last entry, as in the
    // model's own layout.
    withOne << A, Eigen::VectorXd::Ones(A.rows());
    const Eigen::VectorXd want = withOne.colPivHouseholderQr().solve(b);

    LinearRegres_2 model;
    SetRanges(model, t);
    model.VarUsed = used;
    model.ConstVarCount = 1;
    RowCopies rows(t);
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 0));
    // Four variables plus the intercept at index 4; the flagged-out variable keeps its slot with a
    // 0.
    ASSERT_EQ(model.Coefficients.size(), 5u);
    EXPECT_EQ(model.Coefficients[2], 0.0);
    const std::vector<double> got = {model.Coefficients[0], model.Coefficients[1], model.Coefficients[3],
                                     model.Coefficients[4]};
    EXPECT_LT(RelativeError(got, want), 1e-8);
    for (double* r : rows.rows) EXPECT_NE(r, nullptr); // this model leaves the rows alone
}

// Two identical 0/1 columns make the normal matrix singular with an exact zero pivot; the fit
// reports failure instead of returning non-numbers.
TEST(LinearRegres_2, SingularNormalMatrixFails_MendedFault)
{
    Table t;
    t.n = 6;
    t.m = 2;
    // Both columns already span 0 to 1, so scaling leaves them unchanged. With four ones in six
    // rows the normal matrix, intercept last, is {4,4,4}, {4,4,4}, {4,4,6}; eliminating the first
    // column turns the second row into exact zeros.
    const double x[] = {0, 1, 1, 0, 1, 1};
    for (int i = 0; i < t.n; ++i) {
        t.X.push_back(x[i]);
        t.X.push_back(x[i]);
        t.y.push_back(i);
    }
    LinearRegres_2 model;
    SetRanges(model, t);
    RowCopies rows(t);
    EXPECT_FALSE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, 0));
    for (double c : model.Coefficients) EXPECT_TRUE(std::isfinite(c));
}
