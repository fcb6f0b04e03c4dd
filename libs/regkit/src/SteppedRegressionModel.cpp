#include "SteppedRegressionModel.h"
#include "Scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using regkit::MapBack;
using regkit::ScaleTo01;

namespace {
// F thresholds by degrees of freedom, indexed from 0.
const double kFTable[10] = {0, 161.4, 199.5, 215.7, 224.6, 230.2, 234.0, 236.8, 238.9, 243.9};
} // namespace

double CSteppedRegressionModel::EnterThreshold(int n)
{
    return kFTable[std::clamp(n - 1, 0, 9)];
}

double CSteppedRegressionModel::RemoveThreshold(int n)
{
    return n <= 34 ? kFTable[std::clamp(n, 0, 9)] : EnterThreshold(n) - 0.02;
}

namespace {

// F-to-enter is (phi - 1) V / (r[m][m] - V). A variable that explains all that is left makes the
// denominator zero (or a rounding below it): its F is infinite and it enters. A contribution
// below the tolerance is rounding noise, never a reason to enter.
bool EntersModelF(double phi, double vMax, double resid, double fToEnter, double eps)
{
    const double denom = resid - vMax;
    if (denom <= 0) return vMax >= eps;
    return (phi - 1) * vMax / denom >= fToEnter;
}

} // namespace

