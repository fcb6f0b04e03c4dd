// Support vector regression (libsvm's epsilon-SVR and nu-SVR) in the library's conventions:
// variables and target scaled to [0, 1], constant variables left out by VarUsed, predictions
// clamped and mapped back onto the target range.
#pragma once

#include <libsvm/svm.h>

#include <vector>

class CSVMRegressionModel {
public:
    CSVMRegressionModel();
    ~CSVMRegressionModel(); // frees the libsvm model and problem, releases VarMin and VarMax
    CSVMRegressionModel(const CSVMRegressionModel&) = delete;
    CSVMRegressionModel& operator=(const CSVMRegressionModel&) = delete;

    // X: n row pointers of m values; param: an svm_parameter. False when libsvm rejects the
    // parameters or there is nothing to train on; the model is then untrained.
    bool TrainingData(double** X, double* y, int n, int m, void* param);
    // False, with RMSE and R unchanged, when no model has been trained.
    bool CalcAccuracy(double* X, double* y, int n, int m);
    double PredictData(double* x, int m);

    void CreateDescription() {}
    bool ReadFrom(char*) { return true; }
    bool WriteTo(char*) { return true; }

    svm_problem Problem;  // kept as long as Model: its support vectors point into it
    svm_parameter Param;  // the record used for training
    svm_model* Model = nullptr;
    double* VarMin = nullptr;
    double* VarMax = nullptr;
    double ymin = 0;
    double ymax = 0;
    double RMSE = 0;
    double R = 0;
    std::vector<int> VarUsed;
    int ConstVarCount = 0;

private:
    void FreeTraining();
    // Scaled nodes of the variables that take part, then the end node.
    void FillNodes(const double* x, svm_node* nodes) const;
    int UsedCount() const;
    int VarCountTrained = 0;
};
