/*
 * Exercises the SVM regression model before training, with parameters it must refuse, and after
 * training. The tests that train follow one path: LinearTable makes the rows, PrepareModel gives
 * the model its variable ranges and use flags, and TrainingData gets the rows through RowCopies
 * with a parameter set from Params. CalcAccuracy then leaves its results in RMSE and R, which the
 * tests read from the model.
 */
#include "RegTestUtil.h"
#include "SVMRegressionModel.h"

#include <gtest/gtest.h>

#include <cmath>

using regtest::RowCopies;
using regtest::Table;

namespace {

svm_parameter Params(int type = EPSILON_SVR, int kernel = RBF)
{
    // Value initialisation leaves the class weight pointers null, which agrees with nr_weight = 0.
    svm_parameter p{};
    p.svm_type = type;
    p.kernel_type = kernel;
    p.degree = 3;
    p.gamma = 0.5;
    p.coef0 = 0;
    p.cache_size = 100;
    p.eps = 0.001;
    p.C = 1;
    p.nr_weight = 0;
    p.nu = 0.5;
    p.p = 0.1;
    p.shrinking = 1;
    p.probability = 0;
    return p;
}

// y = 3 x0 - x2 + 10; x1 is constant.
Table LinearTable()
{
    Table t;
    t.m = 3;
    for (int i = 0; i < 30; ++i) {
        // Row 0 holds the minimum of both varying columns (x0 = -2, x2 = 0), which the node checks
        // below rely on. Targets run from 1.61 in row 1 to 33.69 in row 29.
        const double x0 = i * 0.37 - 2, x2 = (i * 7 % 11) * 0.5;
        t.X.insert(t.X.end(), {x0, 4.0, x2});
        t.y.push_back(3 * x0 - x2 + 10);
        ++t.n;
    }
    return t;
}

void PrepareModel(CSVMRegressionModel& model, const Table& t)
{
    model.VarMin = regtest::ColumnMin(t);
    model.VarMax = regtest::ColumnMax(t);
    // The flags must agree with the table: x1 is 4.0 in every row, so its range is zero, and
    // ConstVarCount equals the number of zeros here.
    model.VarUsed = {1, 0, 1};
    model.ConstVarCount = 1;
}

} // namespace

TEST(CSVMRegressionModel, UntrainedAccuracyFailsAndChangesNothing)
{
    CSVMRegressionModel model;
    model.RMSE = 7;
    model.R = 0.5;
    std::vector<double> X = {1, 2, 3}, y = {1};
    EXPECT_FALSE(model.CalcAccuracy(X.data(), y.data(), 1, 3));
    EXPECT_EQ(model.RMSE, 7);
    EXPECT_EQ(model.R, 0.5);
}

TEST(CSVMRegressionModel, RejectedParametersLeaveTheModelUntrained)
{
    Table t = LinearTable();
    struct Case {
        const char* what;
        svm_parameter p;
    };
    // Each set breaks one rule of LIBSVM's parameter check, with a kernel or type that uses the
    // value: gamma with RBF, nu with NU_SVR.
    svm_parameter negativeGamma = Params(), zeroCost = Params(EPSILON_SVR, LINEAR), badNu = Params(NU_SVR);
    negativeGamma.gamma = -1;
    zeroCost.C = 0;
    badNu.nu = 1.5;
    for (const Case& c : {Case{"gamma < 0", negativeGamma}, Case{"C = 0", zeroCost}, Case{"nu > 1", badNu}}) {
        SCOPED_TRACE(c.what);
        CSVMRegressionModel model;
        PrepareModel(model, t);
        RowCopies rows(t);
        std::vector<double> y = t.y;
        svm_parameter p = c.p;
        EXPECT_FALSE(model.TrainingData(rows.data(), y.data(), t.n, t.m, &p));
        EXPECT_EQ(model.Model, nullptr);
        EXPECT_EQ(model.Problem.l, 0);
        std::vector<double> X = t.X;
        EXPECT_FALSE(model.CalcAccuracy(X.data(), y.data(), t.n, t.m));
    }
}

// Epsilon and nu regression with the kernels of the tool: the constant variable is left out,
// a row at the minimum keeps nodes of value 0, training twice replaces the first model.
TEST(CSVMRegressionModel, TrainsTwiceAndFitsALinearTarget)
{
    Table t = LinearTable();
    CSVMRegressionModel model;
    PrepareModel(model, t);
    struct Case {
        int type, kernel;
    };
    for (const Case& c : {Case{EPSILON_SVR, LINEAR}, Case{NU_SVR, RBF}, Case{EPSILON_SVR, POLY}}) {
        // Gives each case its own number: 30 for epsilon with linear, 42 for nu with RBF, 31 for
        // epsilon with polynomial.
        SCOPED_TRACE(c.type * 10 + c.kernel);
        RowCopies rows(t);
        std::vector<double> y = t.y;
        svm_parameter p = Params(c.type, c.kernel);
        ASSERT_TRUE(model.TrainingData(rows.data(), y.data(), t.n, t.m, &p));
        EXPECT_EQ(y, t.y); // the caller's targets are unchanged
        EXPECT_EQ(model.Param.svm_type, c.type);
        ASSERT_EQ(model.Problem.l, t.n);
        // Two variables take part: nodes 1 and 2, then the end node.
        const svm_node* first = model.Problem.x[0];
        // Indices count the used variables only, so x2 gets 2 and not 3.
        EXPECT_EQ(first[0].index, 1);
        EXPECT_EQ(first[1].index, 2);
        EXPECT_EQ(first[2].index, -1);
        EXPECT_EQ(first[0].value, 0.0); // x0 is at its minimum in row 0
        std::vector<double> X = t.X;
        ASSERT_TRUE(model.CalcAccuracy(X.data(), y.data(), t.n, t.m));
        EXPECT_GT(model.R, 0.8);
        // The targets span about 32.1, so the error must stay below about 6.4.
        EXPECT_LT(model.RMSE, 0.2 * (model.ymax - model.ymin));
    }
    // The linear rule would give 4010 here, far above the trained targets, so the prediction has
    // to stop at ymax.
    std::vector<double> far = {1000, 4, -1000};
    EXPECT_EQ(model.PredictData(far.data(), 3), model.ymax);
}

// All training targets equal: predictions are that value and R is 0.
TEST(CSVMRegressionModel, EqualTargetsPredictThatValue)
{
    Table t = LinearTable();
    std::fill(t.y.begin(), t.y.end(), 12.5);
    CSVMRegressionModel model;
    PrepareModel(model, t);
    RowCopies rows(t);
    svm_parameter p = Params();
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, &p));
    // The prediction is 12.5 for each row, so the errors are 0, 1.5 and 3.5.
    std::vector<double> X = t.X, y = {12.5, 14.0, 9.0};
    EXPECT_EQ(model.PredictData(&X[3], 3), 12.5);
    ASSERT_TRUE(model.CalcAccuracy(X.data(), y.data(), 3, 3));
    EXPECT_EQ(model.R, 0.0);
    EXPECT_DOUBLE_EQ(model.RMSE, std::sqrt((1.5 * 1.5 + 3.5 * 3.5) / 3));
}
