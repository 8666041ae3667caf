#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

#include "core/search/neighbor_options.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// The estimators address data_locs, data and dhids with the indices that the
// neighbourhood returns; these checks run before any work so that mismatched
// inputs fail with std::invalid_argument instead of reading out of bounds.
// check_estimation_inputs runs, in this order, check_data, check_neighborhood
// and check_neighbor_options.
// check_data also refuses a data location that is not finite (naming it): a
// NaN hides other data from a kd-tree, and gives NaN covariances besides; and
// an infinite datum, named as data_name[i]: it would either spread through
// every estimate it enters or be dropped as a non-finite result.
void check_data(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                const std::string& data_name = "data");
// A neighbourhood of one point per data location.
void check_neighborhood(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood);
void check_estimation_inputs(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             const Neighborhood& neighborhood, const NeighborOptions& neighbor_options);

}  // namespace quorvane
