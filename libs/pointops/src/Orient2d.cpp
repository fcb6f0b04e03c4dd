#include "Orient2d.h"

#include <cmath>
#include <vector>

namespace pointops {

namespace {

// Half an ulp of 1.0, and the relative error bound of the plain evaluation below.
constexpr double kEpsilon = 1.1102230246251565e-16; // 2^-53
constexpr double kCcwErrBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

int Sign(double v) { return (v > 0) - (v < 0); }

void TwoSum(double a, double b, double& sum, double& err)
{
    sum = a + b;
    const double bv = sum - a;
    const double av = sum - bv;
    err = (a - av) + (b - bv);
}

// Adds b to an expansion of non-overlapping components in increasing magnitude; zero
// components are dropped, so the last one carries the sign.
void Grow(std::vector<double>& e, double b)
{
    double q = b;
    size_t k = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        double sum, err;
        TwoSum(q, e[i], sum, err);
        q = sum;
        if (err != 0) e[k++] = err;
    }
    e.resize(k);
    if (q != 0) e.push_back(q);
}

void AddProduct(std::vector<double>& e, double a, double b)
{
    const double p = a * b;
    Grow(e, std::fma(a, b, -p));
    Grow(e, p);
}

int ExactSign(double ax, double ay, double bx, double by, double cx, double cy)
{
    // (ax - cx)(by - cy) - (ay - cy)(bx - cx), multiplied out; the cx * cy terms cancel.
    std::vector<double> e;
    e.reserve(16);
    AddProduct(e, ax, by);
    AddProduct(e, -ax, cy);
    AddProduct(e, -cx, by);
    AddProduct(e, -ay, bx);
    AddProduct(e, ay, cx);
    AddProduct(e, cy, bx);
    return e.empty() ? 0 : Sign(e.back());
}

} // namespace

int Orient2dSign(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (ax - cx) * (by - cy);
    const double right = (ay - cy) * (bx - cx);
    const double det = left - right;
    double sum;
    if (left > 0) {
        if (right <= 0) return Sign(det);
        sum = left + right;
    } else if (left < 0) {
        if (right >= 0) return Sign(det);
        sum = -left - right;
    } else {
        return Sign(det);
    }
    const double bound = kCcwErrBound * sum;
    if (det >= bound || -det >= bound) return Sign(det);
    return ExactSign(ax, ay, bx, by, cx, cy);
}

} // namespace pointops
