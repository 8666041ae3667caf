#include "core/geometry/value_spread.h"

#include <algorithm>

namespace quorvane {

bool all_equal(const double* values, std::size_t n) {
    return std::all_of(values, values + n, [first = values[0]](double v) { return v == first; });
}

int deviation_exponent(const double* values, std::size_t n, double centre) {
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(values[i])) largest = std::max(largest, std::abs(values[i] - centre));
    if (!(largest > 0) || std::isinf(largest)) return 0;
    int exponent;
    std::frexp(largest, &exponent);
    return exponent;
}

}  // namespace quorvane
