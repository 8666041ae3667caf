/*
 * Linear convolution of one-, two- or three-dimensional inputs, either through spectra or by
 * direct sums. Each public form first derives a PaddedGrid from the input lengths or extents and
 * checks or shapes the output against it. It then passes the inputs (raw pointers wrapped by
 * raw_view) to convolve_transform or to an explicit loop. The transform path multiplies the two
 * spectra on detail::convolution_grid and transforms back over the padded grid; the direct path
 * adds every overlapping product.
 */
#include "fft/convolution.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fft/detail/padded.h"

namespace quorvane::fft {

namespace {

using detail::check_raw_length;
using detail::dims_of;
using detail::PaddedGrid;
using detail::raw_view;
using detail::TransformGrid;

// out = the inverse transform of A * B, read back over the output grid; the
// inputs' missing values count as 0.
void convolve_transform(double* out, const array& a, const array& b, const PaddedGrid& g) {
    // When detail::empty_over reports either input empty, every product is zero, so the output is
    // zero-filled and no transform is taken.
    if (detail::empty_over(a, g) || detail::empty_over(b, g)) {
        std::fill(out, out + g.size, 0.0);
        return;
    }
    const TransformGrid t = detail::convolution_grid(g);
    complex_array A = detail::spectrum_of(a, t, detail::zero_if_missing);
    const complex_array B = detail::spectrum_of(b, t, detail::zero_if_missing);
    // The product is formed in place in A, so no third spectrum is allocated.
    A.multiply(A, B);
    detail::backward(A, out, t);
}

}  // namespace

void convolve(double* out, const double* a, const double* b, std::int64_t out_length, std::int64_t a_length,
              std::int64_t b_length) {
    const PaddedGrid g = detail::padded_grid(a_length, b_length);
    // out_length is checked against the padded element count before anything is written.
    check_raw_length(out_length, g);
    convolve_transform(out, raw_view(a, a_length), raw_view(b, b_length), g);
}

void convolve(std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b) {
    const auto n = [](const std::vector<double>& v) { return static_cast<std::int64_t>(v.size()); };
    const PaddedGrid g = detail::padded_grid(n(a), n(b));
    // Unlike the vector form of convolve_direct, this one never resizes out: any size other than
    // the padded count throws.
    if (n(out) != g.size)
        throw std::invalid_argument("the output must hold " + std::to_string(g.size) + " values, not " +
                                    std::to_string(out.size()));
    convolve_transform(out.data(), raw_view(a.data(), n(a)), raw_view(b.data(), n(b)), g);
}

void convolve(array& out, const array& a, const array& b) {
    const int dims = dims_of(a);
    // An ndim that dims_of maps to 0 leaves out untouched.
    if (dims == 0) return;
    const PaddedGrid g = detail::padded_grid(a, b, dims);
    detail::shape_output(out, g, "out");
    convolve_transform(out.data, a, b, g);
}

void convolve(array& out, const array& a) { convolve(out, a, a); }

void convolve_direct(double* out, const double* a, const double* b, std::int64_t out_length, std::int64_t a_length,
                     std::int64_t b_length) {
    const PaddedGrid g = detail::padded_grid(a_length, b_length);
    check_raw_length(out_length, g);
    for (std::int64_t p = 0; p < g.size; ++p) {
        double sum = 0.0;
        // i runs only where both a[i] and b[p - i] lie inside their inputs: with a_length 3 and
        // b_length 2, position 3 takes only i = 2 (a[2] * b[1]) and position 0 takes only a[0] *
        // b[0].
        for (std::int64_t i = std::max<std::int64_t>(0, p - b_length + 1); i < std::min(a_length, p + 1); ++i)
            sum += a[i] * b[p - i];
        out[p] = sum;
    }
}

void convolve_direct(std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b) {
    const auto n = [](const std::vector<double>& v) { return static_cast<std::int64_t>(v.size()); };
    const PaddedGrid g = detail::padded_grid(n(a), n(b));
    out.resize(static_cast<std::size_t>(g.size));
    convolve_direct(out.data(), a.data(), b.data(), g.size, n(a), n(b));
}

void convolve_direct(array& out, const array& a, const array& b) {
    const int dims = dims_of(a);
    if (dims == 0) return;
    const PaddedGrid g = detail::padded_grid(a, b, dims);
    detail::shape_output(out, g, "out");
    if (dims == 1) {
        // One dimension convolves the flat sizes, whatever the extents hold.
        convolve_direct(out.data, a.data, b.data, g.size, a.size, b.size);
        return;
    }
    // Inputs read over the used axes: n2 is 1 in two dimensions.
    const std::int64_t a0 = a.n0, a1 = a.n1, a2 = dims == 3 ? a.n2 : 1;
    const std::int64_t b0 = b.n0, b1 = b.n1, b2 = dims == 3 ? b.n2 : 1;
    const auto range = [](std::int64_t p, std::int64_t na, std::int64_t nb) {
        // Per axis, this is the same window as in the one-dimensional sum: the indices of a whose
        // partner index p - l falls inside b.
        return std::make_pair(std::max<std::int64_t>(0, p - nb + 1), std::min(na, p + 1));
    };
    for (std::int64_t p = 0; p < g.n[0]; ++p)
        for (std::int64_t q = 0; q < g.n[1]; ++q)
            for (std::int64_t r = 0; r < g.n[2]; ++r) {
                double sum = 0.0;
                const auto [l0, l1] = range(p, a0, b0);
                const auto [c0, c1] = range(q, a1, b1);
                const auto [m0, m1] = range(r, a2, b2);
                for (std::int64_t l = l0; l < l1; ++l)
                    for (std::int64_t c = c0; c < c1; ++c)
                        for (std::int64_t m = m0; m < m1; ++m)
                            sum += a.data[(l * a1 + c) * a2 + m] * b.data[((p - l) * b1 + (q - c)) * b2 + (r - m)];
                out.data[g.at(p, q, r)] = sum;
            }
}

}  // namespace quorvane::fft
