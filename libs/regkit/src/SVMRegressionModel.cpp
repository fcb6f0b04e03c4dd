/*
 * Fits a libsvm model on rows scaled by the variable ranges and maps its predictions back to
 * target units. Training builds the sparse problem from the used variables, and prediction encodes
 * its row through the same FillNodes, so flags and ranges must stay as they were at training.
 * VarMin and VarMax must be set before training and are released by the destructor. Training again
 * discards the earlier model first, even if the new fit fails.
 */
#include "SVMRegressionModel.h"
#include "Scaling.h"

#include <cstdlib>
#include <cstring>

using regkit::MapBack;
using regkit::ScaleTo01;
using regkit::Used;

CSVMRegressionModel::CSVMRegressionModel()
{
    std::memset(&Problem, 0, sizeof(Problem));
    std::memset(&Param, 0, sizeof(Param));
    VarUsed.clear();
    ConstVarCount = 0;
}

CSVMRegressionModel::~CSVMRegressionModel()
{
    FreeTraining();
    delete[] VarMin;
    delete[] VarMax;
}

void CSVMRegressionModel::FreeTraining()
{
    // The trained model's support vectors point into Problem.x, so the problem is kept as long as
    // the model and the model is released first.
    if (Model) svm_free_and_destroy_model(&Model);
    Model = nullptr;
    if (Problem.x) {
        for (int i = 0; i < Problem.l; ++i) std::free(Problem.x[i]);
        std::free(Problem.x);
    }
    std::free(Problem.y);
    Problem.x = nullptr;
    Problem.y = nullptr;
    Problem.l = 0;
    VarCountTrained = 0;
}

int CSVMRegressionModel::UsedCount() const
{
    int k = 0;
    for (int j = 0; j < VarCountTrained; ++j)
        if (Used(VarUsed, j)) ++k;
    return k;
}

void CSVMRegressionModel::FillNodes(const double* x, svm_node* nodes) const
{
    int c = 0;
    for (int j = 0; j < VarCountTrained; ++j) {
        if (!Used(VarUsed, j)) continue;
        // Numbering follows the used variables, not the columns: flags {1, 0, 1} put x[0] at index
        // 1 and x[2] at index 2, then -1 ends the row.
        nodes[c].index = c + 1;
        nodes[c].value = ScaleTo01(x[j], VarMin[j], VarMax[j]);
        ++c;
    }
    nodes[c].index = -1;
    nodes[c].value = 0;
}

bool CSVMRegressionModel::TrainingData(double** X, double* y, int n, int m, void* param)
{
    FreeTraining();
    if (!X || !y || !param || n <= 0 || m < 0 || (m > 0 && (!VarMin || !VarMax))) return false;
    const svm_parameter* p = static_cast<const svm_parameter*>(param);

    // UsedCount and FillNodes loop up to this count, so it is set before either runs.
    VarCountTrained = m;
    const int k = UsedCount();
    Problem.l = n;
    Problem.y = static_cast<double*>(std::malloc(sizeof(double) * n));
    // Zeroed row pointers let FreeTraining clean up after a partial allocation.
    Problem.x = static_cast<svm_node**>(std::calloc(n, sizeof(svm_node*)));
    if (!Problem.y || !Problem.x) {
        FreeTraining();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        Problem.x[i] = static_cast<svm_node*>(std::malloc(sizeof(svm_node) * (k + 1)));
        if (!Problem.x[i]) {
            FreeTraining();
            return false;
        }
    }

    regkit::TargetRange(y, n, ymin, ymax);
    for (int i = 0; i < n; ++i) {
        FillNodes(X[i], Problem.x[i]);
        Problem.y[i] = ScaleTo01(y[i], ymin, ymax);
    }

    if (svm_check_parameter(&Problem, p) != nullptr) {
        FreeTraining();
        return false;
    }
    Model = svm_train(&Problem, p);
    if (!Model) {
        FreeTraining();
        return false;
    }
    Param = *p;
    return true;
}

double CSVMRegressionModel::PredictData(double* x, int m)
{
    if (!Model || !x || m < VarCountTrained) return ymin;
    std::vector<svm_node> nodes(UsedCount() + 1);
    FillNodes(x, nodes.data());
    const int type = svm_get_svm_type(Model);
    size_t decisions = 1;
    // libsvm writes one value for regression and one-class types, but one per class pair
    // otherwise: 4 classes need 4 * 3 / 2 = 6.
    if (type != EPSILON_SVR && type != NU_SVR && type != ONE_CLASS) {
        const size_t classes = static_cast<size_t>(svm_get_nr_class(Model));
        decisions = classes > 1 ? classes * (classes - 1) / 2 : 1;
    }
    std::vector<double> values(decisions);
    const double p = svm_predict_values(Model, nodes.data(), values.data());
    return MapBack(p, ymin, ymax);
}

bool CSVMRegressionModel::CalcAccuracy(double* X, double* y, int n, int m)
{
    if (!Model) return false;
    std::vector<double> predicted(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) predicted[i] = PredictData(X + static_cast<size_t>(i) * m, m);
    regkit::FitAccuracy(y, predicted.data(), n, RMSE, R);
    return true;
}
