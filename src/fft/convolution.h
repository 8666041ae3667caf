#pragma once

#include <cstdint>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft {

// Linear convolution: position p holds the sum of a[i] * b[p - i] over every i
// with both indices inside their inputs (per axis in more dimensions), over
// n_a + n_b - 1 positions per axis.
//
// The array forms choose 1, 2 or 3 dimensions by a's ndim (any other ndim does
// nothing); one dimension works on the flat sizes, two and three on the
// extents, and those set out's extents and ndim to the padded ones. Outputs are
// sized by the caller to the padded element count N and are checked
// (std::invalid_argument); a raw buffer's out_length must be at least N, and N
// values are written.
//
// Through transforms a missing (non-finite) value counts as 0; the direct sums
// take every value as it is, so a NaN spreads into every position it meets.
void convolve(double* out, const double* a, const double* b, std::int64_t out_length, std::int64_t a_length,
              std::int64_t b_length);
void convolve(std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b);
void convolve(array& out, const array& a, const array& b);
void convolve(array& out, const array& a);

void convolve_direct(double* out, const double* a, const double* b, std::int64_t out_length, std::int64_t a_length,
                     std::int64_t b_length);
// Resizes out to n_a + n_b - 1 itself.
void convolve_direct(std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b);
void convolve_direct(array& out, const array& a, const array& b);

}  // namespace quorvane::fft
