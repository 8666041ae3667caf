#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/detail/kriging_system.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// compute_simple_kriging (ordinary false; mean used) and
// compute_ordinary_kriging with the solver's options; report, when not null,
// receives the counts of the whole run.
std::tuple<std::vector<double>, std::vector<double>> compute_kriging(
    bool ordinary, const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid, const KrigingSolverOptions& options,
    KrigingSolveReport* report);

}  // namespace quorvane
