/*
 * Checks a regression run stage by stage on small generated tables, without a data file or a
 * dialog. A table goes through SplitHoldOut, which fills the hold-out, then TrainModel,
 * AssessModel and AskToContinue, which share one TrainedModel: assessing needs a trained model,
 * and the question quotes the texts that assessing wrote. Tests that need to know which rows are
 * held out build the hold-out themselves and skip the split with its checks. Prompts and progress
 * go to recorders, so that warnings, questions and messages can be compared word for word.
 */
#include "RegressionEngine.h"

#include "RecordingPrompts.h"
#include "RecordingProgress.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using regression::HoldOut;
using regression::RegressionMethod;
using regression::RunParameters;
using regression::TrainedModel;
using regression::TrainingTable;

namespace {

const RegressionMethod kAllMethods[] = {RegressionMethod::NeuralNetwork, RegressionMethod::SupportVector,
                                        RegressionMethod::LinearEnter, RegressionMethod::LinearStepwise};

// n rows of m metrics; y linear in the first two plus a little noise, the first strong
// enough for the stepwise selection to enter it. Row i's first metric
// is i, so rows can be told apart.
TrainingTable LinearTable(int n, int m, unsigned seed = 5)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    TrainingTable t;
    t.n = n;
    t.m = m;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) t.X.push_back(j == 0 ? i : 10 * u(gen));
        const double x1 = m > 1 ? t.X[size_t(i) * m + 1] : 0;
        // With x1 = 2, row 4 gets 3 + 2 + 0.6 = 5.6 plus at most 0.1 of noise. With a single
        // metric x1 is 0, so y then follows the row number alone.
        t.Y.push_back(3 + 0.5 * i + 0.3 * x1 + 0.1 * u(gen));
        t.lines.push_back(i + 2);
    }
    return t;
}

RunParameters Params(RegressionMethod method, int holdOut = 20)
{
    RunParameters p;
    p.method = method;
    p.holdOut = holdOut;
    return p;
}

// Rows [first, first + count) of a table as a hold-out with the rest for training.
HoldOut FixedHoldOut(const TrainingTable& t, int testRows)
{
    HoldOut h;
    h.k = testRows;
    h.m = t.m;
    for (int i = 0; i < t.n; ++i) {
        auto& x = i < testRows ? h.testX : h.trainX;
        auto& y = i < testRows ? h.testY : h.trainY;
        x.insert(x.end(), t.X.begin() + long(i) * t.m, t.X.begin() + long(i + 1) * t.m);
        y.push_back(t.Y[size_t(i)]);
    }
    return h;
}

// Makes the enter fit fail on demand, so that the fallback can be tested without data that breaks
// the real decomposition. It is passed as the last argument of TrainModel; the other fits stay as
// the base class has them.
class FailingEnter : public regression::ModelFactory {
public:
    bool TrainEnter(CLinearRegressionModel&, double** rows, double*, int n, int, double) const override
    {
        // As the enter model does on a failed decomposition: the rows are released by then.
        for (int i = 0; i < n; ++i) {
            // The row buffers belong to this call even when it fails. Setting each pointer to null
            // makes a second delete[] by the caller harmless; the array of pointers itself is left
            // to the caller.
            delete[] rows[i];
            rows[i] = nullptr;
        }
        return false;
    }
};

} // namespace

