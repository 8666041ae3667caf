#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"

namespace quorvane {

// k-fold cross validation of a covariance model. The values are turned into
// z-scores; each datum is then estimated n_partition_size times, each time from
// a random subset (of min_partition_size to max_partition_size members) of the
// other data within max_distance of it. Row i holds the errors (estimate minus
// z-score) of datum i, NaN where no estimate was formed. The candidates come from
// a radius search when max_size is 0, the max_size nearest data when
// 1 <= max_size < n, all data otherwise. Per-thread engines are seeded from
// std::mt19937(seed), so results depend on the resolved thread count.
// std::invalid_argument when data_values does not hold one value per location,
// a location is not finite, a value is infinite, values whose squares overflow
// (standardize: every error would be 0), or max_partition_size <
// min_partition_size; std::length_error for a negative n_partition_size.
std::vector<std::vector<double>> kfold_cross_validation_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, double power_a,
    int min_partition_size, int max_partition_size, int n_partition_size, int n_threads, int seed);

std::vector<std::vector<double>> kfold_cross_validation_using_sk(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, int min_partition_size,
    int max_partition_size, int n_partition_size, int n_threads, int seed);

std::vector<std::vector<double>> kfold_cross_validation_using_ok(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, int min_partition_size,
    int max_partition_size, int n_partition_size, int n_threads, int seed);

}  // namespace quorvane
