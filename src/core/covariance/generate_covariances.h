#pragma once

#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

// n_covs random nested models around `ellipsoid`, each made of n_kernels
// structures of cov_kernel and a nugget, with sills normalised to a total of 1.
// Model 0 keeps the reference ellipsoid and has no nugget. Each structure is
// labelled with the kind of cov_kernel (one of the family's kernels, else
// std::invalid_argument). n_kernels < 1, a non-finite angle, range or sill
// bound, and min_sill = max_sill = 0 throw std::invalid_argument.
std::vector<std::vector<Covariance>> generate_covariances(const Ellipsoid& ellipsoid, int n_kernels, Kernel cov_kernel,
                                                          int n_covs, int seed, double delta_angle,
                                                          double min_str_range, double max_str_range,
                                                          double min_sill, double max_sill);

}  // namespace quorvane
