#pragma once

#include <cstdint>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft {

// Lag covariance maps of a and b: for every lag h of the padded lag grid
// (n_a + n_b - 1 positions per axis, lag h at position h and a negative lag
// at N + h), over the pairs of cells x, x + h with a present at x and b
// present at x + h: non_centred gives the mean product of a(x) b(x + h), else
// the covariance about the pairs' own means of a(x) and b(x + h). counts
// receives the number of pairs; a lag without a pair holds 0 in both outputs.
//
// Shapes, dimension choice and output checks are those of fft::convolve. A
// value is present when it is finite, except in the one-dimensional direct
// form, in which every index pair counts and a NaN spreads into every lag
// whose pairs use it.
void covariance_map(double* out, double* counts, const double* a, const double* b, bool non_centred,
                    std::int64_t out_length, std::int64_t a_length, std::int64_t b_length);
void covariance_map(std::vector<double>& out, std::vector<double>& counts, const std::vector<double>& a,
                    const std::vector<double>& b, bool non_centred);
void covariance_map(array& out, array& counts, const array& a, const array& b, bool non_centred);
void covariance_map(array& out, array& counts, const array& a, bool non_centred);
void covariance_map(array& out, const array& a, const array& b, bool non_centred);
void covariance_map(array& out, const array& a, bool non_centred);

void covariance_map_direct(double* out, double* counts, const double* a, const double* b, bool non_centred,
                           std::int64_t out_length, std::int64_t a_length, std::int64_t b_length);
void covariance_map_direct(array& out, array& counts, const array& a, const array& b, bool non_centred);
void covariance_map_direct(array& out, array& counts, const array& a, bool non_centred);
void covariance_map_direct(array& out, const array& a, const array& b, bool non_centred);
void covariance_map_direct(array& out, const array& a, bool non_centred);

// The cross-variogram map of two 3-D arrays of equal extents: at lag h, the
// sum of (a(x + h) - a(x)) (b(x + h) - b(x)) / 2 over the pairs of cells at
// which neither a nor b is NaN (infinite values take part), divided by their
// number, which counts receives. With a equal to b it is the variogram map.
void cross_variogram_map(array& out, array& counts, const array& a, const array& b);

}  // namespace quorvane::fft
