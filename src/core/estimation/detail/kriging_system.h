#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/estimation/kriging_solver.h"

namespace quorvane::detail {

// One thread's kriging system, resized from target to target on storage that
// only grows: once it has met the largest size, setting up and solving a system
// allocates nothing. The matrix is given by its upper triangle, row by row.
//
// The system is solved by an LDL^T decomposition without pivoting, which is
// stable while the covariance block is positive definite: its pivots are then
// positive and, for ordinary kriging, the last one (the unbiasedness row,
// eliminated last) is -1' C^-1 1 <= -1 / C(0). A pivot that breaks these bounds
// (duplicate data without a nugget, a kernel that is not positive definite)
// hands the system to Eigen's LDLT with diagonal pivoting. Large systems are
// decomposed by blocks that fit the caches.
//
// A system decomposed once can be solved for any number of right-hand sides
// (decompose, then solve_forms), which is what kriging needs of a neighbour
// set shared by many targets.
class KrigingSystem {
public:
    KrigingSystem() = default;
    explicit KrigingSystem(KrigingSolverOptions options) : options_(options) {}

    // A system of n_data rows, plus the unbiasedness row when ordinary.
    void resize(std::size_t n_data, bool ordinary);

    std::size_t size() const { return size_; }
    // Row i of the matrix, of which entries (i, i) to (i, size - 1) are read.
    double* row(std::size_t i) { return matrix_.data() + i * size_; }
    const double* row(std::size_t i) const { return matrix_.data() + i * size_; }
    Eigen::Map<Eigen::VectorXd> rhs() { return {rhs_.data(), static_cast<Eigen::Index>(size_)}; }
    Eigen::Map<const Eigen::VectorXd> rhs() const { return {rhs_.data(), static_cast<Eigen::Index>(size_)}; }
    Eigen::Map<const Eigen::VectorXd> solution() const {
        return {solution_.data(), static_cast<Eigen::Index>(size_)};
    }

    // solution = matrix^-1 rhs. Through the pivoted fallback a singular system
    // keeps the components that Eigen's LDLT leaves.
    KrigingSolveReport solve();

    // Decomposes the matrix as solve() would and keeps the decomposition for
    // solve_forms() with the vector z (size() entries), until the next resize.
    KrigingSolveReport decompose(const double* z);
    // With the kept decomposition, for the count right-hand sides b_c at
    // b + c * ld (size() entries each, overwritten as scratch) and their
    // solutions x_c = matrix^-1 b_c: zx[c] = z' x_c and bx[c] = b_c' x_c. Equal to
    // those products of solve()'s solutions up to rounding; each b_c gives the
    // same bits whichever other right-hand sides come with it. x is scratch
    // space of size() entries. Reads the system only: threads may solve with
    // one system at once, each with its own b and x.
    void solve_forms(double* b, std::size_t ld, std::size_t count, double* zx, double* bx, double* x) const;

private:
    struct Pivoted {
        explicit Pivoted(Eigen::Index size) : matrix(size, size), ldlt(size) {}
        Eigen::MatrixXd matrix;
        Eigen::LDLT<Eigen::MatrixXd> ldlt;
    };

    // Systems of this order and more are decomposed by blocks, for the caches.
    static constexpr std::size_t blocked_order = 256;
    // Rows of the decomposition start on 16-byte boundaries, and span whole
    // tiles of 8 entries when decomposed by blocks.
    std::size_t factor_stride() const {
        return size_ >= blocked_order ? (size_ + 7) & ~std::size_t{7} : (size_ + 1) & ~std::size_t{1};
    }
    // 1 / d_j, or 0 when the pivot d_j breaks its bound.
    double inverse_pivot(std::size_t j, double d) const;
    // The upper triangle of the matrix into the rows of factor_, each row's
    // padding and its zeros_left entries left of the diagonal (which the
    // decompositions update, unread) set to zero.
    void load_factor(std::size_t zeros_left);
    // The unpivoted decomposition into factor_; false when a pivot breaks its bound.
    bool decompose_unpivoted();
    bool decompose_small();
    bool decompose_blocked();
    void substitute();
    // Eigen's pivoted LDLT of the matrix, kept in pivoted_.
    Eigen::LDLT<Eigen::MatrixXd>& decompose_pivoted();
    void solve_pivoted();

