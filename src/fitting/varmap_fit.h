#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"

namespace quorvane {

// Fits n_structures structures of cov_type and a nugget to a variogram map given
// as parallel lists of lags, variogram values and weights, by bounded least
// squares (sills and nugget in [1e-4, 1], ranges in [min_ri, max_ri]). Each lag
// weighs weight * (1 / (|lag| / (R / 3) + 1e-4))^b, R the length of (max_r1,
// max_r2, max_r3), normalised over all lags; lags whose value exceeds threshold
// * total_sill are left out (their weight still counts). Lags shorter than
// 1e-10 add no residual either: the model's derivatives are undefined there.
// cauchy_loss >= 1e-10 bounds the influence of outlying lags; a
// regularization_const > 0 pulls ranges down and sills towards 1. Returns the
// structures, with sills summing to total_sill together with the nugget, which
// follows when positive. seed is not used. A lag of weight 0 takes no part,
// and its value may be NaN. std::invalid_argument for lists of different
// lengths, n_structures < 1, bounds that are not numbers or are crossed, a
// non-finite lag, a weight that is not finite or is negative, a non-finite
// value of positive weight, a non-finite b, cauchy_loss or
// regularization_const, a NaN threshold, nothing to fit, or an n_structures
// whose block (7 n + 1 values) or largest residual block's derivatives the
// solver cannot count in int; ResultTooLarge when the fit cannot fit in
// memory; std::runtime_error with the solver's message when the solver leaves
// no usable solution.
std::vector<Covariance> extract_covariance_from_varmap(
    const std::vector<Eigen::Vector3d>& lags, std::vector<double> variogram, std::vector<double> weight,
    int n_structures, Covariance::Type cov_type, double min_r1, double min_r2, double min_r3, double max_r1,
    double max_r2, double max_r3, double total_sill, int n_iterations, double b, double cauchy_loss,
    double regularization_const, double threshold, int seed, int n_threads, bool debug);

}  // namespace quorvane
