/*
 * Validates inputs before geometry and standardisation work, throwing std::invalid_argument with a
 * message that names the bad element by its index. The first three checks scan a list in order and
 * stop at the first bad element. The spread and range checks use largest_magnitude to pick the
 * value to name and value_error to format it. indexed_name builds the ValueName callback that
 * those two take for plain lists.
 */
#include "core/geometry/finite_locations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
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

namespace {

// The index of the value of largest magnitude, NaN values left out; n when all are NaN.
std::size_t largest_magnitude(const double* values, std::size_t n) {
    // n serves as "none found yet", so the first non-NaN value is taken without comparison; the
    // strict > keeps the lowest index on ties, e.g. {NaN, -3, 3} gives 1.
    std::size_t largest = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(values[i]) && (largest == n || std::abs(values[i]) > std::abs(values[largest])))
            largest = i;
    return largest;
}

// "<name_of(i)> = <value> is <what>", the value as the shortest text that
// reads back as the same double, as Python prints it.
std::invalid_argument value_error(const ValueName& name_of, std::size_t i, double value, const std::string& what) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::invalid_argument(name_of(i) + " = " + std::string(text, end) + " is " + what);
}

}  // namespace

void check_finite_spread(bool spread_is_finite, const double* values, std::size_t n, const ValueName& name_of,
                         const std::string& overflowing) {
    if (spread_is_finite) return;
    const std::size_t largest = largest_magnitude(values, n);
    // With every value NaN there is no value to name, so only the overflowing text is thrown.
    if (largest == n) throw std::invalid_argument(overflowing);
    throw value_error(name_of, largest, values[largest], "too large: " + overflowing);
}

void check_normal_range(const double* values, std::size_t n, const ValueName& name_of) {
    const std::size_t largest = largest_magnitude(values, n);
    // Returns when all are NaN or the largest magnitude is normal; otherwise every non-NaN value
    // is subnormal or zero.
    if (largest == n || !(std::abs(values[largest]) < std::numeric_limits<double>::min())) return;
    const double first = values[largest];
    // Compared with the signed largest value, so 5e-324 and -5e-324 count as distinct, while 0 and
    // -0 are equal; fourteen 0 and one 5e-324 throw, naming the 5e-324.
    const bool equal = std::all_of(values, values + n, [first](double v) { return std::isnan(v) || v == first; });
    if (!equal)
        throw value_error(name_of, largest, values[largest],
                          "too small: all the data lie below the normal range of doubles (2.2250738585072014e-308), "
                          "where their spread loses its digits");
}

}  // namespace quorvane
