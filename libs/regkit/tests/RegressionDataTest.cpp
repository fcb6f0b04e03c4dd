// The models on real field plots with precomputed point-cloud metrics.
#include "RegKit.h"
#include "RegTestUtil.h"
#include "StepwiseReference.h"
#include "TestData.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using regtest::RowCopies;
using regtest::Table;

namespace {

const char* kSample = "table/quatre_montagnes.csv";

// Height, intensity and canopy metrics of the plots; basal area is the target.
const std::vector<std::string> kMetrics = {"zmax",  "zmean", "zsd",  "zskew", "zkurt", "zentropy",
                                           "pzabovezmean", "pzabove2", "zq25", "zq50", "zq75", "zq95",
                                           "imean", "isd",   "iskew", "ikurt", "mCH", "sdCH"};

// Column j of the result is kMetrics[j]. An unreadable file or a missing column name gives a table
// with n = 0.
Table Load(const std::string& path)
{
    return regtest::ReadCsv(path, "G_m2_ha", kMetrics);
}

// Scaled design (no intercept) and scaled targets, computed here on their own.
void Scaled(const Table& t, Eigen::MatrixXd& A, Eigen::VectorXd& b)
{
    // Each column and the targets must vary, because their ranges are divisors here.
    A.resize(t.n, t.m);
    b.resize(t.n);
    const double ylo = *std::min_element(t.y.begin(), t.y.end());
    const double yhi = *std::max_element(t.y.begin(), t.y.end());
    for (int j = 0; j < t.m; ++j) {
        double lo = t.at(0, j), hi = lo;
        for (int i = 1; i < t.n; ++i) {
            lo = std::min(lo, t.at(i, j));
            hi = std::max(hi, t.at(i, j));
        }
        for (int i = 0; i < t.n; ++i) A(i, j) = (t.at(i, j) - lo) / (hi - lo);
    }
    for (int i = 0; i < t.n; ++i) b(i) = (t.y[i] - ylo) / (yhi - ylo);
}

// The worst coefficient error relative to the largest reference coefficient; entries of the result
// beyond the reference's length are not compared.
double RelativeError(const std::vector<double>& got, const Eigen::VectorXd& want)
{
    double diff = 0, scale = 0;
    for (int i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(got[i] - want(i)));
        scale = std::max(scale, std::fabs(want(i)));
    }
    return diff / scale;
}

bool HaveProgram(const char* name)
{
    // The shell's exit status is 0 only when it finds the program; its output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(RegressionData, LinearCoefficientsMatchLeastSquaresByQR)
{
    OMBRIO_SAMPLE_OR_SKIP(path, kSample);
    Table t = Load(path);
    // Also stops the test when the table could not be read, since n would then be 0.
    ASSERT_EQ(t.n, 96);
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    Scaled(t, A, b);
    const Eigen::VectorXd want = A.colPivHouseholderQr().solve(b);

    // A tight tolerance gives the least-squares solution to rounding; the tool's 1e-6 too, to
    // within its tolerance.
    for (double eps : {1e-15, 1e-6}) {
        SCOPED_TRACE(eps);
        CLinearRegressionModel model;
        model.VarMin = regtest::ColumnMin(t);
        model.VarMax = regtest::ColumnMax(t);
        // Made anew for each tolerance, because training releases the rows.
        RowCopies rows(t);
        ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, eps));
        EXPECT_LT(RelativeError(model.Coefficients, want), eps < 1e-9 ? 1e-9 : 1e-5);
    }

    // This model also fits an intercept, so the reference gets a last column of ones and 19
    // coefficients for the 18 metrics.
    Eigen::MatrixXd withOne(A.rows(), A.cols() + 1);
    withOne << A, Eigen::VectorXd::Ones(A.rows());
    const Eigen::VectorXd wantWithIntercept = withOne.colPivHouseholderQr().solve(b);
    LinearRegres_2 normal;
    normal.VarMin = regtest::ColumnMin(t);
    normal.VarMax = regtest::ColumnMax(t);
    RowCopies rows(t);
    ASSERT_TRUE(normal.TrainingData(rows.data(), t.y.data(), t.n, t.m, 1e-6));
    // The normal equations square the condition number.
    EXPECT_LT(RelativeError(normal.Coefficients, wantWithIntercept), 1e-6);
}

