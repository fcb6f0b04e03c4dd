/*
 * Turns one ascending set of values into a bundle of statistics and lays that bundle out as table
 * columns. Summarise does the computing: one pass gathers raw sums, a second the moments about the
 * mean, and the percentiles, cumulative levels and median deviation are then read from the sorted
 * order. Unsorted input therefore gives wrong results without any error. The two column functions
 * only copy fields, so their index numbers are what readers of the arrays depend on.
 */
#include "MetricCore.h"

#include <algorithm>
#include <cmath>

namespace plotstats {

namespace {

// Interpolates linearly between the two ranks around (n - 1) * percent / 100. For 1 to 10 at 25
// percent, h is 2.25, so the result is 3 + 0.25 * (4 - 3) = 3.25. Needs n >= 1, because n - 1
// would wrap at 0.
double Percentile(const double* v, size_t n, double percent)
{
    const double h = double(n - 1) * percent / 100.0;
    const size_t lo = size_t(std::floor(h));
    if (lo + 1 >= n) return v[n - 1];
    return v[lo] + (h - double(lo)) * (v[lo + 1] - v[lo]);
}

// Median of |v - m| over sorted v: the deviations on either side of m are each sorted, so
// merging them from m outwards yields the two middle ranks without another sort.
double MedianDeviation(const double* v, size_t n, double m)
{
    const double h = double(n - 1) * 0.5;
    const size_t lo = size_t(std::floor(h));
    const size_t last = std::min(lo + 1, n - 1);
    size_t right = size_t(std::lower_bound(v, v + n, m) - v);
    size_t left = right; // one past the next element on the left
    double atLo = 0, atNext = 0;
    for (size_t rank = 0; rank <= last; ++rank) {
        double d;
        // Both sides are bounds-checked before the comparison. At most n elements are taken, so
        // when the left side is used up the right one still has an element.
        if (left > 0 && (right >= n || m - v[left - 1] <= v[right] - m)) {
            d = m - v[--left];
        } else {
            d = v[right++] - m;
        }
        if (rank == lo) atLo = d;
        if (rank == lo + 1) atNext = d;
    }
    return lo + 1 < n ? atLo + (h - double(lo)) * (atNext - atLo) : atLo;
}

void ZeroNonFinite(double& x)
{
    if (!std::isfinite(x)) x = 0;
}

} // namespace

void Summarise(const double* v, size_t n, Summary& s)
{
    s = Summary();
    if (n == 0) return;
    const double dn = double(n);
    s.count = dn;
    s.min = v[0];
    s.max = v[n - 1];
    const bool constant = s.max == s.min;

    double sum = 0, sumSq = 0, sumCube = 0;
    for (size_t k = 0; k < n; ++k) {
        sum += v[k];
        sumSq += v[k] * v[k];
        sumCube += v[k] * v[k] * v[k];
    }
    // A constant set has its value as mean exactly, so every deviation is 0.
    s.mean = constant ? s.min : std::min(s.max, std::max(s.min, sum / dn));

    double m2 = 0, m3 = 0, m4 = 0, absDev = 0;
    if (!constant) {
        for (size_t k = 0; k < n; ++k) {
            const double d = v[k] - s.mean;
            const double d2 = d * d;
            m2 += d2;
            m3 += d2 * d;
            m4 += d2 * d2;
            absDev += std::fabs(d);
        }
    }
    // Variance divides by n - 1, but the skewness and kurtosis below use m2 / n. For {2, 4} the
    // variance is 2 while c2 is 1.
    s.variance = n > 1 ? m2 / (dn - 1) : 0;
    s.stddev = std::sqrt(s.variance);
    s.aad = absDev / dn;
    s.cv = s.mean != 0 ? s.stddev / s.mean : 0;
    const double c2 = m2 / dn;
    s.skewness = c2 > 0 ? (m3 / dn) / std::pow(c2, 1.5) : 0;
    s.kurtosis = c2 > 0 ? (m4 / dn) / (c2 * c2) : 0;
    s.sqrtMeanSq = std::sqrt(sumSq / dn);
    s.curtMeanCube = std::cbrt(sumCube / dn);
    s.reliefRatio = constant ? 0 : (s.mean - s.min) / (s.max - s.min);

    for (int l = 0; l < kLevels; ++l) s.percentile[l] = Percentile(v, n, kLevelPercent[l]);
    s.median = Percentile(v, n, 50);
    s.iq = s.percentile[kLevel75] - s.percentile[kLevel25];
    s.madmedian = MedianDeviation(v, n, s.median);

    // The running sum ends at exactly `sum`, so every level is reached when sum > 0.
    if (sum > 0) {
        double running = 0;
        int l = 0;
        // Each level takes the first value at which the running sum reaches its share. For 1 to 10
        // the 25 percent share is 13.75, and 1+2+3+4+5 = 15 passes it, giving 5. One large value
        // can fill several levels at once.
        for (size_t k = 0; k < n && l < kLevels; ++k) {
            running += v[k];
            while (l < kLevels && running >= sum * kLevelPercent[l] / 100.0) s.cumulative[l++] = v[k];
        }
        s.cumulativeIq = s.cumulative[kLevel75] - s.cumulative[kLevel25];
    }

    if (constant) {
        s.density[0] = 1;
    } else {
        size_t counts[10] = {};
        const double range = s.max - s.min;
        for (size_t k = 0; k < n; ++k) {
            // The maximum computes to slice 10 and is folded into the last slice, 9.
            const double slice = std::floor(10 * (v[k] - s.min) / range);
            ++counts[slice >= 9 ? 9 : slice > 0 ? size_t(slice) : 0];
        }
        for (int i = 0; i < 10; ++i) s.density[i] = double(counts[i]) / dn;
    }

    // Sums of cubes or fourth powers can overflow to infinity, and quotients of those to NaN.
    for (double* x : {&s.min, &s.max, &s.mean, &s.median, &s.variance, &s.stddev, &s.aad,
                      &s.madmedian, &s.cv, &s.skewness, &s.kurtosis, &s.sqrtMeanSq,
                      &s.curtMeanCube, &s.reliefRatio, &s.iq, &s.cumulativeIq})
        ZeroNonFinite(*x);
    for (int l = 0; l < kLevels; ++l) {
        ZeroNonFinite(s.percentile[l]);
        ZeroNonFinite(s.cumulative[l]);
    }
}

std::array<double, 56> ElevationColumnsOf(const Summary& s)
{
    // Cumulative levels fill 2-16, percentiles 27-41 and densities 46-55.
    std::array<double, 56> c{};
    c[0] = s.aad;
    c[1] = s.reliefRatio;
    std::copy(s.cumulative, s.cumulative + kLevels, c.begin() + 2);
    c[17] = s.cumulativeIq;
    c[18] = s.curtMeanCube;
    c[19] = s.cv;
    c[20] = s.iq;
    c[21] = s.kurtosis;
    c[22] = s.madmedian;
    c[23] = s.max;
    c[24] = s.min;
    c[25] = s.mean;
    c[26] = s.median;
    std::copy(s.percentile, s.percentile + kLevels, c.begin() + 27);
    c[42] = s.skewness;
    c[43] = s.sqrtMeanSq;
    c[44] = s.stddev;
    c[45] = s.variance;
    std::copy(s.density, s.density + 10, c.begin() + 46);
    return c;
}

std::array<double, 42> IntensityColumnsOf(const Summary& s)
{
    std::array<double, 42> c{};
    c[0] = s.aad;
    c[1] = s.cv;
    std::copy(s.cumulative, s.cumulative + kLevels, c.begin() + 2);
    c[17] = s.kurtosis;
    c[18] = s.madmedian;
    c[19] = s.max;
    c[20] = s.mean;
    c[21] = s.median;
    c[22] = s.min;
    c[23] = s.skewness;
    c[24] = s.variance;
    c[25] = s.stddev;
    std::copy(s.percentile, s.percentile + kLevels, c.begin() + 26);
    c[41] = s.iq;
    return c;
}

} // namespace plotstats
