/*
 * Builds neighbour getters: one kd-tree search per target, then up to two caps that each keep, in
 * search order, the first neighbours met for every key. The octant cap runs first, so the
 * drillhole cap counts only what the octant cap kept.
 */
#include "core/search/nei_getter.h"

#include <array>
#include <map>
#include <stdexcept>

namespace quorvane {

std::vector<std::size_t> filter_by_octant(const std::vector<std::size_t>& neighbors,
                                          const std::vector<Eigen::Vector3d>& data_locs,
                                          const Eigen::Vector3d& target, int max_per_octant) {
    std::array<int, 8> counts{};
    std::vector<std::size_t> kept;
    kept.reserve(neighbors.size());
    for (std::size_t i : neighbors) {
        const Eigen::Vector3d d = data_locs[i] - target;
        // Bit 0 is set for x above the target, bit 1 for y and bit 2 for z: d = (1, -2, 0) gives
        // key 1, a zero difference counting as lower.
        const int key = (d.x() > 0 ? 1 : 0) + (d.y() > 0 ? 2 : 0) + (d.z() > 0 ? 4 : 0);
        // Counting goes in input order, so for a nearest-first list each octant keeps its nearest
        // points.
        if (counts[key] < max_per_octant) {
            ++counts[key];
            kept.push_back(i);
        }
    }
    return kept;
}

std::vector<std::size_t> filter_by_dhid(const std::vector<std::size_t>& neighbors, const std::vector<int>& dhids,
                                        int max_per_dhid) {
    std::map<int, int> counts;
    std::vector<std::size_t> kept;
    kept.reserve(neighbors.size());
    for (std::size_t i : neighbors) {
        // operator[] starts an unseen id at 0, and dhids.at throws std::out_of_range for an index
        // beyond dhids.
        int& count = counts[dhids.at(i)];
        if (count < max_per_dhid) {
            ++count;
            kept.push_back(i);
        }
    }
    return kept;
}

NeiGetter create_nei_getter(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                            int max_neighbors, double max_radius, int max_neighbors_octant,
                            const std::vector<int>& dhids, int max_neis_by_dhid) {
    // The search returns positions in the neighborhood's cloud, which then index
    // data_locs and dhids: both must cover every indexed point.
    if (data_locs.size() < neighborhood.cloud.pts.size())
        throw std::invalid_argument("data_locs must hold one location per point of the neighborhood");
    // A dhids longer than data_locs is accepted, since only the indexed entries are read.
    if (!dhids.empty() && dhids.size() < data_locs.size())
        throw std::invalid_argument("dhids must be empty or hold one id per data location");

    const bool by_octant = max_neighbors_octant > 0;
    const bool by_dhid = max_neis_by_dhid > 0 && !dhids.empty();
    // The three containers are captured by reference and the settings by value, so each call reads
    // the containers as they are at that moment.
    return [&data_locs, &neighborhood, &dhids, max_neighbors, max_radius, max_neighbors_octant, max_neis_by_dhid,
            by_octant, by_dhid](const Eigen::Vector3d& target) {
        std::vector<std::size_t> neighbors = max_neighbors > 0 ? neighborhood.find_neighbors(target, max_neighbors)
                                                               : neighborhood.find_neighbors(target, max_radius);
        if (by_octant) neighbors = filter_by_octant(neighbors, data_locs, target, max_neighbors_octant);
        if (by_dhid) neighbors = filter_by_dhid(neighbors, dhids, max_neis_by_dhid);
        return neighbors;
    };
}

}  // namespace quorvane
