#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft::detail {

// A value takes part in the transform forms when it is finite.
inline bool present(double v) { return std::isfinite(v); }

// The output grid of a two-array operation: along each of its 1 to 3 axes as
// many positions as the two inputs' lags need (n_a + n_b - 1), so that no lag
// wraps into another; missing axes have extent 1.
struct PaddedGrid {
    int dims = 1;
    std::int64_t n[3] = {1, 1, 1};
    std::int64_t size = 1;

    // Flat position of (i, j, k) in this grid.
    std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t k) const { return (i * n[1] + j) * n[2] + k; }
};

// The padded grid of a and b over their first `dims` axes; with dims 1 the
// flat element counts are the lengths.
PaddedGrid padded_grid(const array& a, const array& b, int dims);
// A one-dimensional grid of length n_a + n_b - 1.
PaddedGrid padded_grid(std::int64_t n_a, std::int64_t n_b);

// The grid the transforms run on: each axis of the output grid lengthened to
// a length the FFT library transforms fast (a product of 2, 3, 5 and 7).
// Positions below split[d] are read back at the same position; the others
// hold negative lags and are read back from the end of the longer axis.
struct TransformGrid {
    PaddedGrid out;
    std::int64_t m[3] = {1, 1, 1};
    std::int64_t split[3] = {1, 1, 1};
    std::int64_t size = 1;

    std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t k) const { return (i * m[1] + j) * m[2] + k; }
};

// Convolution layout: every output position is a non-negative offset.
TransformGrid convolution_grid(const PaddedGrid& g);
// Lag layout: along each axis, positions 0 .. n_b - 1 hold lags 0 .. n_b - 1
// and the rest the negative lags; b_extents holds n_b per axis.
TransformGrid lag_grid(const PaddedGrid& g, const std::int64_t b_extents[3]);

// The smallest product of 2, 3, 5 and 7 not below n; with several axes a
// power of two above 128 is passed over (its strides collide in the caches).
std::int64_t fast_length(std::int64_t n, bool several_axes);

// A zero-filled buffer of the transform grid with f(value) of every element
// of `in` at the element's own position (i, j, k), the input read over the
// grid's axes (flat in one dimension).
template <class F>
std::vector<double> embed(const array& in, const TransformGrid& t, F&& f);

// Half spectrum of a real buffer of the transform grid.
complex_array forward(const double* in, const TransformGrid& t);
// The inverse transform of a half spectrum of the transform grid, divided by
// its size, read back into out (the output grid's g.size values); scratch
// holds the transform grid's values on the way. The spectrum is overwritten.
void backward(complex_array& spectrum, double* out, const TransformGrid& t, std::vector<double>& scratch);
void backward(complex_array& spectrum, double* out, const TransformGrid& t);

// Sets an output array's extents to the grid's (the 2-D and 3-D forms) after
// checking that it holds the grid's element count.
void shape_output(array& out, const PaddedGrid& g, const char* name);

// A pair count read back from a transform: a whole number up to rounding.
inline double whole_count(double c) { return std::round(c) + 0.0; }

// ---- template definitions ----

template <class F>
std::vector<double> embed(const array& in, const TransformGrid& t, F&& f) {
    std::vector<double> out(static_cast<std::size_t>(t.size), 0.0);
    if (t.out.dims == 1) {
        for (std::int64_t i = 0; i < in.size; ++i) out[i] = f(in.data[i]);
        return out;
    }
    const std::int64_t m0 = in.n0, m1 = in.n1, m2 = t.out.dims == 3 ? in.n2 : 1;
    for (std::int64_t i = 0; i < m0; ++i)
        for (std::int64_t j = 0; j < m1; ++j)
            for (std::int64_t k = 0; k < m2; ++k) out[t.at(i, j, k)] = f(in.data[(i * m1 + j) * m2 + k]);
    return out;
}

}  // namespace quorvane::fft::detail
