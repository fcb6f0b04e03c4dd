#include "RandomSplit.h"
#include "RegStats.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A row index in 0..n-1. Up to 32768 rows one 15-bit draw reaches every row; beyond that a
// single draw would leave most rows unreachable (and a large hold-out could never be
// completed), so two draws make a 30-bit fraction.
int DrawRow(int n)
{
    if (n - 1 <= 32767) return static_cast<int>(RegRand15() / 32767.0 * (n - 1));
    const double wide = (static_cast<double>(RegRand15()) * 32768.0 + RegRand15()) / 1073741823.0;
    return std::min(n - 1, static_cast<int>(wide * (n - 1)));
}

void SplitRows(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked, double*& Xrest,
               double*& yrest)
{
    if (n < 0 || !X || !y) n = 0;
    if (m < 0) m = 0;
    k = std::clamp(k, 0, n);
    // Owned here until every array is made, so a failed allocation leaks none of them.
    std::unique_ptr<double[]> xp(new double[static_cast<size_t>(k) * m]);
    std::unique_ptr<double[]> yp(new double[k]);
    std::unique_ptr<double[]> xr(new double[static_cast<size_t>(n - k) * m]);
    std::unique_ptr<double[]> yr(new double[n - k]);

    std::vector<char> marked(n, 0);
    int count = 0;
    if (k == n) {
        std::fill(marked.begin(), marked.end(), 1);
        count = n;
    }
    // Rejection draws; the bound only matters if the generator misbehaves: the remaining rows
    // are then taken from a drawn start onwards, so the call always ends with k rows.
    const long long maxDraws = 200LL * n + 1000000;
    for (long long draws = 0; count < k && draws < maxDraws; ++draws) {
        const int i = DrawRow(n);
        if (!marked[i]) {
            marked[i] = 1;
            ++count;
        }
    }
    if (count < k) {
        for (int i = DrawRow(n); count < k; i = (i + 1) % n) {
            if (!marked[i]) {
                marked[i] = 1;
                ++count;
            }
        }
    }

    size_t p = 0, r = 0;
    for (int i = 0; i < n; ++i) {
        const double* row = X + static_cast<size_t>(i) * m;
        if (marked[i]) {
            std::copy(row, row + m, xp.get() + p * m);
            yp[p++] = y[i];
        } else {
            std::copy(row, row + m, xr.get() + r * m);
            yr[r++] = y[i];
        }
    }
    Xpicked = xp.release();
    ypicked = yp.release();
    Xrest = xr.release();
    yrest = yr.release();
}

} // namespace

void RandomSplitDataSet(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                        double*& Xrest, double*& yrest)
{
    SplitRows(X, y, n, m, k, Xpicked, ypicked, Xrest, yrest);
}

void RandomSplitDataSet1(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest)
{
    SplitRows(X, y, n, m, k, Xpicked, ypicked, Xrest, yrest);
}

void RandomSplitDataSet2(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest)
{
    SplitRows(X, y, n, m, k, Xpicked, ypicked, Xrest, yrest);
}

void RandomSplitDataSet3(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest)
{
    SplitRows(X, y, n, m, k, Xpicked, ypicked, Xrest, yrest);
}
