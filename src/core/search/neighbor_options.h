#pragma once

#include <cstddef>
#include <vector>

namespace quorvane {

// Which data inform a target (NeighborSelection applies the rules): the
// max_neighbors nearest when max_neighbors > 0, else every datum closer than
// max_radius; then at most max_neighbors_octant per octant around the target
// (when > 0) and at most max_neis_by_dhid per drillhole (when > 0 and dhids is
// not empty), dhids[i] being the drillhole of datum i. The record owns its ids:
// an estimator's closure keeps a copy of the whole record, and the functions
// take it by reference without copying the ids.
struct NeighborOptions {
    int max_neighbors = -1;
    double max_radius = -1;
    int max_neighbors_octant = -1;
    std::vector<int> dhids;
    int max_neis_by_dhid = -1;
};

// The options for n_data_locs data: dhids empty or one id per datum, else
// std::invalid_argument ("dhids has 3 ids for 4 data locations"). The
// estimations run it once, with their checks of the data, before any work.
void check_neighbor_options(const NeighborOptions& options, std::size_t n_data_locs);

}  // namespace quorvane