bool CSteppedRegressionModel::TrainingData(double** X, double* y, int n_, int m_, void*)
{
    if (!X || !y || n_ <= 0 || m_ < 0 || (m_ > 0 && (!VarMin || !VarMax))) return false;
    m = m_;
    n = n_;
    const int w = m + 1; // columns of the table: the variables, then the target

    // Scaled table, n x (m + 1).
    regkit::TargetRange(y, n, ymin, ymax);
    std::vector<double> table(static_cast<size_t>(n) * w);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) table[static_cast<size_t>(i) * w + j] = ScaleTo01(X[i][j], VarMin[j], VarMax[j]);
        table[static_cast<size_t>(i) * w + m] = ScaleTo01(y[i], ymin, ymax);
    }

    FToEnter = EnterThreshold(n);
    FToRemove = RemoveThreshold(n);
    Eps = 1e-6;
    Coefficients.assign(w, 0.0);
    Selected.assign(m, 0);
    Contributions.assign(m, 0.0);
    StdErrors.assign(m, 0.0);
    MultipleR = 0;
    FStatistic = 0;

    // Means, cross-products of deviations, standard deviations, correlations.
    Means.assign(w, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < w; ++j) Means[j] += table[static_cast<size_t>(i) * w + j];
    for (int j = 0; j < w; ++j) Means[j] /= n;
    Corr.assign(static_cast<size_t>(w) * w, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* row = &table[static_cast<size_t>(i) * w];
        for (int a = 0; a < w; ++a) {
            const double da = row[a] - Means[a];
            for (int b = a; b < w; ++b) Corr[a * w + b] += da * (row[b] - Means[b]);
        }
    }
    StdDev.assign(w, 0.0);
    for (int a = 0; a < w; ++a) StdDev[a] = std::sqrt(Corr[a * w + a]);
    for (int a = 0; a < w; ++a)
        for (int b = a; b < w; ++b) {
            const double denom = StdDev[a] * StdDev[b];
            // A constant column correlates with nothing and is never a candidate.
            const double r = denom > 0 ? Corr[a * w + b] / denom : 0.0;
            Corr[a * w + b] = Corr[b * w + a] = r;
        }
    auto rr = [&](int a, int b) -> double& { return Corr[a * w + b]; };

    double phi = n - 1;
    const double dm = StdDev[m];
    double s = n > 1 ? dm / std::sqrt(n - 1.0) : 0.0;

    // Each step changes the selected set by one variable. A step that would return to a set
    // already visited would repeat forever (it happens when F-to-remove exceeds F-to-enter), so
    // the selection stops there as when no variable qualifies.
    std::vector<int> inModel(m, 0);
    std::set<std::vector<int>> visited{inModel};
    const int maxSteps = 50 * (m + 1);
    for (int step = 0; step < maxSteps; ++step) {
        double vMax = 0, vMinAbs = std::numeric_limits<double>::infinity();
        int enter = -1, remove = -1;
        double sumBx = 0;
        for (int j = 0; j < m; ++j) {
            Coefficients[j] = 0;
            StdErrors[j] = 0;
            Contributions[j] = 0;
            if (!(rr(j, j) >= Eps)) continue;
            const double v = rr(m, j) * rr(j, m) / rr(j, j);
            Contributions[j] = v;
            if (!inModel[j]) {
                if (v > vMax) {
                    vMax = v;
                    enter = j;
                }
            } else {
                Coefficients[j] = rr(j, m) * dm / StdDev[j];
                StdErrors[j] = std::sqrt(rr(j, j)) * s / StdDev[j];
                sumBx += Coefficients[j] * Means[j];
                if (std::fabs(v) < vMinAbs) {
                    vMinAbs = std::fabs(v);
                    remove = j;
                }
            }
        }
        Coefficients[m] = Means[m] - sumBx;

        const double resid = rr(m, m);
        int pivot = -1;
        if (remove >= 0 && resid > 0 && vMinAbs * phi / resid < FToRemove) {
            pivot = remove;
        } else if (enter >= 0 && phi - 1 > 0 && EntersModelF(phi, vMax, resid, FToEnter, Eps)) {
            pivot = enter;
        }
        if (pivot < 0) break;
        std::vector<int> next = inModel;
        next[pivot] = !next[pivot];
        if (!visited.insert(next).second) break;
        inModel = next;
        phi += inModel[pivot] ? -1 : 1;

        // Gauss-Jordan step on the pivot.
        const int l = pivot;
        const double pv = rr(l, l);
        for (int i = 0; i < w; ++i) {
            if (i == l) continue;
            for (int j = 0; j < w; ++j)
                if (j != l) rr(i, j) -= rr(l, j) * rr(i, l) / pv;
        }
        for (int j = 0; j < w; ++j)
            if (j != l) rr(l, j) /= pv;
        for (int i = 0; i < w; ++i)
            if (i != l) rr(i, l) = -rr(i, l) / pv;
        rr(l, l) = 1.0 / pv;

        const double left = rr(m, m);
        s = phi > 0 && left >= 0 ? std::sqrt(left / phi) * dm : 0.0;
        MultipleR = std::sqrt(std::max(0.0, 1.0 - left));
        const double selected = n - phi - 1;
        FStatistic = left > 0 && selected > 0 ? (1.0 - left) * phi / (left * selected) : 0.0;
    }
    Selected = inModel;

    Fitted.assign(n, 0.0);
    Residuals.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* row = &table[static_cast<size_t>(i) * w];
        double f = Coefficients[m];
        for (int j = 0; j < m; ++j) f += Coefficients[j] * row[j];
        Fitted[i] = f;
        Residuals[i] = row[m] - f;
    }
    return true;
}

double CSteppedRegressionModel::PredictData(double* x, int m_)
{
    if (Coefficients.empty()) return ymin;
    double p = Coefficients[m];
    const int count = std::min(m_, m);
    for (int j = 0; j < count; ++j)
        if (Coefficients[j] != 0) p += Coefficients[j] * ScaleTo01(x[j], VarMin[j], VarMax[j]);
    return MapBack(p, ymin, ymax);
}

void CSteppedRegressionModel::CalcAccuracy(double* X, double* y, int n_, int m_)
{
    std::vector<double> predicted(n_ > 0 ? n_ : 0);
    for (int i = 0; i < n_; ++i) predicted[i] = PredictData(X + static_cast<size_t>(i) * m_, m_);
    regkit::FitAccuracy(y, predicted.data(), n_, RMSE, R);
}
