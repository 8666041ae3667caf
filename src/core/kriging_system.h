#pragma once

#include <Eigen/Core>
#include <Eigen/Cholesky>
#include <algorithm>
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

// Fills system (of size n, or n + 1 for ordinary kriging) for the neighbours at
// points and a target: the covariance matrix (lower triangle, c0 on the
// diagonal), for ordinary kriging bordered by ones with a zero corner, and the
// right-hand side of covariances to the target (and 1). The n lags to the target
// and the n (n - 1) / 2 lags x_i - x_j (i > j, column by column) are evaluated
// in one batch through lags and values, which keep their storage between calls.
template <bool ordinary, class Cov>
void set_up_kriging_system(KrigingSystem& system, const PointArrays& points, const Eigen::Vector3d& target,
                           const Cov& cov, double c0, PointArrays& lags, std::vector<double>& values) {
    const std::size_t n = points.size();
    const std::size_t count = n + n * (n - 1) / 2;
    lags.resize(count);
    values.resize(count);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i, ++k) {
        lags.x[k] = points.x[i] - target.x();
        lags.y[k] = points.y[i] - target.y();
        lags.z[k] = points.z[i] - target.z();
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = j + 1; i < n; ++i, ++k) {
            lags.x[k] = points.x[i] - points.x[j];
            lags.y[k] = points.y[i] - points.y[j];
            lags.z[k] = points.z[i] - points.z[j];
        }
    }
    cov.covariances(lags.x.data(), lags.y.data(), lags.z.data(), static_cast<Eigen::Index>(count), values.data());

    Eigen::MatrixXd& a = system.matrix;
    const double* v = values.data();
    std::copy(v, v + n, system.rhs.data());
    v += n;
    for (std::size_t j = 0; j < n; ++j) {
        a(j, j) = c0;
        std::copy(v, v + (n - j - 1), &a(j, j) + 1);
        v += n - j - 1;
    }
    if (ordinary) {
        for (std::size_t i = 0; i < n; ++i) a(n, i) = 1.0;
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
