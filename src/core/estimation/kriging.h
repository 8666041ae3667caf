#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/estimator.h"
#include "core/estimation/kriging_solver.h"
#include "core/search/neighbor_options.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// Simple kriging with a known mean: (estimates, variances), one each per target,
// each target kriged from the data that neighbor_options select (NeighborSelection).
// A target without neighbours (or not finite) gets NaN, one with a single
// neighbour that datum; both keep the variance 0. Variances below 1e-10 (-inf included) become
// 1e-10; a NaN variance stays NaN.
// data holds one value per data location, every data location is finite, no
// datum is infinite, neighborhood is built over data_locs and neighbor_options
// pass check_neighbor_options; otherwise std::invalid_argument before any work.
std::tuple<std::vector<double>, std::vector<double>> compute_simple_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, const NeighborOptions& neighbor_options, int n_threads);

// Ordinary kriging (weights summing to one): as compute_simple_kriging without a mean.
std::tuple<std::vector<double>, std::vector<double>> compute_ordinary_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, const Neighborhood& neighborhood,
    const NeighborOptions& neighbor_options, int n_threads);

// compute_simple_kriging (ordinary false; mean used) and
// compute_ordinary_kriging with the solver's options; report, when not null,
// receives the counts of the whole run.
std::tuple<std::vector<double>, std::vector<double>> compute_kriging(
    bool ordinary, const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, const NeighborOptions& neighbor_options, int n_threads,
    const KrigingSolverOptions& solver_options, KrigingSolveReport* report);

// Estimators owning copies of the model and options; a call returns the estimates.
Estimator create_sk_estimator(const std::vector<Covariance>& covs, double mean,
                              const NeighborOptions& neighbor_options);
Estimator create_ok_estimator(const std::vector<Covariance>& covs, const NeighborOptions& neighbor_options);

}  // namespace quorvane
