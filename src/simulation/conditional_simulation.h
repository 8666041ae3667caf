#pragma once

#include <vector>

#include "core/estimation/estimator.h"
#include "core/search/neighborhood.h"
#include "core/covariance/spatial_function.h"

namespace quorvane {

// Conditions an unconditional realisation on data: the realisation at the
// targets plus the estimator's interpolation of the residuals (data minus
// realisation at the data locations). The realisation is evaluated twice and
// not cached, so nugget components show other values at the targets than
// those they were conditioned on. A data location that is not finite or an
// infinite datum throws std::invalid_argument naming it; a target that is not
// finite gets NaN.
std::vector<double> simulate_conditionally(const SpatialFunction& simulator, const Estimator& estimator,
                             const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
                             const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             int n_threads);

}  // namespace quorvane
