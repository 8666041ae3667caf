#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/search/neighborhood.h"

namespace quorvane {

// The estimators address data_locs, data and dhids with the indices that the
// neighbourhood returns; these checks run before any work so that mismatched
// inputs fail with std::invalid_argument instead of reading out of bounds.
void check_data_values(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data);
void check_dhids(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<int>& dhids);
void check_estimation_inputs(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             const Neighborhood& neighborhood, const std::vector<int>& dhids);

}  // namespace quorvane