    KrigingSolverOptions options_;
    std::size_t size_ = 0;
    std::size_t n_data_ = 0;
    std::vector<double> matrix_;
    // The decomposition: row j holds column j of L below its unit diagonal.
    // std::vector's storage is aligned for doubles in pairs.
    std::vector<double> factor_;
    std::vector<double> inv_pivots_;
    std::vector<double> rhs_;
    std::vector<double> solution_;
    // One pivoted solver per size met by the fallback.
    std::vector<std::unique_ptr<Pivoted>> pivoted_;
    // What decompose() keeps for solve_forms(): whether it pivoted, and z
    // (pivoted) or D^-1 L^-1 z (unpivoted).
    bool kept_pivoted_ = false;
    std::vector<double> kept_z_;
};

// Neighbour coordinates, and the lags of a kriging system, as three arrays each:
// the covariance evaluator reads lags that way.
struct PointArrays {
    std::vector<double> x, y, z;

    std::size_t size() const { return x.size(); }
    void resize(std::size_t n) {
        x.resize(n);
        y.resize(n);
        z.resize(n);
    }
    void set(std::size_t i, const Eigen::Vector3d& p) {
        x[i] = p.x();
        y[i] = p.y();
        z[i] = p.z();
    }
    // Sized as points, entry i becomes the lag points_i - origin.
    void set_lags(const PointArrays& points, const Eigen::Vector3d& origin) {
        const std::size_t n = points.size();
        resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = points.x[i] - origin.x();
            y[i] = points.y[i] - origin.y();
            z[i] = points.z[i] - origin.z();
        }
    }
};

// Sizes system (n, or n + 1 for ordinary kriging) and fills its matrix for the
// neighbours at points: the covariances C(x_j - x_i) (upper triangle, c0 on the
// diagonal), for ordinary kriging bordered by ones with a zero corner. The
// pairs are computed from the lags x_i - origin, left in lags. lags and images
// keep their storage between calls.
template <bool ordinary, class Cov>
void set_up_kriging_matrix(KrigingSystem& system, const PointArrays& points, const Eigen::Vector3d& origin,
                           const Cov& cov, double c0, PointArrays& lags, std::vector<double>& images) {
    const std::size_t n = points.size();
    lags.set_lags(points, origin);
    system.resize(n, ordinary);
    cov.system_covariances(lags.x.data(), lags.y.data(), lags.z.data(), static_cast<Eigen::Index>(n), nullptr,
                           system.row(0), system.size(), images);
    for (std::size_t i = 0; i < n; ++i) {
        double* r = system.row(i);
        r[i] = c0;
        if (ordinary) r[n] = 1.0;
    }
    if (ordinary) system.row(n)[n] = 0.0;
}

// The kriging system of a target: set_up_kriging_matrix with the target as
// origin, and the right-hand side of covariances to the target (and 1).
template <bool ordinary, class Cov>
void set_up_kriging_system(KrigingSystem& system, const PointArrays& points, const Eigen::Vector3d& target,
                           const Cov& cov, double c0, PointArrays& lags, std::vector<double>& images) {
    set_up_kriging_matrix<ordinary>(system, points, target, cov, c0, lags, images);
    const auto n = static_cast<Eigen::Index>(points.size());
    cov.covariances(lags.x.data(), lags.y.data(), lags.z.data(), n, system.rhs().data());
    if (ordinary) system.rhs()(n) = 1.0;
}

}  // namespace quorvane::detail
