#include "core/kriging_system.h"

#include <cmath>

namespace quorvane {

namespace {

// Pivots of the covariance block at or below this fraction of their diagonal
// entry leave the system to the pivoted decomposition.
constexpr double min_relative_pivot = 1e-10;

}  // namespace

void KrigingSystem::resize(std::size_t n_data, bool ordinary) {
    n_data_ = n_data;
    size_ = ordinary ? n_data + 1 : n_data;
    const std::size_t cells = size_ * size_;
    if (matrix_.size() < cells) {
        matrix_.resize(cells);
        factor_.resize(cells);
    }
    if (rhs_.size() < size_) {
        inv_pivots_.resize(size_);
        rhs_.resize(size_);
        solution_.resize(size_);
    }
}

void KrigingSystem::solve() {
    if (size_ == 0) return;
    if (decompose()) {
        substitute();
    } else {
        solve_pivoted();
    }
}

// Outer-product form on the upper triangle: step j takes the pivot d_j, then
// subtracts (u_j' u_j) / d_j from the trailing rows, where u_j is the rest of
// row j. Rows are updated four at a time from the first one's diagonal, so that
// each load of u_j serves four rows; the few entries below the diagonal that
// this also updates are never read.
bool KrigingSystem::decompose() {
    const std::size_t n = size_;
    double* w = factor_.data();
    for (std::size_t i = 0; i < n; ++i) {
        double* r = w + i * n;
        std::fill(r + (i < 3 ? 0 : i - 3), r + i, 0.0);
        std::copy(row(i) + i, row(i) + n, r + i);
    }
    const double c0 = row(0)[0];
    for (std::size_t j = 0; j < n; ++j) {
        double* u = w + j * n;
        const double d = u[j];
        if (j < n_data_) {
            if (!(d > min_relative_pivot * row(j)[j])) return false;
        } else if (!(d * c0 <= -0.5) || !std::isfinite(d)) {
            // The unbiasedness row: -1' C^-1 1 <= -1 / C(0) when |C(h)| <= C(0).
            return false;
        }
        const double inv = 1.0 / d;
        inv_pivots_[j] = inv;
        std::size_t r = j + 1;
        for (; r + 4 <= n; r += 4) {
            const double f0 = u[r] * inv, f1 = u[r + 1] * inv, f2 = u[r + 2] * inv, f3 = u[r + 3] * inv;
            double* __restrict t0 = w + r * n;
            double* __restrict t1 = t0 + n;
            double* __restrict t2 = t1 + n;
            double* __restrict t3 = t2 + n;
            const double* __restrict v = u;
            for (std::size_t c = r; c < n; ++c) {
                const double vc = v[c];
                t0[c] -= f0 * vc;
                t1[c] -= f1 * vc;
                t2[c] -= f2 * vc;
                t3[c] -= f3 * vc;
            }
        }
        for (; r < n; ++r) {
            const double f = u[r] * inv;
            double* t = w + r * n;
            for (std::size_t c = r; c < n; ++c) t[c] -= f * u[c];
        }
        for (std::size_t c = j + 1; c < n; ++c) u[c] *= inv;
    }
    return true;
}

void KrigingSystem::substitute() {
    const std::size_t n = size_;
    const double* w = factor_.data();
    double* x = solution_.data();
    std::copy(rhs_.data(), rhs_.data() + n, x);
    for (std::size_t j = 0; j < n; ++j) {
        const double* l = w + j * n;
        const double xj = x[j];
        for (std::size_t r = j + 1; r < n; ++r) x[r] -= l[r] * xj;
    }
    for (std::size_t j = 0; j < n; ++j) x[j] *= inv_pivots_[j];
    for (std::size_t j = n; j-- > 0;) {
        const double* l = w + j * n;
        double s0 = 0.0, s1 = 0.0;
        std::size_t r = j + 1;
        for (; r + 2 <= n; r += 2) {
            s0 += l[r] * x[r];
            s1 += l[r + 1] * x[r + 1];
        }
        if (r < n) s0 += l[r] * x[r];
        x[j] -= s0 + s1;
    }
}

void KrigingSystem::solve_pivoted() {
    const std::size_t n = size_;
    if (pivoted_.size() <= n) pivoted_.resize(n + 1);
    if (!pivoted_[n]) pivoted_[n] = std::make_unique<Pivoted>(static_cast<Eigen::Index>(n));
    Pivoted& p = *pivoted_[n];
    // Eigen's LDLT reads the lower triangle.
    for (std::size_t i = 0; i < n; ++i) {
        const double* r = row(i);
        for (std::size_t j = i; j < n; ++j) p.matrix(j, i) = r[j];
    }
    p.ldlt.compute(p.matrix);
    Eigen::Map<Eigen::VectorXd>(solution_.data(), static_cast<Eigen::Index>(n)) = p.ldlt.solve(rhs());
}

}  // namespace quorvane