// The hold-out count is the percentage of n cut down to a whole number: 10% of 25 is 2.5 and gives
// 2, while 10% of 9 is 0.9 and gives 0, which stops the run. The training rows must also outnumber
// the metrics. Ten rows at 10% leave nine for training, enough for 8 metrics but refused for 9,
// although the message speaks of "less than".
TEST(RegressionFit, TestCountAndItsStops)
{
    struct Case {
        int n, percent, m;
        const char* stop; // empty: the split goes on
        int k;
    };
    const Case cases[] = {
        {9, 10, 1, "Test Data Number equal 0!", 0},
        {0, 10, 1, "Test Data Number equal 0!", 0},
        {25, 10, 1, "", 2},
        {10, 10, 9, "Training Data Number less than Independent Variable Number!", 1},
        {10, 10, 8, "", 1},
        {10, 99, 1, "Training Data Number less than Independent Variable Number!", 9},
    };
    for (const Case& c : cases) {
        const TrainingTable t = LinearTable(c.n, c.m);
        ombrio_test::RecordingProgress progress;
        RecordingPrompts prompts;
        HoldOut h;
        const bool ok = regression::SplitHoldOut(Params(RegressionMethod::SupportVector, c.percent), t,
                                                 &progress, prompts, h);
        EXPECT_EQ(ok, c.stop[0] == 0) << c.n << " " << c.percent << " " << c.m;
        if (ok) {
            EXPECT_EQ(h.k, c.k);
            EXPECT_EQ(h.testY.size(), size_t(c.k));
            EXPECT_EQ(h.trainY.size(), size_t(c.n - c.k));
            EXPECT_EQ(progress.Message, "Training.....");
            EXPECT_TRUE(prompts.warnings.empty());
        } else {
            ASSERT_EQ(prompts.warnings.size(), 1u);
            EXPECT_EQ(prompts.warnings[0].first, "Support Vector Regression");
            EXPECT_EQ(prompts.warnings[0].second, c.stop);
            // A refused split must not announce training, so the message may be sent only after
            // the checks have passed.
            EXPECT_TRUE(progress.messages.empty());
        }
    }
}

// Metrics that are the same in every training plot are refused with that reason for every
// method, not fitted into a constant map; one varying metric is enough to go on.
TEST(RegressionFit, MetricsThatDoNotVaryBetweenPlotsAreRefused)
{
    TrainingTable t = LinearTable(30, 3);
    // The table has three columns, so i % 3 is the column number and the columns hold 0, 1 and 2
    // throughout. At the default 20%, 6 of the 30 rows are held out, which gives the 24 training
    // plots named in the warning.
    for (size_t i = 0; i < t.X.size(); ++i) t.X[i] = double(i % 3); // each column constant
    for (RegressionMethod method : kAllMethods) {
        RecordingPrompts prompts;
        HoldOut h;
        EXPECT_FALSE(regression::SplitHoldOut(Params(method), t, nullptr, prompts, h));
        ASSERT_EQ(prompts.warnings.size(), 1u);
        EXPECT_EQ(prompts.LastWarning(), "Regression refused: the 3 metrics are the same in all 24 training plots, "
                                         "so they cannot explain the dependent value (as when every plot covers all "
                                         "the data).");
        EXPECT_TRUE(h.trainX.empty());
    }
    // Four plots differ in one metric; three are held out, so the training rows vary.
    for (int row = 7; row < 11; ++row) t.X[size_t(3 * row + 2)] = 5;
    RecordingPrompts prompts;
    HoldOut h;
    // Holding out 10% of 30 rows takes 3, so whichever rows are drawn, at least one of the four
    // changed plots stays in training beside unchanged ones. The check therefore passes without a
    // fixed seed.
    EXPECT_TRUE(regression::SplitHoldOut(Params(RegressionMethod::LinearEnter, 10), t, nullptr, prompts, h));
    EXPECT_TRUE(prompts.warnings.empty());
}

