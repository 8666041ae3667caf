#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/estimator.h"
#include "core/search/neighbor_options.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// Inverse-distance weighting in covariance distance 1 - C(h): weights 1 / f(1 - C(h))
// with f the power power_a; a datum at the target (within 1e-30, or at a
// covariance distance of exactly 0) takes the share max_weight of the result.
// Weights follow the arithmetic where C(h) exceeds 1 (negative, or NaN). One
// estimate per target; NaN for a target without neighbours or not finite. Data
// as for compute_simple_kriging.
std::vector<double> idw_estimation(const std::vector<Eigen::Vector3d>& target_locs,
                                   const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                                   const std::vector<Covariance>& covs, double power_a, double max_weight,
                                   const Neighborhood& neighborhood, const NeighborOptions& neighbor_options,
                                   int n_threads);

// Inverse-distance weighting with weights 1 / d^power_a of the Euclidean distance.
Estimator create_idw_estimator(double power_a, double max_weight, const NeighborOptions& neighbor_options);

// The covariance form: calls run idw_estimation with the copied model and options.
Estimator create_idw_estimator(const std::vector<Covariance>& covs, double power_a, double max_weight,
                               const NeighborOptions& neighbor_options);

}  // namespace quorvane
