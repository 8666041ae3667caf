#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/ensemble/local_covariances.h"
#include "core/estimation/folds.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

// Options of an ellipsoid fit by inverse-distance cross validation; the
// initial values are the library's defaults (the Python constructor has others).
struct ellipsoid_optimization_parameters {
    double power_a = 3.0;
    int max_nei_size = 400;
    int min_partition_size = 15;
    int max_partitions_size = 25;
    int n_partitions = 4;
    int n_centers = 10;
    int n_rays = 600;
    int n_scales = 5;
    int n_iterations = 2000;
    int n_iterations_without_upgrade = 100;
    double tol = 0.002;
    double regularization_const = 0.001;
    int seed = 1231;
    int n_threads = 0;
    bool debug = false;
};

// The diagonal of the bounding box of the extreme points of data_locs along
// n_rays random directions: the extent of the data.
double data_extent(const std::vector<Eigen::Vector3d>& data_locs, int n_rays, std::int64_t seed, int n_threads);

// The spatial folds of a local fit: create_folds(data_locs, data, radius,
// center_size, n_centers, seed) with radius = center_max_size * (D / n_centers),
// D the data_extent from 300 directions seeded by the first draw of
// std::mt19937(seed), unchanged (0 to 2^32 - 1). With debug, D and the radius
// go to standard output and standard error. std::invalid_argument for data
// that check_fit_data refuses.
struct LocalFolds {
    double radius;
    std::vector<Fold> folds;
};
LocalFolds cut_local_folds(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                           int n_centers, double center_max_size, int center_size, int seed, int n_threads,
                           bool debug);

// "Processing center: " and the centre (Eigen's text, a coordinate per line),
// then "...", to standard output and then to standard error.
void write_processing_center(const Eigen::Vector3d& center);

// optimize_ellipsoid_using_idw with ranges min_range * d to max_range * d and
// neighbours within d, d = data_extent(data_locs, n_rays, seed, n_threads).
// std::invalid_argument for data that check_fit_data refuses (locations without
// extent among them) or ranges that are not finite, before the extent.
std::tuple<Ellipsoid, double> optimize_ellipsoid(const std::vector<Eigen::Vector3d>& data_locs,
                                                 const std::vector<double>& data, const Kernel& cov_kernel,
                                                 double min_range, double max_range,
                                                 const ellipsoid_optimization_parameters& parameters);

// One ellipsoid fit (optimize_ellipsoid) per spatial fold of the data: folds of
// radius center_max_size * D / n_centers (D the extent of the data from 300
// directions) with at most center_size members. Each model is the unit-sill
// structure of its kernel; each error is the fold's search error as it is. A
// fold whose locations coincide cannot be fitted: the identity ellipsoid and
// the error +inf, as a fold whose every model scores +inf.
LocalCovariances optimize_local_ellipsoids(const std::vector<Eigen::Vector3d>& data_locs,
                                           const std::vector<double>& data, const Kernel& cov_kernel,
                                           double min_range, double max_range, int n_centers,
                                           double center_max_size, int center_size,
                                           const ellipsoid_optimization_parameters& parameters);

// The mean of a fold's locations.
Eigen::Vector3d fold_center(const std::vector<Eigen::Vector3d>& locs);

}  // namespace quorvane
