#include "core/geometry/value_spread.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Below this a variance summed from squared deviations may have lost digits to
// underflow. Above it, n terms each rounded to a multiple of 2^-1074 are still
// exact to n 2^-105 relative to the variance: under one rounding for any count
// of values that fits in memory.
constexpr double smallest_exact_variance = 0x1p-970;

// The deviation v - mean divided by 2^e, exactly; as it is for e = 0.
double scaled_deviation(double v, double mean, int e) { return e == 0 ? v - mean : std::ldexp(v - mean, -e); }

// sqrt(variance(0)), where variance(e) is a sum for the variance of the
// deviations divided by 2^e, unless that is below smallest_exact_variance:
// then the deviations are scaled first and the result scaled back.
template <class Variance>
double sd_from_variance(Variance&& variance, const double* values, std::size_t n, double mean) {
    const double plain = variance(0);
    if (!(plain < smallest_exact_variance)) return std::sqrt(plain);
    const int e = deviation_exponent(values, n, mean);
    return std::ldexp(std::sqrt(variance(e)), e);
}

}  // namespace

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

double population_sd(const double* values, std::size_t n, double mean) {
    const double count = static_cast<double>(n);
    const auto variance = [&](int e) {
        double squares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = scaled_deviation(values[i], mean, e);
            squares += d * d;
        }
        return squares / count;
    };
    return sd_from_variance(variance, values, n, mean);
}

MeanAndSd mean_and_sd_by_terms(const double* values, std::size_t n) {
    const double count = static_cast<double>(n);
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) mean += values[i] / count;
    const auto variance = [&](int e) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = scaled_deviation(values[i], mean, e);
            sum += d * d / count;
        }
        return sum;
    };
    return {mean, sd_from_variance(variance, values, n, mean)};
}

}  // namespace quorvane
