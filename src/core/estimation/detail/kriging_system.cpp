#include "core/estimation/detail/kriging_system.h"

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
    if (matrix_.size() < cells) matrix_.resize(cells);
    // One more row: scratch space for the decomposition.
    if (factor_.size() < (size_ + 1) * factor_stride()) factor_.resize((size_ + 1) * factor_stride());
    if (rhs_.size() < size_) {
        inv_pivots_.resize(size_);
        rhs_.resize(size_);
        solution_.resize(size_);
    }
}

KrigingSolveReport KrigingSystem::solve() {
    KrigingSolveReport report;
    if (size_ == 0) return report;
    if (!options_.always_pivot && decompose()) {
        substitute();
    } else {
        solve_pivoted();
        report.decomposition = KrigingDecomposition::pivoted_ldlt;
    }
    return report;
}

// Outer-product form on the upper triangle: step j takes the pivot d_j, then
// subtracts (u_j' u_j) / d_j from the trailing rows, where u_j is the rest of
// row j. Steps go in pairs: step j first updates row j + 1 alone, which gives
// d_j+1 and u_j+1, then both steps update the rows below in one pass (each
// entry loaded and stored once for two steps, with the operations of two
// separate steps). Rows are updated four at a time, in pairs of doubles from an
// even column at or below the first row's diagonal to the padded end of the
// row, so that no loop needs a scalar head or tail. The few entries below the
// diagonal, in the padding and in the scratch row (the missing rows of the last
// block) that this also updates are never read; the first two start at zero.
bool KrigingSystem::decompose() {
    typedef double Pair __attribute__((vector_size(16), __may_alias__));
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(Pair), "rows of pairs must be aligned");
    const std::size_t n = size_;
    const std::size_t stride = factor_stride();
    double* w = factor_.data();
    for (std::size_t i = 0; i < n; ++i) {
        double* r = w + i * stride;
        std::fill(r + (i < 4 ? 0 : i - 4), r + i, 0.0);
        std::copy(row(i) + i, row(i) + n, r + i);
        std::fill(r + n, r + stride, 0.0);
    }
    const double c0 = row(0)[0];
    // 1 / d_j, or 0 when the pivot breaks its bound.
    auto pivot = [&](std::size_t j) {
        const double d = w[j * stride + j];
        if (j < n_data_) {
            if (!(d > min_relative_pivot * row(j)[j])) return 0.0;
        } else if (!(d * c0 <= -0.5) || !std::isfinite(d)) {
            // The unbiasedness row: -1' C^-1 1 <= -1 / C(0) when |C(h)| <= C(0).
            return 0.0;
        }
        return 1.0 / d;
    };
    for (std::size_t j = 0; j < n; j += 2) {
        double* u0 = w + j * stride;
        const double inv0 = pivot(j);
        if (inv0 == 0.0) return false;
        inv_pivots_[j] = inv0;
        if (j + 1 == n) break;
        double* u1 = u0 + stride;
        {
            const double f = u0[j + 1] * inv0;
            for (std::size_t c = j + 1; c < n; ++c) u1[c] -= f * u0[c];
        }
        const double inv1 = pivot(j + 1);
        if (inv1 == 0.0) return false;
        inv_pivots_[j + 1] = inv1;
        for (std::size_t r = j + 2; r < n; r += 4) {
            const std::size_t begin = r & ~std::size_t{1};
            const std::size_t pairs = (stride - begin) / 2;
            const Pair* v0 = reinterpret_cast<const Pair*>(u0 + begin);
            const Pair* v1 = reinterpret_cast<const Pair*>(u1 + begin);
            const std::size_t rows = std::min<std::size_t>(4, n - r);
            Pair* t[4];
            Pair f0[4], f1[4];
            for (std::size_t k = 0; k < 4; ++k) {
                // Missing rows of the last block go to the scratch row.
                const std::size_t rk = k < rows ? r + k : n;
                t[k] = reinterpret_cast<Pair*>(w + rk * stride + begin);
                const double a = k < rows ? u0[rk] * inv0 : 0.0;
                const double b = k < rows ? u1[rk] * inv1 : 0.0;
                f0[k] = Pair{a, a};
                f1[k] = Pair{b, b};
            }
            for (std::size_t q = 0; q < pairs; ++q) {
                const Pair x0 = v0[q], x1 = v1[q];
                t[0][q] = (t[0][q] - f0[0] * x0) - f1[0] * x1;
                t[1][q] = (t[1][q] - f0[1] * x0) - f1[1] * x1;
                t[2][q] = (t[2][q] - f0[2] * x0) - f1[2] * x1;
                t[3][q] = (t[3][q] - f0[3] * x0) - f1[3] * x1;
            }
        }
        for (std::size_t c = j + 1; c < n; ++c) u0[c] *= inv0;
        for (std::size_t c = j + 2; c < n; ++c) u1[c] *= inv1;
    }
    return true;
}

void KrigingSystem::substitute() {
    const std::size_t n = size_;
    const std::size_t stride = factor_stride();
    const double* w = factor_.data();
    double* x = solution_.data();
    std::copy(rhs_.data(), rhs_.data() + n, x);
    for (std::size_t j = 0; j < n; ++j) {
        const double* l = w + j * stride;
        const double xj = x[j];
        for (std::size_t r = j + 1; r < n; ++r) x[r] -= l[r] * xj;
    }
    for (std::size_t j = 0; j < n; ++j) x[j] *= inv_pivots_[j];
    for (std::size_t j = n; j-- > 0;) {
        const double* l = w + j * stride;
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
