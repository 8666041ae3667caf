#include "transforms/rotations.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/geometry/element_count.h"

namespace quorvane {

namespace {

void check_decomposable(const Eigen::MatrixXd& A) {
    if (A.rows() == 0 || A.cols() == 0) throw std::invalid_argument("A must have at least one row and one column");
    // The decomposition of a matrix with NaN or infinite entries is not meaningful.
    if (!A.allFinite()) throw std::invalid_argument("A must not contain NaN or infinite values");
}

}  // namespace

std::tuple<Eigen::VectorXd, Eigen::MatrixXd, Eigen::MatrixXd, Eigen::VectorXd> compute_svd_decomposition(
    const Eigen::MatrixXd& A, bool is_surface) {
    check_decomposable(A);
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const double m = static_cast<double>(A.rows()), n = static_cast<double>(A.cols());
    const double f = is_surface ? n / std::sqrt(m * n) : n / std::sqrt(m);
    Eigen::VectorXd s = svd.singularValues();
    Eigen::VectorXd scaled = s * f;
    return {std::move(s), svd.matrixU(), svd.matrixV(), std::move(scaled)};
}

std::tuple<Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd> compute_optimum_rotation(
    const Eigen::MatrixXd& A, bool is_surface) {
    check_decomposable(A);
    if (A.rows() < A.cols())
        throw std::invalid_argument("A must have at least as many rows as columns for the optimum rotation");
    const auto [s, U, V, t] = compute_svd_decomposition(A, is_surface);
    const Eigen::Index n = A.cols();
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, n), S_inv = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index i = 0; i < t.size(); ++i) {
        // A direction without spread keeps unit scale instead of a division by zero.
        const bool flat = t[i] < 1e-30;
        S(i, i) = flat ? 1.0 : t[i];
        S_inv(i, i) = flat ? 1.0 : 1.0 / t[i];
    }
    return {V * S_inv, S * V.transpose(), S_inv * V.transpose(), V * S};
}

void check_entry_range(double min_v, double max_v) {
    if (!std::isfinite(min_v) || !std::isfinite(max_v))
        throw std::invalid_argument("min_v and max_v must be finite");
    // Each draw is min_v + (max_v - min_v) u: an overflowing width makes the matrix NaN.
    if (!std::isfinite(max_v - min_v))
        throw std::invalid_argument("max_v - min_v must be finite (min_v and max_v are too far apart)");
}

Eigen::MatrixXd create_random_orthogonal_matrix(int N, std::mt19937& engine, double min_v, double max_v) {
    if (N < 1) throw std::invalid_argument("N must be at least 1");
    check_entry_range(min_v, max_v);
    // K, I and the temporaries of (I - K)(I + K)^-1 (the sum, its LU factors,
    // the inverse, the difference, the product) hold up to eight N x N
    // matrices at once.
    check_result_size(static_cast<std::uint64_t>(N) * static_cast<std::uint64_t>(N), 8 * sizeof(double),
                      "the N x N matrices of a random rotation");
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(N, N);
    std::uniform_real_distribution<double> draw(min_v, max_v);
    for (int i = 0; i + 1 < N; ++i) {
        for (int j = i + 1; j < N; ++j) {
            const double v = draw(engine);
            K(i, j) = v;
            K(j, i) = -v;
        }
    }
    const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(N, N);
    // I + K is invertible for every real skew-symmetric K (its eigenvalues are 1 + i y).
    return (I - K) * (I + K).inverse();
}

Eigen::MatrixXd create_random_rotation(int N, std::mt19937& engine, double min_v, double max_v) {
    const Eigen::MatrixXd Q = create_random_orthogonal_matrix(N, engine, min_v, max_v);
    return Q * Q;
}

}  // namespace quorvane
