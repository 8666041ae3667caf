/*
 * Generates straight drillholes with random collars, orientations, lengths and sample counts,
 * drawing every value from one seeded engine in a fixed order per hole. After a single memory
 * check on the smallest possible result, the samples of each hole are spaced evenly along
 * Direction(azimuth, dip) from the collar. Each sample is then mapped through
 * deformation.inv_matrix and tagged with its hole's index.
 */
#include "core/geometry/drillholes.h"

#include <algorithm>
#include <cstdint>

#include "core/geometry/element_count.h"
#include "core/random/random.h"

namespace quorvane {

std::tuple<std::vector<Eigen::Vector3d>, std::vector<int>> create_random_drillholes(
    double l1, double l2, int n_drillholes, double min_azimuth, double max_azimuth, double min_dip,
    double max_dip, double min_length, double max_length, double min_dist_to_bottom,
    double max_dist_to_bottom, int min_n_samples_by_dh, int max_n_samples_by_dh, const Ellipsoid& deformation,
    int seed) {
    // Every hole holds at least the smaller of the two sample counts.
    const int fewest = std::min(min_n_samples_by_dh, max_n_samples_by_dh);
    // Only the guaranteed minimum can be checked before drawing, because each hole's actual count
    // is known only after its draws.
    if (n_drillholes > 0 && fewest > 0)
        check_result_size(static_cast<std::uint64_t>(n_drillholes) * static_cast<std::uint64_t>(fewest),
                          sizeof(Eigen::Vector3d) + sizeof(int), "create_random_drillholes");
    std::mt19937 engine = make_engine(seed);
    std::vector<Eigen::Vector3d> locations;
    std::vector<int> ids;
    for (int h = 0; h < n_drillholes; ++h) {
        // The draw order is part of the result: keep it.
        const double x = uniform01(engine) * l1;
        const double y = uniform01(engine) * l2;
        // z lies in [min_dist_to_bottom, min_dist_to_bottom + max_dist_to_bottom).
        const double z = uniform01(engine) * max_dist_to_bottom + min_dist_to_bottom;
        const double azimuth = uniform01(engine) * (max_azimuth - min_azimuth) + min_azimuth;
        const double dip = uniform01(engine) * (max_dip - min_dip) + min_dip;
        const double length = uniform01(engine) * (max_length - min_length) + min_length;
        // The cast truncates toward zero. For example, with min 3 and max 6, a draw of 0.5 gives
        // 4.5 and so 4 samples.
        const int n = static_cast<int>(uniform01(engine) * (static_cast<double>(max_n_samples_by_dh) - min_n_samples_by_dh) +
                                       min_n_samples_by_dh);
        const Eigen::Vector3d collar(x, y, z);
        const Eigen::Vector3d d = Direction(azimuth, dip);
        const double spacing = length / n;
        for (int i = 0; i < n; ++i) {
            // Sample i sits i * spacing from the collar, so the first sample is the collar itself.
            // For length 10 and n = 4, the offsets are 0, 2.5, 5 and 7.5.
            locations.push_back(deformation.inv_matrix * (collar + (i * spacing) * d));
            ids.push_back(h);
        }
    }
    return {locations, ids};
}

}  // namespace quorvane
