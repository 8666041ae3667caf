#include "core/estimation/detail/kriging_system.h"

#include <algorithm>
#include <cmath>

#include "core/estimation/detail/dense_kernels.h"

namespace quorvane::detail {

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
    report.decomposed = 1;
    if (!options_.always_pivot && decompose_unpivoted()) {
        substitute();
    } else {
        solve_pivoted();
        report.decomposition = KrigingDecomposition::pivoted_ldlt;
        report.pivoted = 1;
    }
    return report;
}

KrigingSolveReport KrigingSystem::decompose(const double* z) {
    KrigingSolveReport report;
    const std::size_t n = size_;
    kept_z_.resize(n);
    if (n == 0) return report;
    report.decomposed = 1;
    kept_pivoted_ = options_.always_pivot || !decompose_unpivoted();
    std::copy(z, z + n, kept_z_.data());
    if (kept_pivoted_) {
        decompose_pivoted();
        report.decomposition = KrigingDecomposition::pivoted_ldlt;
        report.pivoted = 1;
        return report;
    }
    // z' A^-1 b = (D^-1 L^-1 z)' (L^-1 b): L^-1 b is all that is left to solve
    // per right-hand side.
    forward_substitute(factor_.data(), factor_stride(), n, kept_z_.data(), n, 1);
    for (std::size_t j = 0; j < n; ++j) kept_z_[j] *= inv_pivots_[j];
    return report;
}

void KrigingSystem::solve_forms(double* b, std::size_t ld, std::size_t count, double* zx, double* bx,
                                double* x) const {
    const std::size_t n = size_;
    const auto size = static_cast<Eigen::Index>(n);
    if (n == 0) {
        std::fill(zx, zx + count, 0.0);
        std::fill(bx, bx + count, 0.0);
        return;
    }
    if (kept_pivoted_) {
        const Eigen::LDLT<Eigen::MatrixXd>& ldlt = pivoted_[n]->ldlt;
        Eigen::Map<Eigen::VectorXd> solution(x, size);
        const Eigen::Map<const Eigen::VectorXd> z(kept_z_.data(), size);
        for (std::size_t c = 0; c < count; ++c) {
            const Eigen::Map<const Eigen::VectorXd> bc(b + c * ld, size);
            solution = ldlt.solve(bc);
            zx[c] = z.dot(solution);
            bx[c] = bc.dot(solution);
        }
        return;
    }
    // b' A^-1 b = y' D^-1 y with y = L^-1 b.
    forward_substitute(factor_.data(), factor_stride(), n, b, ld, count);
    for (std::size_t c = 0; c < count; ++c) {
        const double* y = b + c * ld;
        double s = 0.0, q = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            s += kept_z_[j] * y[j];
            q += y[j] * y[j] * inv_pivots_[j];
        }
        zx[c] = s;
        bx[c] = q;
    }
}

double KrigingSystem::inverse_pivot(std::size_t j, double d) const {
    if (j < n_data_) {
        if (!(d > min_relative_pivot * row(j)[j])) return 0.0;
    } else if (!(d * row(0)[0] <= -0.5) || !std::isfinite(d)) {
        // The unbiasedness row: -1' C^-1 1 <= -1 / C(0) when |C(h)| <= C(0).
        return 0.0;
    }
    return 1.0 / d;
}

void KrigingSystem::load_factor(std::size_t zeros_left) {
    const std::size_t n = size_;
    const std::size_t stride = factor_stride();
    for (std::size_t i = 0; i < n; ++i) {
        double* r = factor_.data() + i * stride;
        std::fill(r + (i < zeros_left ? 0 : i - zeros_left), r + i, 0.0);
        std::copy(row(i) + i, row(i) + n, r + i);
        std::fill(r + n, r + stride, 0.0);
    }
}

bool KrigingSystem::decompose_unpivoted() {
    return size_ >= blocked_order ? decompose_blocked() : decompose_small();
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
bool KrigingSystem::decompose_small() {
    typedef double Pair __attribute__((vector_size(16), __may_alias__));
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(Pair), "rows of pairs must be aligned");
    const std::size_t n = size_;
    const std::size_t stride = factor_stride();
    double* w = factor_.data();
    load_factor(4);
    auto pivot = [&](std::size_t j) { return inverse_pivot(j, w[j * stride + j]); };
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
    forward_substitute(w, stride, n, x, n, 1);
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

// Right-looking by panels of rows: the rows of a panel take the steps of the
// panel's earlier rows (the outer-product form on those few rows), then the
// trailing rows take all the panel's steps at once, A22 -= U' D^-1 U with U the
// panel's rows, by tiles of 4 rows and 8 columns over blocks of columns that
// keep the panel's part in cache. Last, the panel's rows are scaled into
// columns of L. Tiles that straddle the diagonal also update a few entries
// below it, which start at zero and are never read.
bool KrigingSystem::decompose_blocked() {
    constexpr std::size_t panel = 32, column_block = 512, tile_columns = 8;
    const std::size_t n = size_;
    const std::size_t stride = factor_stride();
    double* w = factor_.data();
    load_factor(16);
    double packed[4 * panel];
    for (std::size_t k0 = 0; k0 < n; k0 += panel) {
        const std::size_t k1 = std::min(n, k0 + panel);
        for (std::size_t j = k0; j < k1; ++j) {
            const double* u = w + j * stride;
            const double inv = inverse_pivot(j, u[j]);
            if (inv == 0.0) return false;
            inv_pivots_[j] = inv;
            for (std::size_t r = j + 1; r < k1; ++r) {
                const double f = u[r] * inv;
                double* t = w + r * stride;
                for (std::size_t c = r; c < n; ++c) t[c] -= f * u[c];
            }
        }
        const std::size_t depth = k1 - k0;
        for (std::size_t c0 = k1 & ~(tile_columns - 1); c0 < n; c0 += column_block) {
            const std::size_t c1 = std::min(stride, c0 + column_block);
            for (std::size_t r = k1; r < n && r < c1; r += 4) {
                const std::size_t rows = std::min<std::size_t>(4, n - r);
                for (std::size_t s = 0; s < rows; ++s)
                    for (std::size_t j = k0; j < k1; ++j) packed[s * depth + (j - k0)] = w[j * stride + r + s] * inv_pivots_[j];
                for (std::size_t c = std::max(c0, r & ~(tile_columns - 1)); c < c1; c += tile_columns)
                    subtract_tile_products(w + k0 * stride + c, stride, packed, depth, w + r * stride + c, stride,
                                           depth, rows);
            }
        }
        for (std::size_t j = k0; j < k1; ++j) {
            double* u = w + j * stride;
            for (std::size_t c = j + 1; c < n; ++c) u[c] *= inv_pivots_[j];
        }
    }
    return true;
}

Eigen::LDLT<Eigen::MatrixXd>& KrigingSystem::decompose_pivoted() {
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
    return p.ldlt;
}

void KrigingSystem::solve_pivoted() {
    Eigen::Map<Eigen::VectorXd>(solution_.data(), static_cast<Eigen::Index>(size_)) = decompose_pivoted().solve(rhs());
}

}  // namespace quorvane::detail
