#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft::detail {

// A value takes part in the transform forms when it is finite.
inline bool present(double v) { return std::isfinite(v); }
inline double zero_if_missing(double v) { return present(v) ? v : 0.0; }
inline double indicator(double v) { return present(v) ? 1.0 : 0.0; }

// The dimensions an array form runs in: a's ndim when it is 1, 2 or 3, else 0
// (the form does nothing).
inline int dims_of(const array& a) { return a.ndim >= 1 && a.ndim <= 3 ? static_cast<int>(a.ndim) : 0; }

// A one-dimensional view of a raw input buffer, which the forms only read.
inline array raw_view(const double* values, std::int64_t n) { return array(const_cast<double*>(values), n, 1, 1); }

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

// Whether an input holds no element over the grid's axes (flat in one
// dimension). Then no lag has a pair and no position a term, and the padded
// grid is shorter than the other input, which must not be embedded in it.
inline bool empty_over(const array& in, const PaddedGrid& g) {
    if (g.dims == 1) return in.size == 0;
    return in.n0 == 0 || in.n1 == 0 || (g.dims == 3 && in.n2 == 0);
}

// The number of an input's elements read over the grid's axes: its first
// ones in flat order.
inline std::int64_t used_size(const array& in, const PaddedGrid& g) {
    if (g.dims == 1) return in.size;
    return in.n0 * in.n1 * (g.dims == 3 ? in.n2 : 1);
}

// The padded grid of a and b over their first `dims` axes; with dims 1 the
// flat element counts are the lengths.
PaddedGrid padded_grid(const array& a, const array& b, int dims);
// A one-dimensional grid of length n_a + n_b - 1.
PaddedGrid padded_grid(std::int64_t n_a, std::int64_t n_b);

// The grid the transforms run on: each axis of the output grid lengthened to
// a length the FFT library transforms fast (a product of 2, 3, 5 and 7).
// Positions below split[d] are read back at the same position; the others
// hold negative lags and are read back from the end of the longer axis.
//
// The transforms run in place: the real values live in their half spectrum's
// own memory, each line along the last transformed axis padded from m to
// 2 (m / 2 + 1) doubles (the extents `real`), so that no separate real
// buffer is allocated, filled and copied.
struct TransformGrid {
    PaddedGrid out;
    std::int64_t m[3] = {1, 1, 1};
    std::int64_t split[3] = {1, 1, 1};
    // m0 m1 m2: the transforms' length, by which the backward one divides.
    std::int64_t size = 1;
    std::int64_t real[3] = {1, 1, 1};
    // Complex values of the half spectrum: half the doubles of `real`.
    std::int64_t spectrum_size = 1;

    // Where real value (i, j, k) lies among the spectrum's doubles.
    std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return (i * real[1] + j) * real[2] + k;
    }
};

// Convolution layout: every output position is a non-negative offset.
TransformGrid convolution_grid(const PaddedGrid& g);
// Lag layout: along each axis, positions 0 .. n_b - 1 hold lags 0 .. n_b - 1
// and the rest the negative lags; b_extents holds n_b per axis.
TransformGrid lag_grid(const PaddedGrid& g, const std::int64_t b_extents[3]);

// The smallest product of 2, 3, 5 and 7 not below n; with several axes a
// power of two above 128 is passed over (its strides collide in the caches).
std::int64_t fast_length(std::int64_t n, bool several_axes);

// A half spectrum of the transform grid whose memory is all zero.
complex_array zero_spectrum(const TransformGrid& t);
// The forward transform, in place, of the real values held in the spectrum's
// memory, of which only those of the low corner box of extents e may be
// non-zero: the transforms along the last axis skip the lines outside the
// box, and those along the middle axis the planes outside it (a quarter and a
// half of the work when the box is half the grid along each axis).
void forward_in_place(complex_array& spectrum, const TransformGrid& t, const std::int64_t e[3]);

// The half spectrum of the transform grid's real values that are
// value(i, j, k) on the cells of the low corner box of extents e (at most
// m[d] along each transformed axis, 1 along the others) and 0 elsewhere.
template <class V>
complex_array corner_spectrum(const TransformGrid& t, const std::int64_t e[3], V&& value);

// The inverse transform of a half spectrum of the transform grid, in place,
// divided by its size and read back into out (the output grid's g.size
// values). The spectrum is overwritten.
void backward(complex_array& spectrum, double* out, const TransformGrid& t);

