#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"
#include "fitting/covariance_error.h"

namespace quorvane {

// True when there are locations and every one equals the first: data without
// extent, where no range can be measured and no cross-validation estimate
// formed (every other datum lies at distance 0).
bool all_locations_coincide(const std::vector<Eigen::Vector3d>& locations);

// The data of a fit over folds of the data (the searches by inverse-distance
// cross validation, the local fits): every location and value finite (an
// infinite value would silently drop its fold from the error), values whose
// squares do not overflow (check_standardizable: the folds' z-scores would be
// 0, a perfect score) and locations that do not all coincide.
// std::invalid_argument naming data_locs or data.
void check_fit_data(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data);

// The range limits of a search, finite (std::invalid_argument naming the one
// that is not): a range that is not a number makes no ellipsoid.
void check_search_ranges(double min_range, double max_range);

// The candidate of lowest error, then refined by random shrinking and turning of
// its ellipsoids. covs[0] is the starting model, scored on the calling thread
// with check_n_threads(n_threads) threads; every other evaluation runs on a
// worker thread with thread count 1, so error_function is called concurrently.
// Candidates are split over the threads (static schedule); each thread keeps its
// own best model, stops evaluating past n_iterations candidates or
// n_iterations_without_upgrade without improvement while another thread is
// still active, and then refines its own best for n_iterations + T perturbations
// drawn from per-thread engines seeded from std::mt19937(1213541). Only a
// strictly lower error replaces a best model; a NaN error counts as +inf. With
// debug, improvements are written to standard output and standard error. An
// exception of error_function stops the search and reaches the caller.
// std::invalid_argument for an empty covs.
std::tuple<std::vector<Covariance>, double> optimize_covariance(const std::vector<std::vector<Covariance>>& covs,
                                                                const CovarianceErrorFunction& error_function,
                                                                int n_iterations, int n_iterations_without_upgrade,
                                                                int n_threads, bool debug);

// Random nested models around ellipsoid (generate_covariances with seed), scored
// by the inverse-distance cross validation over folds of the data; min_range,
// max_range, n_rays, n_scales and tol are not used. std::invalid_argument for
// data that check_fit_data refuses, or when n_covs gives no candidate.
std::tuple<std::vector<Covariance>, double> optimize_covariance_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, const Ellipsoid& ellipsoid,
    const Kernel& cov_kernel, int n_kernels, int n_covs, double delta_angle, double min_str_range,
    double max_str_range, double min_sill, double max_sill, double min_range, double max_range, double power_a,
    double max_distance, int max_nei_size, int min_partition_size, int max_partition_size, int n_partitions,
    double regularization_const, int n_centers, int n_rays, int n_scales, int n_iterations,
    int n_iterations_without_upgrade, double tol, int seed, int n_threads, bool debug);

// The ellipsoid of the best one-structure model (sill 1, cov_kernel) among the
// ellipsoids of generate_ellipsoids(min_range, max_range, n_rays, n_scales,
// seed, tol), scored by the inverse-distance cross validation, and its error.
// std::invalid_argument for data that check_fit_data refuses, ranges that
// are not finite, or when that set is empty.
std::tuple<Ellipsoid, double> optimize_ellipsoid_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, const Kernel& cov_kernel,
    double min_range, double max_range, double power_a, double max_distance, int max_nei_size,
    int min_partition_size, int max_partition_size, int n_partitions, double regularization_const, int n_centers,
    int n_rays, int n_scales, int n_iterations, int n_iterations_without_upgrade, double tol, int seed,
    int n_threads, bool debug);

}  // namespace quorvane
