#include "core/geometry/finite_locations.h"

#include <cmath>
#include <stdexcept>

namespace quorvane {

void check_finite_locations(const std::vector<Eigen::Vector3d>& locations, const std::string& name) {
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (!locations[i].allFinite())
            throw std::invalid_argument(name + "[" + std::to_string(i) + "] is not finite");
    }
}

void check_finite_values(const std::vector<double>& values, const std::string& name) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) throw std::invalid_argument(name + "[" + std::to_string(i) + "] is not finite");
    }
}

void check_no_infinite_values(const std::vector<double>& values, const std::string& name) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isinf(values[i])) throw std::invalid_argument(name + "[" + std::to_string(i) + "] is infinite");
    }
}

}  // namespace quorvane