// Held-out and training rows together are the table's rows, each set in table order; one
// seed always gives one split.
TEST(RegressionFit, SplitInvariantsUnderThreeSeeds)
{
    const TrainingTable t = LinearTable(40, 3);
    for (unsigned seed : {1u, 42u, 20261217u}) {
        RecordingPrompts prompts;
        HoldOut h, again;
        std::srand(seed);
        ASSERT_TRUE(regression::SplitHoldOut(Params(RegressionMethod::LinearEnter, 25), t, nullptr, prompts, h));
        // The generator is set back to the same seed because the first split has moved it on;
        // without this the second call would start from another state and could pick other rows.
        std::srand(seed);
        ASSERT_TRUE(regression::SplitHoldOut(Params(RegressionMethod::LinearEnter, 25), t, nullptr, prompts, again));
        EXPECT_EQ(h.testX, again.testX);
        ASSERT_EQ(h.k, 10);
        std::vector<int> ids;
        for (const auto* part : {&h.testX, &h.trainX}) {
            const auto& x = *part;
            const auto& y = part == &h.testX ? h.testY : h.trainY;
            for (size_t r = 0; r < y.size(); ++r) {
                // The first metric equals the row's index in the table, so it identifies the row
                // after the split and lets y and the third metric be compared with their source.
                const int id = int(x[r * 3]);
                if (r > 0) {
                    // Strictly rising ids show table order and also rule out a row appearing twice
                    // within one part.
                    EXPECT_LT(int(x[(r - 1) * 3]), id) << seed;
                }
                ASSERT_GE(id, 0);
                ASSERT_LT(id, 40);
                EXPECT_EQ(y[r], t.Y[size_t(id)]);
                EXPECT_EQ(x[r * 3 + 2], t.X[size_t(id) * 3 + 2]);
                ids.push_back(id);
            }
        }
        // Sorted together, the ids of both parts must read 0 to 39, which shows that no row was
        // lost and none landed in both parts.
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < 40; ++i) EXPECT_EQ(ids[size_t(i)], i) << seed;
    }
}

// Every method fits a table linear in two metrics and gives finite figures and its texts.
TEST(RegressionFit, EveryMethodFitsAssessesAndAsks)
{
    const TrainingTable t = LinearTable(60, 4);
    // The wording differs between methods and is compared exactly, including the space at the end
    // of the support vector question title, which its warning title does not have.
    struct Expect {
        RegressionMethod method;
        const char* questionTitle;
        const char* ending;
    };
    const Expect expects[] = {
        {RegressionMethod::NeuralNetwork, "Artificial Neural Network Regression", "continue predicting?"},
        {RegressionMethod::SupportVector, "Support Vector Regression ", "continue to predicting?"},
        {RegressionMethod::LinearEnter, "Linear Regression", "continue to predicting?"},
        {RegressionMethod::LinearStepwise, "Stepwise Regression", "continue to predict?"},
    };
    for (const Expect& e : expects) {
        // Seeding anew inside the loop starts each method from the same random state, so its
        // result does not depend on the methods tried before it.
        std::srand(3);
        RunParameters params = Params(e.method);
        ombrio_test::RecordingProgress progress;
        RecordingPrompts prompts;
        prompts.answer = RecordingPrompts::Answer::Cancel;
        HoldOut h;
        ASSERT_TRUE(regression::SplitHoldOut(params, t, &progress, prompts, h));
        TrainedModel model;
        ASSERT_TRUE(regression::TrainModel(params, h, &progress, prompts, model)) << int(e.method);
        EXPECT_EQ(progress.positions, std::vector<double>{100.0});
        // This message was sent by the split. TrainModel reports only the position 100 and sends
        // no message of its own.
        EXPECT_EQ(progress.Message, "Training.....");
        ASSERT_TRUE(regression::AssessModel(h, prompts, model)) << int(e.method);
        EXPECT_TRUE(std::isfinite(model.RMSE()));
        EXPECT_TRUE(std::isfinite(model.R()));
        EXPECT_GT(model.R(), 0.5) << int(e.method);
        EXPECT_EQ(model.rmseText, QString::number(model.RMSE(), 'g', 6));
        // R^2 is squared from the full value of R and then rounded to six significant digits;
        // squaring the rounded text of R could differ in the last digit.
        EXPECT_EQ(model.r2Text, QString::number(model.R() * model.R(), 'g', 6));
        EXPECT_EQ(regression::AskToContinue(params, model, prompts), RecordingPrompts::Answer::Cancel);
        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_EQ(prompts.questions[0].first, e.questionTitle);
        EXPECT_EQ(prompts.questions[0].second,
                  QString("RSME: %1\n R: %2\n R^2: %3\n Do you want to ")
                      .arg(model.rmseText, model.rText, model.r2Text) + e.ending);
        EXPECT_TRUE(prompts.warnings.empty());
        const bool linear = e.method == RegressionMethod::LinearEnter || e.method == RegressionMethod::LinearStepwise;
        // The linear models give one coefficient per metric, here 4, and no intercept. The
        // fallback model differs: it adds an intercept at the end.
        EXPECT_EQ(model.Coefficients().size(), linear ? 4u : 0u);
        std::vector<double> row(h.testX.begin(), h.testX.begin() + 4);
        EXPECT_TRUE(std::isfinite(model.PredictData(row.data(), 4)));
    }
}

