#include "core/estimation/estimation_checks.h"

#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"

namespace quorvane {

namespace {

[[noreturn]] void mismatch(const std::string& what, std::size_t count, const char* unit, std::size_t n_locs) {
    throw std::invalid_argument(what + " has " + std::to_string(count) + " " + unit + " for " +
                                std::to_string(n_locs) + " data locations");
}

}  // namespace

void check_data(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                const std::string& data_name) {
    if (data.size() != data_locs.size()) mismatch(data_name, data.size(), "values", data_locs.size());
    check_finite_locations(data_locs, "data_locs");
    check_no_infinite_values(data, data_name);
}

void check_dhids(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<int>& dhids) {
    if (!dhids.empty() && dhids.size() != data_locs.size()) mismatch("dhids", dhids.size(), "ids", data_locs.size());
}

void check_estimation_inputs(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             const Neighborhood& neighborhood, const std::vector<int>& dhids) {
    check_data(data_locs, data);
    const std::size_t n_points = neighborhood.size();
    if (n_points != data_locs.size()) mismatch("neighborhood", n_points, "points", data_locs.size());
    check_dhids(data_locs, dhids);
}

}  // namespace quorvane
