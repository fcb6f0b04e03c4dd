// An independent run of the stepwise F-to-enter / F-to-remove rules: each candidate's partial F
// from residual sums of squares of least-squares fits on variable subsets (Eigen, QR).
#pragma once

#include <Eigen/Dense>

#include <set>
#include <vector>

namespace regtest {

struct StepwiseResult {
    std::vector<int> selected;  // 1 for each variable in the final model
    Eigen::VectorXd coef;       // coefficients of the selected variables, then the intercept
    int steps = 0;
};

// Residual sum of squares of y on the columns in `in` of Z plus an intercept.
inline double Rss(const Eigen::MatrixXd& Z, const Eigen::VectorXd& y, const std::vector<int>& in,
                  Eigen::VectorXd* coef = nullptr)
{
    std::vector<int> cols;
    for (size_t j = 0; j < in.size(); ++j)
        if (in[j]) cols.push_back(static_cast<int>(j));
    Eigen::MatrixXd A(Z.rows(), static_cast<int>(cols.size()) + 1);
    for (size_t c = 0; c < cols.size(); ++c) A.col(static_cast<int>(c)) = Z.col(cols[c]);
    A.col(A.cols() - 1).setOnes();
    const Eigen::VectorXd b = A.colPivHouseholderQr().solve(y);
    if (coef) *coef = b;
    return (A * b - y).squaredNorm();
}

// Z: scaled variables (n x m), y: scaled target. Removal is tried before entry; a step back to
// a set already visited ends the run.
inline StepwiseResult StepwiseByPartialF(const Eigen::MatrixXd& Z, const Eigen::VectorXd& y, double fEnter,
                                         double fRemove)
{
    const int n = static_cast<int>(Z.rows()), m = static_cast<int>(Z.cols());
    StepwiseResult res;
    std::vector<int> in(m, 0);
    std::set<std::vector<int>> seen{in};
    for (;;) {
        int size = 0;
        for (int v : in) size += v;
        const double rss = Rss(Z, y, in);
        // Removal: the variable whose removal costs least.
        int remove = -1;
        double removeF = 0;
        for (int j = 0; j < m; ++j) {
            if (!in[j]) continue;
            std::vector<int> s = in;
            s[j] = 0;
            const double f = (n - 1 - size) * (Rss(Z, y, s) - rss) / rss;
            if (remove < 0 || f < removeF) {
                remove = j;
                removeF = f;
            }
        }
        int change = -1;
        if (remove >= 0 && removeF < fRemove) {
            change = remove;
        } else {
            int enter = -1;
            double bestRss = 0;
            for (int j = 0; j < m; ++j) {
                if (in[j]) continue;
                std::vector<int> s = in;
                s[j] = 1;
                const double r = Rss(Z, y, s);
                if (enter < 0 || r < bestRss) {
                    enter = j;
                    bestRss = r;
                }
            }
            if (enter >= 0 && (n - 2 - size) * (rss - bestRss) / bestRss >= fEnter) change = enter;
        }
        if (change < 0) break;
        std::vector<int> next = in;
        next[change] = !next[change];
        if (!seen.insert(next).second) break;
        in = next;
        ++res.steps;
    }
    res.selected = in;
    Rss(Z, y, in, &res.coef);
    return res;
}

} // namespace regtest