// A metric constant over the training rows (though not over the test rows) is marked for
// the models that leave such metrics out, and only for them.
TEST(RegressionFit, ConstantTrainingColumnMarkedForSvmEnterAndFallback)
{
    TrainingTable t = LinearTable(30, 3);
    // The third metric varies over the whole table but is 4.0 in every training row, so a check
    // that also looked at the test rows would miss that it is constant in training.
    for (int i = 0; i < t.n; ++i) t.X[size_t(i) * 3 + 2] = i < 5 ? 9.0 : 4.0; // rows 0-4 are the test rows
    const HoldOut h = FixedHoldOut(t, 5);
    RecordingPrompts prompts;
    for (RegressionMethod method : kAllMethods) {
        TrainedModel model;
        ASSERT_TRUE(regression::TrainModel(Params(method), h, nullptr, prompts, model));
        // One flag per metric in column order, 0 for a metric left out. ConstVarCount must agree
        // with the number of zeros.
        const std::vector<int> marked{1, 1, 0};
        if (method == RegressionMethod::SupportVector) {
            EXPECT_EQ(model.SupportVector()->VarUsed, marked);
            EXPECT_EQ(model.SupportVector()->ConstVarCount, 1);
        } else if (method == RegressionMethod::LinearEnter) {
            EXPECT_EQ(model.Enter()->VarUsed, marked);
            EXPECT_EQ(model.Enter()->ConstVarCount, 1);
        }
        // Ranges come from the training rows alone.
        const double* lo = method == RegressionMethod::NeuralNetwork ? model.Network()->VarMin
            : method == RegressionMethod::SupportVector              ? model.SupportVector()->VarMin
            : method == RegressionMethod::LinearEnter                ? model.Enter()->VarMin
                                                                     : model.Stepwise()->VarMin;
        // Training starts at row 5, whose first metric is 5. Had the test rows been counted, the
        // minimum would be 0.
        EXPECT_EQ(lo[0], 5.0);
        EXPECT_EQ(lo[2], 4.0);
    }
    TrainedModel fallback;
    FailingEnter failing;
    ASSERT_TRUE(regression::TrainModel(Params(RegressionMethod::LinearEnter), h, nullptr, prompts, fallback, &failing));
    ASSERT_TRUE(fallback.Fallback());
    EXPECT_EQ(fallback.Fallback()->VarUsed, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(fallback.Fallback()->ConstVarCount, 1);
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST(RegressionFit, FailedEnterFitFallsBackSilently)
{
    const TrainingTable t = LinearTable(30, 3);
    const HoldOut h = FixedHoldOut(t, 5);
    const RunParameters params = Params(RegressionMethod::LinearEnter);
    ombrio_test::RecordingProgress progress;
    RecordingPrompts prompts;
    TrainedModel model;
    FailingEnter failing;
    ASSERT_TRUE(regression::TrainModel(params, h, &progress, prompts, model, &failing));
    EXPECT_TRUE(model.fellBack);
    // The failed enter model is kept beside the fallback, so a non-null Enter() does not mean that
    // its fit is in use; fellBack tells that.
    EXPECT_TRUE(model.Enter() && model.Fallback());
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_TRUE(progress.messages.empty());
    EXPECT_EQ(model.Coefficients().size(), 4u); // intercept last
    // After a fallback, Coefficients() reads from the fallback model. With three metrics the
    // intercept is at index 3, hence four values.
    EXPECT_EQ(model.Coefficients()[3], model.Fallback()->Coefficients[3]);
    ASSERT_TRUE(regression::AssessModel(h, prompts, model));
    regression::AskToContinue(params, model, prompts);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].first, "Linear Regression");
    // The title stays that of the enter method, but the ending changes: the enter model's own
    // question says "continue to predicting?".
    EXPECT_TRUE(prompts.questions[0].second.endsWith("\n Do you want to continue predicting?"));
}

