// Ordinary kriging with the linear variogram, solved independently (full-pivot LU), before the
// range rule: the estimate the library's kriging is checked against.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "Kriging.h"

inline double KrigingReference(const std::vector<TPoint3D<double>>& s, double x, double y)
{
    const int n = static_cast<int>(s.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n + 1, n + 1);
    Eigen::VectorXd b(n + 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a(i, j) = std::hypot(s[i].x - s[j].x, s[i].y - s[j].y);
        a(i, n) = a(n, i) = 1;
        b(i) = std::hypot(s[i].x - x, s[i].y - y);
    }
    b(n) = 1;
    const Eigen::VectorXd w = a.fullPivLu().solve(b);
    double e = 0;
    for (int i = 0; i < n; ++i) e += w(i) * s[i].z;
    return e;
}
