#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace quorvane {

// The decompositions that solve a kriging system.
enum class KrigingDecomposition {
    // LDL^T without pivoting, our own: every system whose pivots keep their bounds.
    unpivoted_ldlt,
    // Eigen's LDLT with diagonal pivoting: the fallback for the others.
    pivoted_ldlt,
};

struct KrigingSolverOptions {
    // Every system through the pivoted decomposition (to compare the two).
    bool always_pivot = false;
};

// What one solve did; a record, so that what it reports can grow without
// changing its callers.
struct KrigingSolveReport {
    KrigingDecomposition decomposition = KrigingDecomposition::unpivoted_ldlt;
};

// One thread's kriging system, resized from target to target on storage that
// only grows: once it has met the largest size, setting up and solving a system
// allocates nothing. The matrix is given by its upper triangle, row by row.
//
// The system is solved by an LDL^T decomposition without pivoting, which is
// stable while the covariance block is positive definite: its pivots are then
// positive and, for ordinary kriging, the last one (the unbiasedness row,
// eliminated last) is -1' C^-1 1 <= -1 / C(0). A pivot that breaks these bounds
// (duplicate data without a nugget, a kernel that is not positive definite)
// hands the system to Eigen's LDLT with diagonal pivoting.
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

private:
    struct Pivoted {
        explicit Pivoted(Eigen::Index size) : matrix(size, size), ldlt(size) {}
        Eigen::MatrixXd matrix;
        Eigen::LDLT<Eigen::MatrixXd> ldlt;
    };

    // Rows of the decomposition start on 16-byte boundaries.
    std::size_t factor_stride() const { return (size_ + 1) & ~std::size_t{1}; }
    bool decompose();
    void substitute();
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
};

// Sizes system (n, or n + 1 for ordinary kriging) and fills it for the
// neighbours at points and a target: the covariance matrix (upper triangle, c0
// on the diagonal), for ordinary kriging bordered by ones with a zero corner,
// and the right-hand side of covariances to the target (and 1). lags, values and
// images keep their storage between calls.
template <bool ordinary, class Cov>
void set_up_kriging_system(KrigingSystem& system, const PointArrays& points, const Eigen::Vector3d& target,
                           const Cov& cov, double c0, PointArrays& lags, std::vector<double>& values,
                           std::vector<double>& images) {
    const std::size_t n = points.size();
    lags.resize(n);
    values.resize(n * (n - 1) / 2);
    for (std::size_t i = 0; i < n; ++i) {
        lags.x[i] = points.x[i] - target.x();
        lags.y[i] = points.y[i] - target.y();
        lags.z[i] = points.z[i] - target.z();
    }
    system.resize(n, ordinary);
    cov.system_covariances(lags.x.data(), lags.y.data(), lags.z.data(), static_cast<Eigen::Index>(n),
                           system.rhs().data(), values.data(), images);

    const double* v = values.data();
    for (std::size_t i = 0; i < n; ++i) {
        double* r = system.row(i);
        r[i] = c0;
        std::copy(v, v + (n - i - 1), r + i + 1);
        v += n - i - 1;
        if (ordinary) r[n] = 1.0;
    }
    if (ordinary) {
        system.row(n)[n] = 0.0;
        system.rhs()(static_cast<Eigen::Index>(n)) = 1.0;
    }
}

}  // namespace quorvane
