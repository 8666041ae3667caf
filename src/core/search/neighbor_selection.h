#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "core/search/neighbor_options.h"
#include "core/search/neighborhood.h"

namespace quorvane {

// How an estimation picks the data that inform a target, the one place for
// the rules of NeighborOptions: a search (k-nearest when max_neighbors > 0,
// else every point closer than max_radius, nearest first), then at most
// max_neighbors_octant per octant around the target (when > 0), then at most
// max_neis_by_dhid per drillhole (when > 0 and dhids is not empty). The caps
// only drop neighbours. Keeps references to data_locs, neighborhood and the
// options' dhids, which must outlive it, and copies of the other options, which
// the search reads for every target. Immutable: any number of threads may
// select with one selection, each on its own buffers.
class NeighborSelection {
public:
    // What one thread reuses from target to target: once grown to the largest
    // selection, selecting allocates nothing.
    class Buffers {
        friend class NeighborSelection;
        Neighborhood::SearchBuffers search;
        std::vector<std::pair<int, int>> dhid_counts;
        std::vector<std::size_t> selected;
    };

    // data_locs shorter than the neighborhood, or a non-empty dhids shorter than
    // data_locs, throws std::invalid_argument: the guard of what a selection
    // indexes, which the estimations' check_neighbor_options implies.
    NeighborSelection(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                      const NeighborOptions& options);
    // The ids of a temporary record would be gone before the first selection.
    NeighborSelection(const std::vector<Eigen::Vector3d>&, const Neighborhood&, const NeighborOptions&&) = delete;

    // The neighbours of target, valid until these buffers select again.
    const std::vector<std::size_t>& select(const Eigen::Vector3d& target, Buffers& buffers) const;
    // The same in a new list.
    std::vector<std::size_t> select(const Eigen::Vector3d& target) const;
    // Whether every finite target selects every point (the k-nearest of at
    // least all points, and no cap): callers to whom the order of the
    // neighbours does not matter can then skip the search.
    bool selects_every_point() const;

private:
    const std::vector<Eigen::Vector3d>& data_locs_;
    const Neighborhood& neighborhood_;
    int max_neighbors_;
    double max_radius_;
    int max_neighbors_octant_;
    const std::vector<int>& dhids_;
    int max_neis_by_dhid_;
};

// The data indices that inform a target, nearest first as far as the search ordered them.
using NeiGetter = std::function<std::vector<std::size_t>(const Eigen::Vector3d& target)>;

// A NeighborSelection as a callable that returns a new list per call (for
// callers that keep the lists); the estimators select on per-thread buffers
// instead. Same references and failures as NeighborSelection.
NeiGetter create_nei_getter(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                            const NeighborOptions& options);
NeiGetter create_nei_getter(const std::vector<Eigen::Vector3d>&, const Neighborhood&,
                            const NeighborOptions&&) = delete;

// Keeps, in order, the neighbours whose octant (world coordinates, relative to
// the target; a coordinate equal to the target's counts as lower) has been seen
// fewer than max_per_octant times.
std::vector<std::size_t> filter_by_octant(const std::vector<std::size_t>& neighbors,
                                          const std::vector<Eigen::Vector3d>& data_locs,
                                          const Eigen::Vector3d& target, int max_per_octant);

// Same rule with the drillhole id dhids[index] as the key; std::out_of_range
// for an index beyond dhids.
std::vector<std::size_t> filter_by_dhid(const std::vector<std::size_t>& neighbors, const std::vector<int>& dhids,
                                        int max_per_dhid);

}  // namespace quorvane