// Sets an output array's extents to the grid's (the 2-D and 3-D forms) after
// checking that it holds the grid's element count.
void shape_output(array& out, const PaddedGrid& g, const char* name);
// Refuses a raw output buffer shorter than the grid.
void check_raw_length(std::int64_t out_length, const PaddedGrid& g);

// The half spectrum of f(value) of every element of `in` at the element's own
// position (i, j, k) of the transform grid, 0 elsewhere, the input read over
// the grid's axes (flat in one dimension). The input may not be empty
// (empty_over) and fits the grid.
template <class F>
complex_array spectrum_of(const array& in, const TransformGrid& t, F&& f) {
    const int dims = t.out.dims;
    const std::int64_t e[3] = {dims == 1 ? in.size : in.n0, dims == 1 ? 1 : in.n1, dims == 3 ? in.n2 : 1};
    const double* values = in.data;
    return corner_spectrum(t, e, [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return f(values[(i * e[1] + j) * e[2] + k]);
    });
}

// f(position, a(x), b(y)) for every cell x of a and y of b whose values are
// both present (x outer, each row-major over the grid's axes), position being
// that of the lag y - x in g's lag layout. The direct sums of the 2-D and
// 3-D forms.
template <class F>
void for_each_present_pair(const array& a, const array& b, const PaddedGrid& g, F&& f);

// The mean of the present values among n, 0 when none is: the constant that
// shift-invariant maps take from the data to keep their transforms' rounding
// relative to the data's spread rather than to their size.
double mean_of_present(const double* values, std::int64_t n);

// A pair count read back from a transform: a whole number up to rounding.
inline double whole_count(double c) { return std::round(c) + 0.0; }

// The (cross-)variogram map and its pair counts from the half spectra of the
// cells that take part (0 elsewhere): fi of 1, fa and fb of the centred a and
// b, fp of their product. Per frequency, FP conj(FI) + FI conj(FP) -
// 2 Re(FA conj(FB)) (twice the sum of the pairs' products of differences)
// and |FI|^2 (their number) are transformed back into out and counts, each of
// t.out.size values; a lag without a pair holds 0 in both. fp and fi are
// overwritten.
void variogram_from_spectra(double* out, double* counts, complex_array& fp, complex_array& fi,
                            const complex_array& fa, const complex_array& fb, const TransformGrid& t);

// ---- template definitions ----

template <class V>
complex_array corner_spectrum(const TransformGrid& t, const std::int64_t e[3], V&& value) {
    complex_array spectrum = zero_spectrum(t);
    double* real = reinterpret_cast<double*>(spectrum.data);
    for (std::int64_t i = 0; i < e[0]; ++i)
        for (std::int64_t j = 0; j < e[1]; ++j) {
            double* line = real + t.at(i, j, 0);
            for (std::int64_t k = 0; k < e[2]; ++k) line[k] = value(i, j, k);
        }
    forward_in_place(spectrum, t, e);
    return spectrum;
}

template <class F>
void for_each_present_pair(const array& a, const array& b, const PaddedGrid& g, F&& f) {
    const std::int64_t a0 = a.n0, a1 = a.n1, a2 = g.dims == 3 ? a.n2 : 1;
    const std::int64_t b0 = b.n0, b1 = b.n1, b2 = g.dims == 3 ? b.n2 : 1;
    const auto wrap = [](std::int64_t h, std::int64_t n) { return h < 0 ? n + h : h; };
    for (std::int64_t x0 = 0; x0 < a0; ++x0)
        for (std::int64_t x1 = 0; x1 < a1; ++x1)
            for (std::int64_t x2 = 0; x2 < a2; ++x2) {
                const double ax = a.data[(x0 * a1 + x1) * a2 + x2];
                if (!present(ax)) continue;
                for (std::int64_t y0 = 0; y0 < b0; ++y0)
                    for (std::int64_t y1 = 0; y1 < b1; ++y1)
                        for (std::int64_t y2 = 0; y2 < b2; ++y2) {
                            const double by = b.data[(y0 * b1 + y1) * b2 + y2];
                            if (!present(by)) continue;
                            f(g.at(wrap(y0 - x0, g.n[0]), wrap(y1 - x1, g.n[1]), wrap(y2 - x2, g.n[2])), ax, by);
                        }
            }
}

}  // namespace quorvane::fft::detail
