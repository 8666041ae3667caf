#pragma once

#include <vector>

#include "core/covariance/covariance.h"
#include "core/covariance/spatial_function.h"

namespace quorvane {

// The variogram of a covariance model, scaled to the data's variance:
// h -> (1 - C(h) / C(0)) * data_var for the covariance model C of covs.
// Throws std::invalid_argument when C(0) is 0 or not finite.
SpatialFunction create_variogram_computer(const std::vector<Covariance>& covs, double data_var);

}  // namespace quorvane
