#pragma once

#include <Eigen/Core>
#include <random>
#include <tuple>

namespace quorvane {

// Thin singular value decomposition A = U diag(s) V^T of an m x n matrix (k =
// min(m, n) singular values, decreasing), returned as (s, U, V, s * f) with
// f = n / sqrt(m), or n / sqrt(m n) when is_surface. A must be non-empty and finite.
std::tuple<Eigen::VectorXd, Eigen::MatrixXd, Eigen::MatrixXd, Eigen::VectorXd> compute_svd_decomposition(
    const Eigen::MatrixXd& A, bool is_surface);

// With V and the scaled singular values t of compute_svd_decomposition and S,
// S^-1 the n x n diagonals of t and 1 / t (1 in both where t < 1e-30):
// (V S^-1, S V^T, S^-1 V^T, V S). The first two turn row samples onto the
// principal axes, scaled, and back; the last two are their transposes. Needs
// at least as many rows as columns.
std::tuple<Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd> compute_optimum_rotation(
    const Eigen::MatrixXd& A, bool is_surface);

// Throws std::invalid_argument unless min_v, max_v and max_v - min_v are
// finite: the range of the entries drawn for a random rotation.
void check_entry_range(double min_v, double max_v);

// The Cayley transform (I - K)(I + K)^-1 of a skew-symmetric K whose strict
// upper triangle is drawn row by row, uniformly in [min_v, max_v): an N x N
// orthogonal matrix of determinant +1. N >= 1; N = 1 draws nothing.
// ResultTooLarge, before any draw, when memory cannot hold its working matrices.
Eigen::MatrixXd create_random_orthogonal_matrix(int N, std::mt19937& engine, double min_v, double max_v);

// The square of create_random_orthogonal_matrix with the same draws.
Eigen::MatrixXd create_random_rotation(int N, std::mt19937& engine, double min_v, double max_v);

}  // namespace quorvane
