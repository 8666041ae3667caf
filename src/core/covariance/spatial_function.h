#pragma once

#include <Eigen/Core>
#include <functional>
#include <vector>

namespace quorvane {

// A real function of a location: covariance and variogram computers, simulators.
using SpatialFunction = std::function<double(const Eigen::Vector3d&)>;

// function(locs[i]) for every location, in parallel.
std::vector<double> evaluate(const SpatialFunction& function, const std::vector<Eigen::Vector3d>& locs,
                             int n_threads);

}  // namespace quorvane
