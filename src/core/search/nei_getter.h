#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/search/neighborhood.h"

namespace quorvane {

// The data indices that inform a target, nearest first as far as the search ordered them.
using NeiGetter = std::function<std::vector<std::size_t>(const Eigen::Vector3d& target)>;

// Search (k-nearest when max_neighbors > 0, else every point closer than
// max_radius), then at most max_neighbors_octant per octant around the target
// (when > 0), then at most max_neis_by_dhid per drillhole (when > 0 and dhids is
// not empty). The getter keeps references to data_locs, neighborhood and dhids:
// they must outlive it. data_locs shorter than the neighborhood, or a non-empty
// dhids shorter than data_locs, throws std::invalid_argument.
NeiGetter create_nei_getter(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                            int max_neighbors, double max_radius, int max_neighbors_octant,
                            const std::vector<int>& dhids, int max_neis_by_dhid);

// Keeps, in order, the neighbours whose octant (world coordinates, relative to
// the target; a coordinate equal to the target's counts as lower) has been seen
// fewer than max_per_octant times.
std::vector<std::size_t> filter_by_octant(const std::vector<std::size_t>& neighbors,
                                          const std::vector<Eigen::Vector3d>& data_locs,
                                          const Eigen::Vector3d& target, int max_per_octant);

// Same rule with the drillhole id dhids[index] as the key.
std::vector<std::size_t> filter_by_dhid(const std::vector<std::size_t>& neighbors, const std::vector<int>& dhids,
                                        int max_per_dhid);

}  // namespace quorvane
