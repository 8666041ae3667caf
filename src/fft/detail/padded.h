#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft::detail {

// A value takes part in the transform forms when it is finite.
inline bool present(double v) { return std::isfinite(v); }

// The grid of a two-array operation: along each of its 1 to 3 axes as many
// positions as the two inputs' lags need (n_a + n_b - 1), so that no lag wraps
// into another; missing axes have extent 1.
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

// A zero-filled buffer of the grid with f(value) of every element of `in` at
// the element's own position (i, j, k), the input read over the grid's axes.
template <class F>
std::vector<double> embed(const array& in, const PaddedGrid& g, F&& f);
template <class F>
std::vector<double> embed(const double* in, std::int64_t n, const PaddedGrid& g, F&& f);

// Half spectrum of a real buffer of the grid's extents.
complex_array forward(const double* in, const PaddedGrid& g);
// N times the inverse transform of a half spectrum of the grid into out (which
// holds g.size values); the spectrum is overwritten.
void backward(complex_array& spectrum, double* out, const PaddedGrid& g);

// Sets an output array's extents to the grid's (the 2-D and 3-D forms) after
// checking that it holds the grid's element count.
void shape_output(array& out, const PaddedGrid& g, const char* name);

// A pair count read back from a transform: a whole number up to rounding.
inline double whole_count(double c) { return std::round(c) + 0.0; }

// ---- template definitions ----

template <class F>
std::vector<double> embed(const array& in, const PaddedGrid& g, F&& f) {
    if (g.dims == 1) return embed(in.data, in.size, g, f);
    std::vector<double> out(static_cast<std::size_t>(g.size), 0.0);
    const std::int64_t m0 = in.n0, m1 = in.n1, m2 = g.dims == 3 ? in.n2 : 1;
    for (std::int64_t i = 0; i < m0; ++i)
        for (std::int64_t j = 0; j < m1; ++j)
            for (std::int64_t k = 0; k < m2; ++k) out[g.at(i, j, k)] = f(in.data[(i * m1 + j) * m2 + k]);
    return out;
}

template <class F>
std::vector<double> embed(const double* in, std::int64_t n, const PaddedGrid& g, F&& f) {
    std::vector<double> out(static_cast<std::size_t>(g.size), 0.0);
    for (std::int64_t i = 0; i < n; ++i) out[i] = f(in[i]);
    return out;
}

}  // namespace quorvane::fft::detail
