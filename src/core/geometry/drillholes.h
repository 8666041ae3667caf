#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/geometry/ellipsoid.h"

namespace quorvane {

// Straight drillholes with random collars in [0, l1) x [0, l2), random
// orientation, length and sample count; samples are spaced evenly from the
// collar and finally mapped by deformation.inv_matrix. Returns the sample
// locations and the drillhole index of each sample.
std::tuple<std::vector<Eigen::Vector3d>, std::vector<int>> create_random_drillholes(
    double l1, double l2, int n_drillholes, double min_azimuth, double max_azimuth, double min_dip,
    double max_dip, double min_length, double max_length, double min_dist_to_bottom,
    double max_dist_to_bottom, int min_n_samples_by_dh, int max_n_samples_by_dh, const Ellipsoid& deformation,
    int seed);

}  // namespace quorvane
