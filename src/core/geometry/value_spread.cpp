#include "core/geometry/value_spread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

// Below this a variance summed from squared deviations may have lost digits to
// underflow. Above it, n terms each rounded to a multiple of 2^-1074 are still
// exact to n 2^-105 relative to the variance: under one rounding for any count
// of values that fits in memory.
constexpr double smallest_exact_variance = 0x1p-970;

// The deviation v - mean divided by 2^e, exactly; as it is for e = 0.
double scaled_deviation(double v, double mean, int e) { return e == 0 ? v - mean : std::ldexp(v - mean, -e); }

// Whether a standard deviation sd of n values about their computed mean is
// within the rounding error of that mean: var <= n eps var + (n eps mean)^2,
// the bound of a two-pass variance, compared as roots so that no square
// overflows. Values equal up to rounding (fourteen 0.3 and one 0.1 + 0.2) have
// such a spread, and their mean may lie outside them. An infinite spread (and
// mean) of overflowing values is left to its callers to refuse.
bool within_rounding(double sd, double mean, std::size_t n) {
    const double n_eps = static_cast<double>(n) * std::numeric_limits<double>::epsilon();
    return std::isfinite(sd) && sd * std::sqrt(1 - n_eps) <= n_eps * std::abs(mean);
}

// sqrt(variance(0)), where variance(e) is a sum for the variance of the
// deviations divided by 2^e, unless that is below smallest_exact_variance:
// then the deviations are scaled first and the result scaled back. 0 for equal
// values, whatever they are (subnormal ones would otherwise keep a spread of
// their rounded mean's error), and for a spread within the rounding of the mean.
template <class Variance>
double sd_from_variance(Variance&& variance, const double* values, std::size_t n, double mean) {
    if (n > 0 && all_equal(values, n)) return 0.0;
    const double plain = variance(0);
    const int e = plain < smallest_exact_variance ? deviation_exponent(values, n, mean) : 0;
    const double sd = std::sqrt(e == 0 ? plain : variance(e));
    if (within_rounding(sd, std::ldexp(mean, -e), n)) return 0.0;
    return std::ldexp(sd, e);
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
