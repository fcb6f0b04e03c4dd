// Least-squares regression models: through a generalised inverse (no intercept), and through
// the normal equations with an intercept.
//
// Conventions shared by every model of the library:
// - variable j is scaled to (x - VarMin[j]) / (VarMax[j] - VarMin[j]), 0 where the two are
//   equal; VarMin and VarMax are m values each, allocated by the caller with new[];
// - the target is scaled by the smallest and largest training target (ymin, ymax);
// - a prediction is clamped to [0, 1] in scaled units and mapped back onto [ymin, ymax];
// - VarUsed holds one flag per variable (0: left out of the fit, empty: every variable takes
//   part) and ConstVarCount the number of zeros; coefficient lists are given back at full
//   length m, 0 for the variables left out.
#pragma once

#include <vector>

class CLinearRegressionModel {
public:
    CLinearRegressionModel();
    ~CLinearRegressionModel(); // releases VarMin and VarMax
    CLinearRegressionModel(const CLinearRegressionModel&) = delete;
    CLinearRegressionModel& operator=(const CLinearRegressionModel&) = delete;

    // Fits n rows of m variables. Releases the caller's row arrays (delete[] of each X[i], which
    // is then set to null; the array of pointers stays the caller's). eps is the tolerance of
    // the singular value decomposition. False when the decomposition does not converge or the
    // input cannot be fitted (no rows, no variable ranges).
    bool TrainingData(double** X, double* y, int n, int m, double eps);
    // Predicts the n rows of the row-major block X and stores RMSE and R.
    void CalcAccuracy(double* X, double* y, int n, int m);
    double PredictData(double* x, int m);

    // Decomposition steps, on the working state below.
    // uav: a = U diag(s) V^T for a rows x cols matrix (row-major, rows >= cols), U rows x cols,
    // V cols x cols. False when 60 sweeps pass without a singular value converging.
    static bool uav(std::vector<double>& a, int rows, int cols, std::vector<double>& u, std::vector<double>& s,
                    std::vector<double>& v, double eps);
    // ppp: makes the singular values non-negative and sorts them in descending order, with the
    // columns of U (rows x cols) and V (cols x cols).
    static void ppp(std::vector<double>& s, std::vector<double>& u, std::vector<double>& v, int rows, int cols);
    // sss: the plane rotation (c, s) with c * a + s * b = r and -s * a + c * b = 0.
    static void sss(double a, double b, double& c, double& s, double& r);
    // ginv: the generalised inverse Ginv (k x n) of the design matrix A (n x k).
    bool ginv(double eps);

    // Inputs set by the caller.
    double* VarMin = nullptr;
    double* VarMax = nullptr;
    std::vector<int> VarUsed;
    int ConstVarCount = 0;

    // Results.
    double ymin = 0;
    double ymax = 0;
    double RMSE = 0;
    double R = 0;
    std::vector<double> Coefficients; // m values, no intercept

    // Working state of the last training.
    int n = 0;                  // rows
    int k = 0;                  // variables that take part
    std::vector<double> A;      // n x k scaled design matrix
    std::vector<double> Ys;     // n scaled targets
    // The decomposition of A, or of A^T when n < k: U keeps only the columns the inverse uses.
    std::vector<double> U;      // max(n, k) x min(n, k)
    std::vector<double> Sigma;  // min(n, k) singular values, descending
    std::vector<double> V;      // min(n, k) x min(n, k)
    std::vector<double> Ginv;   // k x n generalised inverse
    std::vector<double> Beta;   // k coefficients of the variables that take part
    double Tolerance = 0;
};

class LinearRegres_2 {
public:
    LinearRegres_2();
    ~LinearRegres_2(); // releases VarMin and VarMax
    LinearRegres_2(const LinearRegres_2&) = delete;
    LinearRegres_2& operator=(const LinearRegres_2&) = delete;

    // Fits n rows of m variables and an intercept; the caller's rows stay the caller's. eps is
    // not read. False when the normal matrix is not positive definite (a pivot <= 0), so no
    // coefficient is ever a non-number.
    bool TrainingData(double** X, double* y, int n, int m, double eps);
    void CalcAccuracy(double* X, double* y, int n, int m);
    double PredictData(double* x, int m);

    // Solves a x = b in place (a: size x size, row-major, symmetric) by a = U^T U; b receives x.
    // False on a pivot that is not positive.
    static bool chol(std::vector<double>& a, int size, std::vector<double>& b);

    double* VarMin = nullptr;
    double* VarMax = nullptr;
    std::vector<int> VarUsed;
    int ConstVarCount = 0;

    double ymin = 0;
    double ymax = 0;
    double RMSE = 0;
    double R = 0;
    std::vector<double> Coefficients; // m values, then the intercept

    int n = 0;
    int k = 0;
    std::vector<double> Xs;     // k x n scaled variables
    std::vector<double> Ys;     // n scaled targets
    std::vector<double> Normal; // (k + 1) x (k + 1)
    std::vector<double> Rhs;    // k + 1
};
