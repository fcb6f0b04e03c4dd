/*
 * Fits linear models on scaled data in two ways: through a singular value decomposition that copes
 * with dependent variables, and through normal equations solved by a Cholesky factorisation. In
 * both, training scales the flagged variables into a packed matrix, solves for packed coefficients
 * and spreads them back to full length, so that prediction can index them like the input row. The
 * first model runs TrainingData, ginv, uav and ppp in that order, passing data through its member
 * arrays. VarMin, VarMax and VarUsed must be set before training, and the two ranges must stay
 * unchanged for later predictions. The first model frees the caller's rows, the second leaves them
 * alone.
 */
#include "LinearRegressionModel.h"
#include "Scaling.h"

#include <cfloat>
#include <cmath>
#include <utility>

using regkit::MapBack;
using regkit::ScaleTo01;
using regkit::Used;

namespace {

// Counted afresh for each singular value, not for the whole decomposition.
constexpr int kMaxSweeps = 60;

// Householder vector of x[0..len): on return x[0] = beta (the reflected value), x[1..] = v[1..]
// with v[0] = 1 implied, and tau such that (I - tau v v^T) x = beta e1.
double MakeHouseholder(double* x, int len, int stride)
{
    // stride is the matrix width when x runs down a column and 1 when it runs along a row.
    double tail = 0;
    for (int i = 1; i < len; ++i) tail += x[i * stride] * x[i * stride];
    // A tau of 0 tells the callers to skip the reflection. x[0] keeps its sign, so a diagonal
    // value may be negative until ppp.
    if (tail == 0) return 0; // already reduced
    const double alpha = x[0];
    const double norm = std::sqrt(alpha * alpha + tail);
    // beta takes the sign opposite to alpha, so alpha - beta adds magnitudes and loses no digits.
    // For x = (3, 4): norm 5, beta -5, tau 1.6, scale 1/8, which leaves (-5, 0.5), the 0.5 being
    // v[1].
    const double beta = alpha >= 0 ? -norm : norm;
    const double tau = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    for (int i = 1; i < len; ++i) x[i * stride] *= scale;
    x[0] = beta;
    return tau;
}

// Scaled rows of the variables that take part.
void ScaleFlagged(const double* row, int m, const double* lo, const double* hi, const std::vector<int>& flags,
                  double* out)
{
    // Output is packed: with flags {1, 0, 1}, variables 0 and 2 go to out[0] and out[1]. out must
    // have room for UsedCount values.
    int c = 0;
    for (int j = 0; j < m; ++j)
        if (Used(flags, j)) out[c++] = ScaleTo01(row[j], lo[j], hi[j]);
}

// Must apply the same test as ScaleFlagged, because this count sizes the buffers that function
// fills.
int UsedCount(const std::vector<int>& flags, int m)
{
    int k = 0;
    for (int j = 0; j < m; ++j)
        if (Used(flags, j)) ++k;
    return k;
}

// Setting each pointer to null makes a second release harmless. The rows must come from new[].
void ReleaseRows(double** X, int n)
{
    if (!X) return;
    for (int i = 0; i < n; ++i) {
        delete[] X[i];
        X[i] = nullptr;
    }
}

// The sum is in scaled units; the callers map it back. A variable with coefficient 0 is skipped,
// so its value and range are not read.
double LinearPrediction(const std::vector<double>& coef, int count, const double* x, const double* lo,
                        const double* hi, double intercept)
{
    double p = intercept;
    for (int j = 0; j < count; ++j)
        if (coef[j] != 0) p += coef[j] * ScaleTo01(x[j], lo[j], hi[j]);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CLinearRegressionModel

CLinearRegressionModel::CLinearRegressionModel()
{
    VarUsed.clear();
    ConstVarCount = 0;
}

CLinearRegressionModel::~CLinearRegressionModel()
{
    delete[] VarMin;
    delete[] VarMax;
}

// For a = 3, b = 4 this gives r = 5, c = 0.6, s = 0.8. The case b = 0 is handled apart to avoid 0
// / 0 when both are zero; r then keeps the sign of a. hypot avoids overflow in the squares.
void CLinearRegressionModel::sss(double a, double b, double& c, double& s, double& r)
{
    if (b == 0) {
        c = 1;
        s = 0;
        r = a;
        return;
    }
    r = std::hypot(a, b);
    c = a / r;
    s = b / r;
}

// Reduces a to two diagonals, builds U and V from the stored reflections, then rotates until the
// upper diagonal vanishes. a is overwritten and serves as storage for the reflection vectors, so
// callers pass a copy. On failure s, u and v hold an unfinished state.
bool CLinearRegressionModel::uav(std::vector<double>& a, int rows, int cols, std::vector<double>& u,
                                 std::vector<double>& s, std::vector<double>& v, double eps)
{
    const int p = rows, q = cols;
    // e[i] sits between d[i] and d[i + 1], so the last place of e stays 0.
    std::vector<double> tauL(q, 0.0), tauR(q, 0.0), e(q, 0.0);
    s.assign(q, 0.0);

    // Householder reduction to upper bidiagonal form: d on the diagonal, e above it.
    for (int i = 0; i < q; ++i) {
        double* col = &a[i * q + i];
        tauL[i] = MakeHouseholder(col, p - i, q);
        s[i] = col[0];
        if (tauL[i] != 0) {
            for (int j = i + 1; j < q; ++j) {
                // The first element of the reflection vector is the implied 1, so this row enters
                // the product without a factor; its place in a holds the diagonal value.
                double dot = a[i * q + j];
                for (int r = i + 1; r < p; ++r) dot += a[r * q + i] * a[r * q + j];
                dot *= tauL[i];
                a[i * q + j] -= dot;
                for (int r = i + 1; r < p; ++r) a[r * q + j] -= dot * a[r * q + i];
            }
        }
        // The last column has nothing to its right, so it needs no row reflection.
        if (i + 1 < q) {
            double* row = &a[i * q + i + 1];
            tauR[i] = MakeHouseholder(row, q - i - 1, 1);
            e[i] = row[0];
            if (tauR[i] != 0) {
                for (int r = i + 1; r < p; ++r) {
                    double* ar = &a[r * q];
                    double dot = ar[i + 1];
                    for (int j = i + 2; j < q; ++j) dot += ar[j] * a[i * q + j];
                    dot *= tauR[i];
                    ar[i + 1] -= dot;
                    for (int j = i + 2; j < q; ++j) ar[j] -= dot * a[i * q + j];
                }
            }
        }
    }

    // U (p x q) = H0 H1 ... applied to the first q columns of the identity, backwards.
    u.assign(static_cast<size_t>(p) * q, 0.0);
    for (int i = 0; i < q; ++i) u[i * q + i] = 1;
    // Going backwards, columns before i are still unit vectors that reflection i leaves alone, so
    // the work can start at column i.
    for (int i = q - 1; i >= 0; --i) {
        if (tauL[i] == 0) continue;
        for (int j = i; j < q; ++j) {
            double dot = u[i * q + j];
            for (int r = i + 1; r < p; ++r) dot += a[r * q + i] * u[r * q + j];
            dot *= tauL[i];
            u[i * q + j] -= dot;
            for (int r = i + 1; r < p; ++r) u[r * q + j] -= dot * a[r * q + i];
        }
    }
    // V (q x q) = G0 G1 ... , each G_i acting on coordinates i + 1 .. q - 1.
    v.assign(static_cast<size_t>(q) * q, 0.0);
    for (int i = 0; i < q; ++i) v[i * q + i] = 1;
    // Row reflection i starts at coordinate i + 1, hence the shifted indices. With one column the
    // loop does not run.
    for (int i = q - 2; i >= 0; --i) {
        if (tauR[i] == 0) continue;
        for (int j = i + 1; j < q; ++j) {
            double dot = v[(i + 1) * q + j];
            for (int r = i + 2; r < q; ++r) dot += a[i * q + r] * v[r * q + j];
            dot *= tauR[i];
            v[(i + 1) * q + j] -= dot;
            for (int r = i + 2; r < q; ++r) v[r * q + j] -= dot * a[i * q + r];
        }
    }

    double* d = s.data();
    // A zero, negative, infinite or non-number eps falls back to machine precision.
    const double tol = (eps > DBL_EPSILON && std::isfinite(eps)) ? eps : DBL_EPSILON;
    // Size of the largest neighbouring pair, the yardstick for calling a diagonal value
    // negligible.
    double anorm = 0;
    for (int i = 0; i < q; ++i) anorm = std::max(anorm, std::fabs(d[i]) + std::fabs(e[i]));

    // Uses the sign convention of sss, so the c and s found for the bidiagonal matrix can be
    // applied unchanged to U and V.
    auto rotateCols = [](std::vector<double>& m, int nrows, int ncols, int i, int j, double c, double sn) {
        for (int r = 0; r < nrows; ++r) {
            const double x = m[r * ncols + i], y = m[r * ncols + j];
            m[r * ncols + i] = c * x + sn * y;
            m[r * ncols + j] = -sn * x + c * y;
        }
    };

    // Implicitly shifted QR sweeps on the bidiagonal block l..kk, from the bottom up.
    for (int kk = q - 1; kk >= 0; --kk) {
        for (int sweep = 0;; ++sweep) {
            // Walks up from kk to the first break in the upper diagonal; l..kk is then the block
            // still to be worked on.
            int l = kk;
            for (; l > 0; --l) {
                if (std::fabs(e[l - 1]) <= tol * (std::fabs(d[l - 1]) + std::fabs(d[l])) ||
                    std::fabs(e[l - 1]) < DBL_MIN) {
                    e[l - 1] = 0;
                    break;
                }
                if (std::fabs(d[l - 1]) <= tol * anorm) {
                    // d[l - 1] is negligible: zero it and chase e[l - 1] off row l - 1.
                    d[l - 1] = 0;
                    // The value must be saved before it is cleared. Each rotation moves it one
                    // column to the right, and at column kk nothing is left to carry on.
                    double f = e[l - 1];
                    e[l - 1] = 0;
                    for (int j = l; j <= kk && f != 0; ++j) {
                        double c, sn, r;
                        sss(d[j], f, c, sn, r);
                        d[j] = r;
                        if (j < kk) {
                            f = -sn * e[j];
                            e[j] = c * e[j];
                        }
                        // The same rotation goes into U, which keeps the product U B V^T
                        // unchanged.
                        rotateCols(u, p, q, j, l - 1, c, sn);
                    }
                    break;
                }
            }
            if (l == kk) break; // d[kk] converged
            // Tested after the convergence check, so a value that settles in the last allowed
            // sweep is still accepted.
            if (sweep >= kMaxSweeps) return false;

            // Wilkinson shift from the trailing 2 x 2 block of B^T B.
            const double dk1 = d[kk - 1], ek1 = e[kk - 1], dk = d[kk];
            // The entry above belongs to the block only if the block has more than two rows.
            const double ek2 = kk - 1 > l ? e[kk - 2] : 0.0;
            const double t00 = dk1 * dk1 + ek2 * ek2, t01 = dk1 * ek1, t11 = dk * dk + ek1 * ek1;
            double mu = t11;
            if (t01 != 0) {
                // mu is the eigenvalue of the 2 x 2 block nearer t11. For t00 = 5, t01 = 2, t11 =
                // 2: delta 1.5, root 2.5, mu = 2 - 4 / 4 = 1, the other eigenvalue being 6. Giving
                // root the sign of delta avoids cancellation in the divisor.
                const double delta = (t00 - t11) / 2;
                const double root = std::hypot(delta, t01);
                mu = t11 - t01 * t01 / (delta + (delta >= 0 ? root : -root));
            }

            // x and z are the first column of B^T B - mu I, which sets the first rotation; the
            // shift enters the sweep only here.
            double x = d[l] * d[l] - mu;
            double z = d[l] * e[l];
            for (int i = l; i < kk; ++i) {
                // This rotation mixes columns i and i + 1. It goes into V and leaves an unwanted
                // entry z below the diagonal.
                double c, sn, r;
                sss(x, z, c, sn, r);
                // In the first pass r comes from the shifted column and is not a matrix entry, so
                // it is not stored.
                if (i > l) e[i - 1] = r;
                x = c * d[i] + sn * e[i];
                e[i] = c * e[i] - sn * d[i];
                z = sn * d[i + 1];
                d[i + 1] = c * d[i + 1];
                rotateCols(v, q, q, i, i + 1, c, sn);

                // This rotation mixes rows i and i + 1 and removes z. It goes into U and pushes a
                // new unwanted entry two places right of the diagonal, which the next pass
                // removes.
                sss(x, z, c, sn, r);
                d[i] = r;
                const double ei = c * e[i] + sn * d[i + 1];
                d[i + 1] = -sn * e[i] + c * d[i + 1];
                e[i] = ei;
                if (i + 1 < kk) {
                    z = sn * e[i + 1];
                    e[i + 1] = c * e[i + 1];
                    x = e[i];
                }
                rotateCols(u, p, q, i, i + 1, c, sn);
            }
        }
    }
    // Values below the tolerance carry no information: they are exact zeros of the inverse.
    for (int i = 0; i < q; ++i)
        if (std::fabs(d[i]) <= tol * anorm) d[i] = 0;
    // Sorting comes after the small values are zeroed, so the zeros end up last, as ginv expects.
    ppp(s, u, v, p, q);
    return true;
}

void CLinearRegressionModel::ppp(std::vector<double>& s, std::vector<double>& u, std::vector<double>& v, int rows,
                                 int cols)
{
    const int q = cols;
    for (int i = 0; i < q; ++i) {
        if (s[i] < 0) {
            // Changing the sign of the value and of its V column together leaves the product
            // unchanged, so U needs no change.
            s[i] = -s[i];
            for (int r = 0; r < q; ++r) v[r * q + i] = -v[r * q + i];
        }
    }
    for (int i = 0; i < q; ++i) {
        // Selection sort: values 2, 0, 5 become 5, 0, 2 and then 5, 2, 0. Columns of U and V move
        // with their value, or the factors would no longer match.
        int best = i;
        for (int j = i + 1; j < q; ++j)
            if (s[j] > s[best]) best = j;
        if (best == i) continue;
        std::swap(s[i], s[best]);
        for (int r = 0; r < rows; ++r) std::swap(u[r * q + i], u[r * q + best]);
        for (int r = 0; r < q; ++r) std::swap(v[r * q + i], v[r * q + best]);
    }
}

// Reads A, n and k, and fills U, Sigma, V and Ginv. With no variables it succeeds with an empty
// inverse, and the model then predicts ymin.
bool CLinearRegressionModel::ginv(double eps)
{
    Ginv.assign(static_cast<size_t>(k) * n, 0.0);
    if (k == 0 || n == 0) return true;
    // The decomposition works on the taller orientation; A^T = V S U^T swaps the roles.
    const bool tall = n >= k;
    // uav needs at least as many rows as columns. With n = 3 and k = 5 the transposed 5 x 3 matrix
    // is decomposed.
    const int rows = tall ? n : k, cols = tall ? k : n;
    std::vector<double> work(static_cast<size_t>(rows) * cols);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) {
            if (tall)
                work[i * k + j] = A[i * k + j];
            else
                work[j * n + i] = A[i * k + j];
        }
    if (!uav(work, rows, cols, U, Sigma, V, eps)) return false;

    // Ginv = V' S+ U'^T, with U' (n side) and V' (k side) per orientation.
    for (int t = 0; t < cols; ++t) {
        if (Sigma[t] == 0) break; // sorted: only zeros follow
        // Directions with a zero singular value are left out of the sum; this keeps dependent
        // variables from dividing by zero and gives the solution of least norm.
        const double inv = 1.0 / Sigma[t];
        for (int a = 0; a < k; ++a) {
            const double va = tall ? V[a * cols + t] : U[a * cols + t];
            if (va == 0) continue;
            for (int b = 0; b < n; ++b) {
                const double ub = tall ? U[b * cols + t] : V[b * cols + t];
                Ginv[static_cast<size_t>(a) * n + b] += va * inv * ub;
            }
        }
    }
    return true;
}

bool CLinearRegressionModel::TrainingData(double** X, double* y, int n_, int m, double eps)
{
    // Cleared before the checks, so a failed fit leaves no coefficients from an earlier one.
    Coefficients.assign(m > 0 ? m : 0, 0.0);
    Beta.clear();
    if (!X || !y || n_ <= 0 || m < 0 || !VarMin || !VarMax) {
        // The rows are released on refused input too, so the caller must not use or delete them
        // after any call with a valid row count.
        if (X && n_ > 0) ReleaseRows(X, n_);
        return false;
    }
    n = n_;
    k = UsedCount(VarUsed, m);
    Tolerance = eps;
    A.assign(static_cast<size_t>(n) * k, 0.0);
    Ys.assign(n, 0.0);

    regkit::TargetRange(y, n, ymin, ymax);
    for (int i = 0; i < n; ++i) {
        Ys[i] = ScaleTo01(y[i], ymin, ymax);
        ScaleFlagged(X[i], m, VarMin, VarMax, VarUsed, &A[static_cast<size_t>(i) * k]);
    }
    // A now holds all that is needed, so the rows are freed before the decomposition takes its own
    // memory, and also when it fails.
    ReleaseRows(X, n);

    if (!ginv(eps)) return false;

    Beta.assign(k, 0.0);
    for (int a = 0; a < k; ++a) {
        double sum = 0;
        // Coefficients are the generalised inverse times the scaled targets.
        for (int b = 0; b < n; ++b) sum += Ginv[static_cast<size_t>(a) * n + b] * Ys[b];
        Beta[a] = sum;
    }
    // c moves on only for variables that take part: flags {1, 0, 1} and Beta {0.4, 0.6} give {0.4,
    // 0, 0.6}.
    for (int j = 0, c = 0; j < m; ++j)
        if (Used(VarUsed, j)) Coefficients[j] = Beta[c++];
    return true;
}

double CLinearRegressionModel::PredictData(double* x, int m)
{
    if (!x || !VarMin || !VarMax) return ymin;
    // A row shorter or longer than the trained one is read only as far as both reach.
    const int count = std::min(m, static_cast<int>(Coefficients.size()));
    return MapBack(LinearPrediction(Coefficients, count, x, VarMin, VarMax, 0.0), ymin, ymax);
}

// Rows are m values apart, and y must be in original units, since predictions are mapped back to
// them.
void CLinearRegressionModel::CalcAccuracy(double* X, double* y, int n_, int m)
{
    std::vector<double> predicted(n_ > 0 ? n_ : 0);
    for (int i = 0; i < n_; ++i) predicted[i] = PredictData(X + static_cast<size_t>(i) * m, m);
    regkit::FitAccuracy(y, predicted.data(), n_, RMSE, R);
}

// ---------------------------------------------------------------------------------------------
// LinearRegres_2

LinearRegres_2::LinearRegres_2()
{
    VarUsed.clear();
    ConstVarCount = 0;
}

LinearRegres_2::~LinearRegres_2()
{
    delete[] VarMin;
    delete[] VarMax;
}

// For a = {4, 2, 2, 3} and b = {2, 3}, U has rows (2, 1) and (0, 1.414), the forward pass gives z
// = (1, 1.414) and the backward pass x = (0, 1). On failure b is untouched but a is partly
// overwritten.
bool LinearRegres_2::chol(std::vector<double>& a, int size, std::vector<double>& b)
{
    // a = U^T U, U upper triangular, stored over the upper triangle of a.
    for (int i = 0; i < size; ++i) {
        double pivot = a[i * size + i];
        for (int t = 0; t < i; ++t) pivot -= a[t * size + i] * a[t * size + i];
        // Written as a negated test so that a non-number is refused as well.
        if (!(pivot > 0) || !std::isfinite(pivot)) return false;
        const double uii = std::sqrt(pivot);
        a[i * size + i] = uii;
        for (int j = i + 1; j < size; ++j) {
            double sum = a[i * size + j];
            for (int t = 0; t < i; ++t) sum -= a[t * size + i] * a[t * size + j];
            a[i * size + j] = sum / uii;
        }
    }
    // U^T z = b, then U x = z.
    for (int i = 0; i < size; ++i) {
        // Runs downwards because each z needs those before it; the second pass runs upwards for
        // the same reason. b can be overwritten since finished entries are the only ones read
        // back.
        double sum = b[i];
        for (int t = 0; t < i; ++t) sum -= a[t * size + i] * b[t];
        b[i] = sum / a[i * size + i];
    }
    for (int i = size - 1; i >= 0; --i) {
        double sum = b[i];
        for (int t = i + 1; t < size; ++t) sum -= a[i * size + t] * b[t];
        b[i] = sum / a[i * size + i];
    }
    return true;
}

bool LinearRegres_2::TrainingData(double** X, double* y, int n_, int m, double)
{
    // One place more than the variables, for the intercept, even when the input is refused.
    Coefficients.assign(m >= 0 ? m + 1 : 1, 0.0);
    if (!X || !y || n_ <= 0 || m < 0 || !VarMin || !VarMax) return false;
    n = n_;
    k = UsedCount(VarUsed, m);
    Xs.assign(static_cast<size_t>(k) * n, 0.0);
    Ys.assign(n, 0.0);
    regkit::TargetRange(y, n, ymin, ymax);
    std::vector<double> row(k);
    for (int i = 0; i < n; ++i) {
        Ys[i] = ScaleTo01(y[i], ymin, ymax);
        ScaleFlagged(X[i], m, VarMin, VarMax, VarUsed, row.data());
        // Stored variable by variable, so the sums below run along contiguous memory.
        for (int j = 0; j < k; ++j) Xs[static_cast<size_t>(j) * n + i] = row[j];
    }

    const int size = k + 1;
    Normal.assign(static_cast<size_t>(size) * size, 0.0);
    Rhs.assign(size, 0.0);
    for (int a = 0; a < k; ++a) {
        const double* xa = &Xs[static_cast<size_t>(a) * n];
        for (int b = a; b < k; ++b) {
            const double* xb = &Xs[static_cast<size_t>(b) * n];
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += xa[i] * xb[i];
            // The matrix is symmetric: only pairs with b >= a are summed, and the result is stored
            // on both sides.
            Normal[a * size + b] = Normal[b * size + a] = sum;
        }
        double sx = 0, sxy = 0;
        for (int i = 0; i < n; ++i) {
            sx += xa[i];
            sxy += xa[i] * Ys[i];
        }
        // The intercept acts as a last variable that is 1 in each row: its products are the plain
        // sums, and with itself the row count.
        Normal[a * size + k] = Normal[k * size + a] = sx;
        Rhs[a] = sxy;
    }
    Normal[k * size + k] = n;
    double sy = 0;
    for (int i = 0; i < n; ++i) sy += Ys[i];
    Rhs[k] = sy;

    // chol works in place, so copies are passed and Normal and Rhs keep the equations as built.
    std::vector<double> factor = Normal, solution = Rhs;
    // A constant variable left in the fit scales to 0 throughout and gives a zero pivot, so it
    // must be flagged out in VarUsed.
    if (!chol(factor, size, solution)) return false;
    for (int j = 0, c = 0; j < m; ++j)
        if (Used(VarUsed, j)) Coefficients[j] = solution[c++];
    Coefficients[m] = solution[k];
    return true;
}

double LinearRegres_2::PredictData(double* x, int m)
{
    if (!x || !VarMin || !VarMax || Coefficients.empty()) return ymin;
    // The last coefficient is the intercept. Its place comes from the trained length, not from m,
    // so a shorter row still gets it.
    const int trained = static_cast<int>(Coefficients.size()) - 1;
    const int count = std::min(m, trained);
    return MapBack(LinearPrediction(Coefficients, count, x, VarMin, VarMax, Coefficients[trained]), ymin, ymax);
}

void LinearRegres_2::CalcAccuracy(double* X, double* y, int n_, int m)
{
    std::vector<double> predicted(n_ > 0 ? n_ : 0);
    for (int i = 0; i < n_; ++i) predicted[i] = PredictData(X + static_cast<size_t>(i) * m, m);
    regkit::FitAccuracy(y, predicted.data(), n_, RMSE, R);
}
