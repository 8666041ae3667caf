/*
 * Checks the drillhole ids of neighbour options against the data count, and demands an exact
 * match, where NeighborSelection's guard also accepts a longer id list.
 */
#include "core/search/neighbor_options.h"

#include <stdexcept>
#include <string>

namespace quorvane {

void check_neighbor_options(const NeighborOptions& options, std::size_t n_data_locs) {
    const std::size_t n_ids = options.dhids.size();
    if (n_ids != 0 && n_ids != n_data_locs)
        throw std::invalid_argument("dhids has " + std::to_string(n_ids) + " ids for " + std::to_string(n_data_locs) +
                                    " data locations");
}

}  // namespace quorvane