// The network gets the learning rate and the momentum by their meaning.
TEST(RegressionFit, NetworkReceivesLearningRateAndMomentumByMeaning)
{
    const TrainingTable t = LinearTable(20, 2);
    RunParameters params = Params(RegressionMethod::NeuralNetwork);
    params.ann.LearningRate = 0.07;
    params.ann.Momentum = 0.6;
    RecordingPrompts prompts;
    TrainedModel model;
    ASSERT_TRUE(regression::TrainModel(params, FixedHoldOut(t, 4), nullptr, prompts, model));
    ASSERT_TRUE(model.Network() && model.Network()->Net);
    // Eta holds the learning rate and Alpha the momentum. The two inputs differ, so swapping them
    // on the way to the network would fail here.
    EXPECT_EQ(model.Network()->Net->Eta, 0.07);
    EXPECT_EQ(model.Network()->Net->Alpha, 0.6);
}

TEST(RegressionFit, SvmParameterRecordAndKernelTable)
{
    // The item number is a position in this list, not libsvm's own constant. In libsvm LINEAR is 0
    // and RBF is 2, so passing the item straight through would turn item 0 into a linear kernel.
    const int kernels[] = {RBF, LINEAR, POLY, SIGMOID};
    for (int item = 0; item < 4; ++item) {
        const svm_parameter p = regression::MakeSvmParameter(0, item, 4, 0.25);
        EXPECT_EQ(p.kernel_type, kernels[item]) << item;
        EXPECT_EQ(p.svm_type, EPSILON_SVR);
        EXPECT_EQ(p.degree, 4);
        EXPECT_EQ(p.gamma, 0.25);
        EXPECT_EQ(p.coef0, 0);
        EXPECT_EQ(p.cache_size, 100);
        // In libsvm eps is the stopping tolerance, while p is the width of the epsilon-SVR error
        // tube; the two are easily confused. With nr_weight 0 there are no class weight arrays to
        // supply.
        EXPECT_EQ(p.eps, 0.001);
        EXPECT_EQ(p.C, 1.0);
        EXPECT_EQ(p.nr_weight, 0);
        EXPECT_EQ(p.nu, 0.5);
        EXPECT_EQ(p.p, 0.1);
        EXPECT_EQ(p.shrinking, 1);
        EXPECT_EQ(p.probability, 0);
    }
    EXPECT_EQ(regression::MakeSvmParameter(1, 0, 3, 0.1).svm_type, NU_SVR);

    // The model trains with the record it is given.
    const TrainingTable t = LinearTable(20, 2);
    RunParameters params = Params(RegressionMethod::SupportVector);
    params.svm = regression::MakeSvmParameter(0, 1, 3, 0.1);
    RecordingPrompts prompts;
    TrainedModel model;
    ASSERT_TRUE(regression::TrainModel(params, FixedHoldOut(t, 4), nullptr, prompts, model));
    EXPECT_EQ(model.SupportVector()->Param.kernel_type, LINEAR);
}

