#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"
#include "fitting/kfold_fit.h"
#include "fitting/local_fits.h"

namespace quorvane {

// One least-squares ellipsoid fit (optimize_ellipsoid_using_kfold over
// sub-folds) per spatial fold of the data, folds of radius center_max_size *
// extent / n_centers. Each model is one structure of cov_type with sill 1 and
// each error its inverse-distance cross-validation error over all folds plus
// 1e-4, the errors normalised to sum 1. A fold whose fit the solver leaves
// unusable gets the error +inf, so that the ensembles leave it out; so does a
// fold whose locations coincide, with the identity ellipsoid, unfitted.
// std::invalid_argument before any work for data that check_fit_data refuses,
// a max_local_range that is not positive, or partition sizes that
// check_partition_sizes refuses: checked once here, for every fold's fit.
LocalCovariances optimize_local_ellipsoids_using_lbfgs(const std::vector<Eigen::Vector3d>& data_locs,
                                                       const std::vector<double>& data,
                                                       const Covariance::Type& cov_type, int n_centers,
                                                       int n_local_centers, double center_max_size, int center_size,
                                                       int local_center_size, double max_local_range,
                                                       const ellipsoid_lbfgs_parameters& params);

}  // namespace quorvane
