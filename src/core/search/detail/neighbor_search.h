#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <utility>
#include <vector>

#include <nanoflann.hpp>

#include "core/search/neighborhood.h"

namespace quorvane {

#if NANOFLANN_VERSION >= 0x150
using RadiusMatch = nanoflann::ResultItem<unsigned int, double>;
#else
using RadiusMatch = std::pair<unsigned int, double>;
#endif

// The neighbour selection of create_nei_getter (search, octant cap, drillhole cap)
// for one thread, on buffers that it keeps between targets: once they have grown
// to the largest neighbour set, selecting neighbours allocates nothing. It returns
// the same indices in the same order as the getter. Holds references to data_locs,
// neighborhood and dhids, which must outlive it.
class NeighborSearch {
public:
    NeighborSearch(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                   int max_neighbors, double max_radius, int max_neighbors_octant,
                   const std::vector<int>& dhids, int max_neis_by_dhid);

    // The neighbours of target, valid until the next call.
    const std::vector<std::size_t>& operator()(const Eigen::Vector3d& target);

private:
    void search(const Eigen::Vector3d& target);
    void cap_by_octant(const Eigen::Vector3d& target);
    void cap_by_dhid();

    const std::vector<Eigen::Vector3d>& data_locs_;
    const Neighborhood& neighborhood_;
    const int max_neighbors_;
    const double max_radius_;
    const int max_neighbors_octant_;
    const std::vector<int>& dhids_;
    const int max_neis_by_dhid_;

    std::vector<std::size_t> result_;
    std::vector<unsigned int> knn_indices_;
    std::vector<double> knn_distances_;
    std::vector<RadiusMatch> radius_matches_;
    std::vector<std::pair<int, int>> dhid_counts_;
};

}  // namespace quorvane
