#pragma once

#include <Eigen/Core>
#include <functional>
#include <vector>

#include "core/search/neighborhood.h"

namespace quorvane {

// An estimation method with its model and options bound: given targets, the data
// (with a neighbourhood built over exactly data_locs) and a thread count, one
// value per target, in target order.
using Estimator = std::function<std::vector<double>(
    const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
    const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads)>;

}  // namespace quorvane