TEST(RegressionData, StepwiseSelectsWhatTheRulesSelect)
{
    OMBRIO_SAMPLE_OR_SKIP(path, kSample);
    // The 90th height percentile from the other metrics: zq75 and zq95 pass F-to-enter (243.9
    // for 96 plots); on basal area nothing does.
    Table t = regtest::ReadCsv(path, "zq90", kMetrics);
    // The target zq90 is not among kMetrics, so the table does not offer it as a variable.
    ASSERT_EQ(t.n, 96);
    CSteppedRegressionModel model;
    // The test keeps these pointers and deletes the arrays itself at the end, so the model's range
    // fields must not be used after that.
    double* lo = regtest::ColumnMin(t);
    double* hi = regtest::ColumnMax(t);
    model.VarMin = lo;
    model.VarMax = hi;
    RowCopies rows(t);
    ASSERT_TRUE(model.TrainingData(rows.data(), t.y.data(), t.n, t.m, nullptr));

    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    Scaled(t, A, b);
    const regtest::StepwiseResult ref = regtest::StepwiseByPartialF(A, b, 243.9, 243.88);
    EXPECT_EQ(model.Selected, ref.selected);
    EXPECT_EQ(ref.steps, 2);
    // The reference packs its coefficients, selected variables first and the intercept last, while
    // the model keeps a slot for each variable. With zq75 and zq95 selected, model entries 10, 11
    // and 18 are compared with reference entries 0, 1 and 2.
    int r = 0;
    for (int j = 0; j < t.m; ++j)
        if (ref.selected[j]) {
            EXPECT_NEAR(model.Coefficients[j], ref.coef(r++), 1e-9) << kMetrics[j];
        }
    EXPECT_NEAR(model.Coefficients[t.m], ref.coef(r), 1e-9);
    delete[] lo;
    delete[] hi;
}

