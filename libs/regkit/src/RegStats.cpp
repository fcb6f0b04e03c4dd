/*
 * Supplies 15-bit random draws, extreme-value index searches and a sum of co-deviations about the
 * means as free functions, and defines the regression base's destructor.
 */
#include "RegStats.h"
#include "ModelBase.h"

#include <cstdlib>

int RegRand15()
{
    // With RAND_MAX 2147483647 the divisor is 65535 + 1 = 65536, giving 0..32767; with RAND_MAX
    // 32767 it is 1.
    return std::rand() / (RAND_MAX / 32768 + 1);
}

int MaxValueIndex(const double* values, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] > values[best]) best = i;
    return best;
}

int MinValueIndex(const double* values, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] < values[best]) best = i;
    return best;
}

double CoDeviationSum(const double* a, const double* b, int count)
{
    if (count <= 0) return 0;
    double ma = 0, mb = 0;
    for (int i = 0; i < count; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= count;
    mb /= count;
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += (a[i] - ma) * (b[i] - mb);
    return sum;
}

CRegressionModel::~CRegressionModel() = default;
