#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace quorvane {

// The points of least and greatest projection on each of the 2 * n_rays
// directions of generate_random_sphere(n_rays, seed), each point once, in order
// of first discovery (ties keep the lowest point index).
std::vector<Eigen::Vector3d> extreme_points(const std::vector<Eigen::Vector3d>& locations, int n_rays,
                                            std::int64_t seed, int n_threads);

}  // namespace quorvane
