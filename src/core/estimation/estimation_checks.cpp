/*
 * Size and finiteness checks that run before estimation; every count mismatch goes through one
 * formatter, so the messages share a shape.
 */
#include "core/estimation/estimation_checks.h"

#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"

namespace quorvane {

namespace {

// Never returns: it builds a message such as "neighborhood has 3 points for 4 data locations" and
// throws std::invalid_argument.
[[noreturn]] void mismatch(const std::string& what, std::size_t count, const char* unit, std::size_t n_locs) {
    throw std::invalid_argument(what + " has " + std::to_string(count) + " " + unit + " for " +
                                std::to_string(n_locs) + " data locations");
}

}  // namespace

void check_data(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                const std::string& data_name) {
    // The count is compared before finiteness, so a length mismatch is reported even when some
    // locations are also not finite.
    if (data.size() != data_locs.size()) mismatch(data_name, data.size(), "values", data_locs.size());
    check_finite_locations(data_locs, "data_locs");
    check_no_infinite_values(data, data_name);
}

void check_neighborhood(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood) {
    const std::size_t n_points = neighborhood.size();
    if (n_points != data_locs.size()) mismatch("neighborhood", n_points, "points", data_locs.size());
}

void check_estimation_inputs(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             const Neighborhood& neighborhood, const NeighborOptions& neighbor_options) {
    check_data(data_locs, data);
    check_neighborhood(data_locs, neighborhood);
    // The options are judged against the number of data locations.
    check_neighbor_options(neighbor_options, data_locs.size());
}

}  // namespace quorvane
