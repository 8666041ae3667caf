#include "core/geometry/finite_locations.h"

#include <charconv>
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

ValueName indexed_name(const std::string& name) {
    return [name](std::size_t i) { return name + "[" + std::to_string(i) + "]"; };
}

void check_finite_spread(bool spread_is_finite, const double* values, std::size_t n, const ValueName& name_of,
                         const std::string& overflowing) {
    if (spread_is_finite) return;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(values[i])) {
            sum += values[i];
            ++count;
        }
    const double mean = sum / static_cast<double>(count);
    const double centre = std::isfinite(mean) ? mean : 0.0;
    std::size_t farthest = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(values[i]) &&
            (farthest == n || std::abs(values[i] - centre) > std::abs(values[farthest] - centre)))
            farthest = i;
    if (farthest == n) throw std::invalid_argument(overflowing);
    // The shortest text that reads back as the same double, as Python prints it.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), values[farthest]).ptr;
    throw std::invalid_argument(name_of(farthest) + " = " + std::string(text, end) + " is too large: " + overflowing);
}

}  // namespace quorvane
