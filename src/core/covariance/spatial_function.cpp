#include "core/covariance/spatial_function.h"

#include <limits>

#include "core/parallel/threads.h"

namespace quorvane {

std::vector<double> simulate(const SpatialFunction& function, const std::vector<Eigen::Vector3d>& locs,
                             int n_threads) {
    std::vector<double> values(locs.size(), std::numeric_limits<double>::quiet_NaN());
    parallel_for(static_cast<std::int64_t>(locs.size()), n_threads,
                 [&](std::int64_t i) { values[i] = function(locs[i]); });
    return values;
}

}  // namespace quorvane