// A fit other than enter that fails, and figures that are not finite, end the run with
// "Regression Failed!" under the method's title.
TEST(RegressionFit, FailedFitAndNonFiniteFiguresReportRegressionFailed)
{
    const TrainingTable t = LinearTable(20, 2);
    RunParameters svmParams = Params(RegressionMethod::SupportVector);
    svmParams.svm.C = 0; // libsvm refuses it
    RecordingPrompts prompts;
    TrainedModel svm;
    // Only the enter method has a fallback. Here the failed fit makes TrainModel return false
    // after a single warning.
    EXPECT_FALSE(regression::TrainModel(svmParams, FixedHoldOut(t, 4), nullptr, prompts, svm));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Support Vector Regression");
    EXPECT_EQ(prompts.warnings[0].second, "Regression Failed!");

    // One test plot: the network's correlation is not a number.
    const HoldOut one = FixedHoldOut(t, 1);
    TrainedModel network;
    // Training on the other 19 rows succeeds; the trouble shows only when AssessModel computes a
    // correlation over one value, which has no spread.
    ASSERT_TRUE(regression::TrainModel(Params(RegressionMethod::NeuralNetwork), one, nullptr, prompts, network));
    EXPECT_FALSE(regression::AssessModel(one, prompts, network));
    // The recorder still holds the support vector warning from above, so the newest entry is the
    // one to look at.
    EXPECT_EQ(prompts.warnings.back().first, "Artificial Neural Network Regression");
    EXPECT_EQ(prompts.LastWarning(), "Regression Failed!");
    EXPECT_TRUE(network.rmseText.isEmpty());

    // Stepwise has two different titles: a failed fit is reported under failedTitle, so title
    // cannot stand in for it.
    EXPECT_EQ(regression::TextsFor(RegressionMethod::LinearStepwise, false).failedTitle, "Stepwise Regression");
    EXPECT_EQ(regression::TextsFor(RegressionMethod::LinearStepwise, false).title, "Linear Regression");
}

// The enter coefficients are the least-squares solution on the scaled training rows, with
// the constant metric left out.
TEST(RegressionFit, EnterCoefficientsEqualLeastSquares)
{
    TrainingTable t = LinearTable(40, 4, 9);
    for (int i = 0; i < t.n; ++i) t.X[size_t(i) * 4 + 3] = 1.5;
    const HoldOut h = FixedHoldOut(t, 8);
    RecordingPrompts prompts;
    TrainedModel model;
    ASSERT_TRUE(regression::TrainModel(Params(RegressionMethod::LinearEnter), h, nullptr, prompts, model));
    // A fallback would bring an intercept and a different set of coefficients, so the comparison
    // below holds only for a true enter fit.
    ASSERT_FALSE(model.fellBack);

    const int rows = int(h.trainY.size());
    const double* lo = model.Enter()->VarMin;
    const double* hi = model.Enter()->VarMax;
    const double ymin = *std::min_element(h.trainY.begin(), h.trainY.end());
    const double ymax = *std::max_element(h.trainY.begin(), h.trainY.end());
    // Three columns for four metrics: the constant one has hi - lo = 0 and could not be scaled.
    // There is no column of ones either, because the enter model has no intercept.
    Eigen::MatrixXd A(rows, 3);
    Eigen::VectorXd y(rows);
    for (int i = 0; i < rows; ++i) {
        // Training covers rows 8 to 39, so the first metric maps 8 to 0 and 39 to 1; row 20
        // becomes 12 / 31, about 0.387. The dependent value is scaled by its own training range in
        // the same way.
        for (int j = 0; j < 3; ++j) A(i, j) = (h.trainX[size_t(i) * 4 + j] - lo[j]) / (hi[j] - lo[j]);
        y(i) = (h.trainY[size_t(i)] - ymin) / (ymax - ymin);
    }
    const Eigen::VectorXd beta = A.colPivHouseholderQr().solve(y);
    const std::vector<double> c = model.Coefficients();
    ASSERT_EQ(c.size(), 4u);
    // The reference comes from a separate QR solution, so the last digits may differ through
    // rounding and a small tolerance is needed.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c[size_t(j)], beta(j), 1e-9) << j;
    // The left-out metric keeps its place with an exact 0, so the index of a coefficient still
    // matches the index of its metric.
    EXPECT_EQ(c[3], 0.0);
}
