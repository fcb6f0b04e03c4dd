// Stepwise linear regression (Efroymson's method) on scaled variables, with an intercept.
#pragma once

#include <vector>

class CSteppedRegressionModel {
public:
    CSteppedRegressionModel() = default;
    ~CSteppedRegressionModel() = default; // VarMin and VarMax stay the caller's

    // Selects and fits variables of n rows of m; the caller's rows are not touched and the
    // last argument is not read. False only when there is nothing to fit (no rows, no
    // variable ranges).
    bool TrainingData(double** X, double* y, int n, int m, void* unused);
    void CalcAccuracy(double* X, double* y, int n, int m);
    double PredictData(double* x, int m);

    bool ReadFrom(char*) { return true; }
    bool WriteTo(char*) { return true; }
    void CreateDescription() {}

    // F-to-enter and F-to-remove for n training rows.
    static double EnterThreshold(int n);
    static double RemoveThreshold(int n);

    double* VarMin = nullptr;
    double* VarMax = nullptr;

    double ymin = 0;
    double ymax = 0;
    double RMSE = 0;
    double R = 0;
    std::vector<double> Coefficients; // m values (0 for variables not entered), intercept at m
    std::vector<int> Selected;        // 1 for each variable in the final model
    double MultipleR = 0;
    double FStatistic = 0;
    std::vector<double> Fitted;       // training rows, scaled units
    std::vector<double> Residuals;

    int m = 0;
    int n = 0;
    double FToEnter = 0;
    double FToRemove = 0;
    double Eps = 1e-6;
    std::vector<double> Means;         // m + 1
    std::vector<double> Corr;          // (m + 1) x (m + 1)
    std::vector<double> StdDev;        // m + 1
    std::vector<double> Contributions; // m
    std::vector<double> StdErrors;     // m
};