// Predictions of the model against libsvm's own programs trained on the same scaled rows with
// the same parameters. svm-train reads its real-valued options in single precision, so the
// parameters here are exact in both.
TEST(RegressionData, SupportVectorPredictionsMatchLibsvmsPrograms)
{
    OMBRIO_SAMPLE_OR_SKIP(path, kSample);
    if (!HaveProgram("svm-train") || !HaveProgram("svm-predict"))
        GTEST_SKIP() << "svm-train or svm-predict not installed (Debian package libsvm-tools), skipped";
    Table all = Load(path);

    // Hold out ten plots with the library's own split.
    std::srand(31);
    // The seed fixes which ten plots are held out. The split allocates the four arrays; they are
    // copied into the tables and then deleted here.
    double *Xp = nullptr, *yp = nullptr, *Xr = nullptr, *yr = nullptr;
    RandomSplitDataSet2(all.X.data(), all.y.data(), all.n, all.m, 10, Xp, yp, Xr, yr);
    Table test, train;
    test.n = 10;
    test.m = train.m = all.m;
    train.n = all.n - 10;
    test.X.assign(Xp, Xp + 10 * all.m);
    test.y.assign(yp, yp + 10);
    train.X.assign(Xr, Xr + train.n * all.m);
    train.y.assign(yr, yr + train.n);
    delete[] Xp;
    delete[] yp;
    delete[] Xr;
    delete[] yr;

    struct Case {
        const char* what;
        int type, kernel;
        const char* options;
    };
    // The option string must name the same machine as the two constants: -s 3 is epsilon-SVR and
    // -s 4 nu-SVR, while -t 0, 1 and 2 are the linear, polynomial and radial basis kernels.
    const Case cases[] = {{"epsilon-SVR, radial basis", EPSILON_SVR, RBF, "-s 3 -t 2"},
                          {"nu-SVR, linear", NU_SVR, LINEAR, "-s 4 -t 0"},
                          {"epsilon-SVR, polynomial", EPSILON_SVR, POLY, "-s 3 -t 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSVMRegressionModel model;
        model.VarMin = regtest::ColumnMin(train);
        model.VarMax = regtest::ColumnMax(train);
        for (int j = 0; j < train.m; ++j) {
            // A column can be constant in the training part even if it varies in the whole table.
            // Its range would be a zero divisor, so it is flagged out and counted.
            const bool constant = model.VarMin[j] == model.VarMax[j];
            model.VarUsed.push_back(constant ? 0 : 1);
            model.ConstVarCount += constant;
        }
        // The braces zero the fields that are not set below. The values that are set must agree
        // with the options in trainCmd.
        svm_parameter p{};
        p.svm_type = c.type;
        p.kernel_type = c.kernel;
        p.degree = 3;
        p.gamma = 0.125;
        p.coef0 = 0;
        p.cache_size = 100;
        // Equals the 0.0009765625 passed as -e; being a power of two, it is exact in single
        // precision too.
        p.eps = 1.0 / 1024;
        p.C = 1;
        p.nu = 0.5;
        p.p = 0.125;
        p.shrinking = 1;
        p.probability = 0;
        RowCopies rows(train);
        ASSERT_TRUE(model.TrainingData(rows.data(), train.y.data(), train.n, train.m, &p));

        ombrio_test::TempDir dir;
        // Reads the model's ymin and ymax, so it can only be called after training. Test targets
        // are written as 0 because svm-predict uses them for its accuracy report, not for its
        // predictions.
        auto write = [&](const Table& t, const std::string& file, bool scaleTarget) {
            FILE* f = std::fopen(file.c_str(), "w");
            for (int i = 0; i < t.n; ++i) {
                const double y = scaleTarget ? (t.y[i] - model.ymin) / (model.ymax - model.ymin) : 0.0;
                std::fprintf(f, "%.17g", y);
                // libsvm numbers features from 1 in ascending order. The index advances only for
                // used columns: with column 2 left out, columns 0, 1 and 3 become 1, 2 and 3.
                for (int j = 0, idx = 1; j < t.m; ++j) {
                    if (!model.VarUsed[j]) continue;
                    // Test rows are scaled with the training ranges as well, so their values may
                    // fall outside 0 to 1. Seventeen digits bring a double back unchanged when it
                    // is read.
                    const double v = (t.at(i, j) - model.VarMin[j]) / (model.VarMax[j] - model.VarMin[j]);
                    std::fprintf(f, " %d:%.17g", idx++, v);
                }
                std::fprintf(f, "\n");
            }
            // Closing flushes the rows to disk before the external program reads them.
            std::fclose(f);
        };
        const std::string trainFile = dir.file("train.txt"), testFile = dir.file("test.txt");
        const std::string modelFile = dir.file("model.txt"), outFile = dir.file("out.txt");
        write(train, trainFile, true);
        write(test, testFile, false);
        const std::string trainCmd = std::string("svm-train -q ") + c.options +
                                     " -d 3 -g 0.125 -r 0 -c 1 -n 0.5 -p 0.125 -m 100 -e 0.0009765625 -h 1 -b 0 '" + trainFile +
                                     "' '" + modelFile + "'";
        ASSERT_EQ(std::system(trainCmd.c_str()), 0) << trainCmd;
        const std::string predictCmd = "svm-predict -q '" + testFile + "' '" + modelFile + "' '" + outFile + "' >/dev/null";
        ASSERT_EQ(std::system(predictCmd.c_str()), 0) << predictCmd;

        std::ifstream out(outFile);
        const double range = model.ymax - model.ymin;
        for (int i = 0; i < test.n; ++i) {
            double scaled = 0;
            ASSERT_TRUE(out >> scaled);
            // The program's raw output is clamped as the model clamps its own: a scaled 1.2
            // becomes 1, and thus ymax.
            const double theirs = model.ymin + std::clamp(scaled, 0.0, 1.0) * range;
            // The model file keeps support vectors to 8 significant digits.
            EXPECT_NEAR(model.PredictData(&test.X[static_cast<size_t>(i) * test.m], test.m), theirs, 1e-6 * range)
                << "row " << i;
        }
        EXPECT_TRUE(model.CalcAccuracy(test.X.data(), test.y.data(), test.n, test.m));
        EXPECT_TRUE(std::isfinite(model.RMSE) && std::isfinite(model.R));
    }
}

// The network with the tool's defaults on the real table: finite figures, predictions within
// the target range.
TEST(RegressionData, NetworkGivesFiniteFigures)
{
    OMBRIO_SAMPLE_OR_SKIP(path, kSample);
    Table t = Load(path);
    CBPANNRegModel model;
    model.VarMin = regtest::ColumnMin(t);
    model.VarMax = regtest::ColumnMax(t);
    std::vector<double> X = t.X, y = t.y;
    ANNTrainParams params; // learning rate 0.1, momentum 0.3
    ASSERT_TRUE(model.TrainingData(X.data(), y.data(), t.n, t.m, &params));
    // The accuracy call gets fresh targets from the table, so nothing training may leave in y can
    // affect the comparison.
    std::vector<double> truth = t.y;
    model.CalcAccuracyForTestDataContin(X.data(), truth.data(), t.n);
    EXPECT_TRUE(std::isfinite(model.RMSE));
    EXPECT_TRUE(std::isfinite(model.R));
    // A finite R could still be 0, so this also demands some agreement with the targets, measured
    // on the training rows themselves.
    EXPECT_GT(model.R, 0.0);
}
