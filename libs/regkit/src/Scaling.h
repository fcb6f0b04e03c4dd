// Scaling, clamping and accuracy rules shared by the models.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace regkit {

// (x - lo) / (hi - lo), 0 where the range is empty.
inline double ScaleTo01(double x, double lo, double hi)
{
    return hi == lo ? 0.0 : (x - lo) / (hi - lo);
}

// A scaled prediction clamped to [0, 1] and mapped back onto [ymin, ymax].
inline double MapBack(double p, double ymin, double ymax)
{
    if (p < 0.0) p = 0.0;
    if (p > 1.0) p = 1.0;
    return ymin + p * (ymax - ymin);
}

inline void TargetRange(const double* y, int n, double& ymin, double& ymax)
{
    ymin = ymax = n > 0 ? y[0] : 0.0;
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, y[i]);
        ymax = std::max(ymax, y[i]);
    }
}

// Whether variable j takes part in a fit: every variable when no flags are given.
inline bool Used(const std::vector<int>& flags, int j)
{
    return flags.empty() || (j < static_cast<int>(flags.size()) && flags[j] != 0);
}

// RMSE = sqrt(SSE / n); R = sqrt(1 - SSE / SST), 0 when SSE / SST exceeds 1 or SST is 0.
inline void FitAccuracy(const double* y, const double* predicted, int n, double& rmse, double& r)
{
    if (n <= 0) {
        rmse = 0;
        r = 0;
        return;
    }
    double mean = 0;
    for (int i = 0; i < n; ++i) mean += y[i];
    mean /= n;
    double sse = 0, sst = 0;
    for (int i = 0; i < n; ++i) {
        sse += (y[i] - predicted[i]) * (y[i] - predicted[i]);
        sst += (y[i] - mean) * (y[i] - mean);
    }
    rmse = std::sqrt(sse / n);
    if (!(sst > 0)) {
        r = 0;
        return;
    }
    const double ratio = sse / sst;
    r = ratio > 1.0 ? 0.0 : std::sqrt(1.0 - ratio);
}

} // namespace regkit
