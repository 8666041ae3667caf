/*
 * Evaluates a spatial function at each location by handing it to parallel_map on n_threads
 * threads.
 */
#include "core/covariance/spatial_function.h"

#include "core/parallel/parallel_loop.h"

namespace quorvane {

std::vector<double> evaluate(const SpatialFunction& function, const std::vector<Eigen::Vector3d>& locs,
                             int n_threads) {
    return parallel_map(locs, n_threads, function);
}

}  // namespace quorvane
