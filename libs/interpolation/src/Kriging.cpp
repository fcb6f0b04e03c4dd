/*
 * Estimates a height at a position by ordinary kriging. kigingIn sets up a system of distances
 * between samples, LUDecompose factors it in place, and LUSolve turns the right-hand side into
 * sample weights, which are then applied to the heights. LUSolve needs the matrix and pivots just
 * as LUDecompose left them. Two small helpers find a value range and ask for a grid size on the
 * console.
 */
#include "Kriging.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

constexpr double kTiny = 1.5e-16;

inline double Dist(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

} // namespace

void LUDecompose(TMatrix<double>& a, std::vector<size_t>& pivots)
{
    const size_t n = a.RowCount();
    std::vector<double> scale(n);
    pivots.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        double big = 0;
        for (size_t j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
        // A row of zeros has no usable scale and means a singular matrix. The matrices from
        // kigingIn hold a 1 in every row and pass.
        if (big < kTiny) throw NumericException();
        scale[i] = 1.0 / big;
    }
    for (size_t j = 0; j < n; ++j) {
        for (size_t i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (size_t k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0;
        size_t imax = j;
        for (size_t i = j; i < n; ++i) {
            double sum = a[i][j];
            for (size_t k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            // Weighed against the row's largest original entry, so a row does not become pivot
            // merely because its distances are long.
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= big) { // a later row wins a tie
                big = merit;
                imax = i;
            }
        }
        if (imax != j) {
            for (size_t k = 0; k < n; ++k) std::swap(a[imax][k], a[j][k]);
            scale[imax] = scale[j];
        }
        pivots[j] = imax;
        // Two samples at one position give equal rows and a pivot of zero; the tiny value avoids
        // the division by zero, and kigingIn checks the resulting estimate.
        if (std::fabs(a[j][j]) < kTiny) a[j][j] = kTiny;
        if (j + 1 < n) {
            const double inv = 1.0 / a[j][j];
            for (size_t i = j + 1; i < n; ++i) a[i][j] *= inv;
        }
    }
}

void LUSolve(const TMatrix<double>& lu, const std::vector<size_t>& pivots, std::vector<double>& b)
{
    const size_t n = lu.RowCount();
    bool started = false;
    size_t first = 0; // first non-zero entry of the permuted right-hand side
    for (size_t i = 0; i < n; ++i) {
        const size_t ip = pivots[i];
        // Replays the row swaps in the order they were recorded, while substituting forward.
        double sum = b[ip];
        b[ip] = b[i];
        if (started) {
            for (size_t j = first; j < i; ++j) sum -= lu[i][j] * b[j];
        } else if (sum != 0.0) {
            started = true;
            first = i;
        }
        b[i] = sum;
    }
    for (size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (size_t j = i + 1; j < n; ++j) sum -= lu[i][j] * b[j];
        b[i] = sum / lu[i][i];
    }
}

// Heights 10 at x = 0 and 20 at x = 10, asked at x = 4, get weights 0.6 and 0.4 and give 14. Fewer
// than two samples give 0.
double kigingIn(std::vector<TPoint3D<double>>& samples, double x, double y, int n)
{
    if (n < 0) n = 0;
    const size_t count = std::min(samples.size(), static_cast<size_t>(n));
    if (count < 2) return 0;
    double zMin = samples[0].z, zMax = samples[0].z, zSum = 0;
    for (size_t i = 0; i < count; ++i) {
        zMin = std::min(zMin, samples[i].z);
        zMax = std::max(zMax, samples[i].z);
        zSum += samples[i].z;
    }
    const double mean = zSum / static_cast<double>(count);

    // Linear variogram gamma(h) = h; bordered by the unbiasedness row and column.
    const size_t size = count + 1;
    TMatrix<double> a(size, size);
    std::vector<double> b(size);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j)
            a[i][j] = Dist(samples[i].x - samples[j].x, samples[i].y - samples[j].y);
        a[i][count] = 1.0;
        a[count][i] = 1.0;
        b[i] = Dist(samples[i].x - x, samples[i].y - y);
    }
    a[count][count] = 0.0;
    b[count] = 1.0;

    std::vector<size_t> pivots;
    LUDecompose(a, pivots);
    LUSolve(a, pivots, b);

    double estimate = 0;
    for (size_t i = 0; i < count; ++i) estimate += b[i] * samples[i].z;
    // Rounding may put an exact interpolation (a node on a sample with the extreme z) a few ulps
    // outside the range: that is still inside.
    const double slack = 1e-9 * (std::fabs(zMin) + std::fabs(zMax) + 1.0);
    // Weights can be negative and push the estimate past the samples' range; the mean then
    // replaces it. The negated test also catches NaN.
    if (!(estimate >= zMin - slack && estimate <= zMax + slack)) return mean;
    return std::min(std::max(estimate, zMin), zMax);
}

// An empty list leaves min and max unchanged.
void area(std::vector<double> values, double& min, double& max)
{
    if (values.empty()) return;
    min = max = values[0];
    for (double v : values) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

void SetGridWdith(double& width, double& height)
{
    std::cout << "请输入克里金插值网格的宽度:";
    std::cin >> width;
    std::cout << "请输入克里金插值网格的高度:";
    std::cin >> height;
}
