#pragma once

#include <functional>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/folds.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

// The error of a candidate covariance model, lower is better; n_threads is the
// thread count the error may use.
using CovarianceErrorFunction = std::function<double(const std::vector<Covariance>& covariances, int n_threads)>;

// The mean absolute value of the finite inverse-distance cross-validation errors
// of every fold (kfold_cross_validation_using_idw on one thread, the same seed
// for every fold), times 1 + regularization_const * P, where P sums
// ln(1 + 1 / |row|^2) over the three rows of every structure's matrix: of two
// models with the same mean error, the one with shorter ranges scores lower.
// Without a single finite error (no fold, or folds where no estimate is formed)
// the model has not been measured and scores +inf, never the perfect 0. Folds
// are spread over check_n_threads(n_threads) threads; the result does not
// depend on the thread count. std::invalid_argument for a NaN max_distance, a
// non-finite power_a or regularization_const, a fold with a value count other
// than its location count, an infinite value or values whose squares overflow
// (check_standardizable).
double compute_covariance_error_idw(const std::vector<Covariance>& covariances, const std::vector<Fold>& folds,
                                    double max_distance, int max_size, double power_a, int min_partition_size,
                                    int max_partition_size, int n_partitions, double regularization_const,
                                    int n_threads, int seed);

// The error of the one-structure model (sill 1, ellipsoid, cov_kernel).
double compute_ellipsoid_error_idw(const Ellipsoid& ellipsoid, const Kernel& cov_kernel,
                                   const std::vector<Fold>& folds, double max_distance, int max_size,
                                   double power_a, int min_partition_size, int max_partition_size,
                                   int n_partitions, double regularization_const, int n_threads, int seed);

// compute_covariance_error_idw over copies of the folds and options, with
// max_size -1 (every other datum of the fold within max_distance) and the
// thread count of each call; what that error refuses in the folds and options
// is refused when the closure is made. Safe to call from several threads at once.
CovarianceErrorFunction create_covariance_idw_error(const std::vector<Fold>& folds, double max_distance,
                                                    double power_a, int min_partition_size,
                                                    int max_partition_size, int n_partitions,
                                                    double regularization_const, int seed);

// The unit-sill structure of a fitted ellipsoid and a kernel, labelled with the
// kernel's own type (spherical when the kernel is none of the library's), so
// that anything keyed by the label finds the kernel that computes the values.
Covariance unit_structure(const Ellipsoid& ellipsoid, const Kernel& cov_kernel);

// Orders errors with NaN as +inf: a model whose error could not be computed
// never beats one whose error could.
inline bool lower_error(double candidate, double best) {
    if (candidate != candidate) return false;
    return best != best || candidate < best;
}

}  // namespace quorvane
