#pragma once

#include <cmath>
#include <cstddef>

namespace quorvane {

// Whether the n values (n >= 1) are all equal. Their mean is then the common
// value and their spread exactly 0: a mean taken as sum / n rounds (fifteen
// 0.1 sum to 1.5000000000000002), the deviations from it would all be the same
// tiny number, and divided by their spread every value would become +-1.
bool all_equal(const double* values, std::size_t n);

// The exponent e that brings the largest deviation |v - centre| of the finite
// values into [0.5, 1) when divided by 2^e: a division by a power of two is
// exact, and the deviations so scaled neither overflow nor underflow when
// squared and summed. NaN and infinite values (missing ones) take no part; 0
// when no deviation is positive and finite.
int deviation_exponent(const double* values, std::size_t n, double centre);

// Below this a variance summed from squared deviations may have lost digits to
// underflow. Above it, n terms each rounded to a multiple of 2^-1074 are still
// exact to n 2^-105 relative to the variance: under one rounding for any count
// of values that fits in memory.
constexpr double smallest_exact_variance = 0x1p-970;

// The population standard deviation of n values about their mean, where
// variance(e) is the caller's own sum for the variance of the deviations
// divided by 2^e (std::ldexp(v - mean, -e)): sqrt(variance(0)), unless that is
// so small that the squared deviations underflowed (0 for distinct values, or
// subnormal terms that lost their digits). The deviations are then scaled by
// deviation_exponent first and the result scaled back, so that distinct
// finite values always get a positive spread, the same one, up to the power
// of two, as the values scaled into the normal range. NaN and infinite
// variances give their square root.
template <class Variance>
double sd_from_variance(Variance&& variance, const double* values, std::size_t n, double mean) {
    const double plain = variance(0);
    if (!(plain < smallest_exact_variance)) return std::sqrt(plain);
    const int e = deviation_exponent(values, n, mean);
    return std::ldexp(std::sqrt(variance(e)), e);
}

}  // namespace quorvane
