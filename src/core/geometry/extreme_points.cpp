/*
 * Picks the input locations that are extreme along many directions. For each of 2 * n_rays sphere
 * directions it finds the location with the smallest and the largest projection, in parallel over
 * directions. It then gathers the distinct winners in direction order. Each parallel task writes
 * only its own slots of lowest and highest.
 */
#include "core/geometry/extreme_points.h"

#include <unordered_set>

#include "core/geometry/directions.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

std::vector<Eigen::Vector3d> extreme_points(const std::vector<Eigen::Vector3d>& locations, int n_rays,
                                            std::int64_t seed, int n_threads) {
    const std::vector<Eigen::Vector3d> rays = generate_random_sphere(n_rays, seed);
    const std::int64_t n_dirs = static_cast<std::int64_t>(rays.size());
    // -1 marks a direction for which no location was found, as with empty input; such slots are
    // skipped below.
    std::vector<long> lowest(rays.size(), -1), highest(rays.size(), -1);
    parallel_for(n_dirs, n_threads, [&](std::int64_t k) {
        const Eigen::Vector3d& d = rays[k];
        double lo = 1e30, hi = -1e30;
        for (std::size_t i = 0; i < locations.size(); ++i) {
            const double x = locations[i].dot(d);
            // Strict comparisons keep the first index when two locations tie.
            if (x < lo) {
                lo = x;
                lowest[k] = static_cast<long>(i);
            }
            if (x > hi) {
                hi = x;
                highest[k] = static_cast<long>(i);
            }
        }
    });
    std::vector<Eigen::Vector3d> result;
    std::unordered_set<long> emitted;
    // The output order follows the direction order, with lowest before highest. emitted keeps each
    // location to one entry, at the first direction where it wins.
    for (std::size_t k = 0; k < rays.size(); ++k) {
        for (long index : {lowest[k], highest[k]}) {
            if (index >= 0 && emitted.insert(index).second) result.push_back(locations[index]);
        }
    }
    return result;
}

}  // namespace quorvane
