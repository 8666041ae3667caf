#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/ensemble/local_covariances.h"
#include "core/estimation/estimator.h"
#include "core/estimation/kriging_solver.h"
#include "core/geometry/ellipsoid.h"
#include "core/search/neighbor_options.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// Kriging with locally varying models. Per target, the data neighbours
// (the NeighborSelection of neighbor_options over data_nei, or over a
// Neighborhood of data_locs through search_ellipsoid when data_nei is null;
// Python names the options max_size, max_distance, max_neis_octant, dhids and
// max_neis_by_dhid) are kriged with each of the
// max_cov_neis local models nearest to it (all when max_cov_neis < 1; ordinary
// kriging, or simple kriging with mean sk_mean when use_sk), and the local
// estimates are blended with weights (1/E)^power_a, E = |x - centre| * error. A
// model on the target (E <= 1e-20) takes the share max_weight of the blend. A
// model whose error is NaN or infinite takes no part. With run_normalization the
// data are standardised first and the result mapped back. NaN where no estimate
// can be made (no data neighbour, no model, a non-finite target).
// std::invalid_argument for local models whose lists differ in length, that are
// empty or whose centres are not finite, for data, dhids or data_nei that do
// not match data_locs, for a power_a or max_weight that is not finite, or, with
// run_normalization, for data whose squares overflow (standardize).
std::vector<double> ensemble_estimation(const std::vector<Eigen::Vector3d>& target_locs,
                                        const std::vector<Eigen::Vector3d>& data_locs,
                                        const std::vector<double>& data, const LocalCovariances& local_covs,
                                        const Ellipsoid& search_ellipsoid, const NeighborOptions& neighbor_options,
                                        int max_cov_neis, double power_a, double max_weight, int n_threads,
                                        bool run_normalization, const Neighborhood* data_nei, bool use_sk,
                                        double sk_mean);

// ensemble_estimation; report, when not null, receives the counts of the
// run's kriging solves (a system per target and local model in its blend).
std::vector<double> ensemble_estimation_with_report(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid,
    const NeighborOptions& neighbor_options, int max_cov_neis, double power_a, double max_weight, int n_threads,
    bool run_normalization, const Neighborhood* data_nei, bool use_sk, double sk_mean, KrigingSolveReport* report);

// An Estimator running ensemble_estimation with copies of the models and options;
// the neighbourhood of each call is its data neighbourhood.
Estimator create_ensemble_estimator(const LocalCovariances& local_covs, const Ellipsoid& ellipsoid_search,
                                    const NeighborOptions& neighbor_options, int max_cov_neis, double power_a,
                                    double max_weight, bool run_normalization, bool use_sk, double sk_mean);

}  // namespace quorvane
