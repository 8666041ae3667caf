#pragma once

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

// The population standard deviation of n values about their mean: the
// squared deviations summed in order, the sum divided by n, its square root.
// Equal values get 0, whatever they are, and so does a spread within the
// rounding error of the mean (var <= n eps var + (n eps mean)^2, eps the
// double's epsilon): values equal up to rounding have none. Where the squared deviations underflow
// (a spread below about 2^-485: 0 for distinct values, or subnormal terms
// that lost their digits), they are scaled by deviation_exponent first and
// the result scaled back, so that distinct finite values always get a
// positive spread, the same one, up to the power of two, as the values
// scaled into the normal range. NaN and infinite values give NaN or +inf.
double population_sd(const double* values, std::size_t n, double mean);

struct MeanAndSd {
    double mean, sd;
};

// The mean and population standard deviation of n values, each term divided
// by n before it is added (the mean's and the squared deviations'), in order;
// equal values, spreads within rounding and small spreads as population_sd.
MeanAndSd mean_and_sd_by_terms(const double* values, std::size_t n);

}  // namespace quorvane
