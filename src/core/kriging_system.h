#pragma once

#include <Eigen/Core>
#include <Eigen/Cholesky>
#include <cstddef>
#include <memory>
#include <vector>

namespace quorvane {

// Storage for one kriging system of a fixed size: the matrix (only its lower
// triangle is read), the right-hand side, the solution and the decomposition.
struct KrigingSystem {
    explicit KrigingSystem(Eigen::Index size)
        : matrix(size, size), rhs(size), solution(size), ldlt(size) {}

    // solution = matrix^-1 rhs by Eigen's LDLT of the lower triangle; the
    // decomposition's status is not inspected (a singular system keeps the
    // components that LDLT leaves).
    void solve() {
        ldlt.compute(matrix);
        solution = ldlt.solve(rhs);
    }

    Eigen::MatrixXd matrix;
    Eigen::VectorXd rhs;
    Eigen::VectorXd solution;
    Eigen::LDLT<Eigen::MatrixXd> ldlt;
};

// Fills system (of size n, or n + 1 for ordinary kriging) for the neighbours at
// locs and a target: the covariance matrix (lower triangle, c0 on the diagonal),
// for ordinary kriging bordered by ones with a zero corner, and the right-hand
// side of covariances to the target (and 1).
template <bool ordinary, class Cov>
void set_up_kriging_system(KrigingSystem& system, const std::vector<Eigen::Vector3d>& locs,
                           const Eigen::Vector3d& target, const Cov& cov, double c0) {
    const Eigen::Index n = static_cast<Eigen::Index>(locs.size());
    Eigen::MatrixXd& a = system.matrix;
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d& xi = locs[i];
        for (Eigen::Index j = 0; j < i; ++j) a(i, j) = cov(xi - locs[j]);
        a(i, i) = c0;
        system.rhs(i) = cov(xi - target);
    }
    if (ordinary) {
        for (Eigen::Index i = 0; i < n; ++i) a(n, i) = 1.0;
        a(n, n) = 0.0;
        system.rhs(n) = 1.0;
    }
}

// One thread's systems, one per size met so far: a size seen before reuses its
// storage, so a run of targets allocates only while new sizes appear.
class KrigingSystems {
public:
    KrigingSystem& of_size(std::size_t size) {
        if (size >= systems_.size()) systems_.resize(size + 1);
        if (!systems_[size]) systems_[size] = std::make_unique<KrigingSystem>(static_cast<Eigen::Index>(size));
        return *systems_[size];
    }

private:
    std::vector<std::unique_ptr<KrigingSystem>> systems_;
};

}  // namespace quorvane
