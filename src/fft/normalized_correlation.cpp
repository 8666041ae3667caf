/*
 * Computes normalised correlations of data d with a kernel k: at each lag p, the sum of d(x) k(x +
 * p) divided by the sum of k(x + p), both taken over pairs whose values are present, with that
 * weight sum returned beside it. correlation_transform gets both sums from three FFT spectra,
 * correlation_direct from a loop over present pairs, and the public 2-D and 3-D forms pick one of
 * them and a dimension. window and indexed wrap a 3-D form. window embeds the inputs in NaN
 * margins to read a block of lags around an offset, and indexed places the full lag map into grid
 * cells through a caller's index function.
 */
#include "fft/normalized_correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "fft/detail/padded.h"

namespace quorvane::fft {

namespace {

using detail::indicator;
using detail::PaddedGrid;
using detail::spectrum_of;
using detail::zero_if_missing;

// Sum of |k| over the finite kernel values read over the grid's axes.
double total_weight(const array& k, const PaddedGrid& g) {
    // Non-finite kernel values count 0, as they do in the kernel spectrum.
    const std::int64_t n = detail::used_size(k, g);
    double total = 0.0;
    for (std::int64_t i = 0; i < n; ++i) total += std::abs(zero_if_missing(k.data[i]));
    return total;
}

void correlation_transform(array& out, array& weights, const array& d, const array& k, int dims) {
    const PaddedGrid g = detail::padded_grid(d, k, dims);
    detail::shape_output(out, g, "out");
    detail::shape_output(weights, g, "weights");
    // An empty input leaves a padded grid shorter than the other input, so no spectrum is built
    // and every lag holds 0.
    if (detail::empty_over(d, g) || detail::empty_over(k, g)) {
        std::fill(out.data, out.data + g.size, 0.0);
        std::fill(weights.data, weights.data + g.size, 0.0);
        return;
    }
    const std::int64_t split[3] = {k.n0, k.n1, k.n2};
    const detail::TransformGrid t = detail::lag_grid(g, split);
    // Three spectra: the data's presence as 1 or 0, the kernel, and the data, both with non-finite
    // values as 0. The kernel's extents set the split of the lag layout.
    const complex_array id = spectrum_of(d, t, indicator);
    const complex_array kernel = spectrum_of(k, t, zero_if_missing);
    const complex_array d0 = spectrum_of(d, t, zero_if_missing);
    // The conjugate falls on the data: position p sums over x of d(x) k(x + p).
    complex_array weight_spectrum(kernel.size), value_spectrum(kernel.size);
    weight_spectrum.multiply_conjugate(kernel, id);
    value_spectrum.multiply_conjugate(kernel, d0);
    detail::backward(weight_spectrum, weights.data, t);
    detail::backward(value_spectrum, out.data, t);

    // A weight sum that is zero but for the rounding of the transforms (no
    // datum met the kernel) must not divide a rounding error by another.
    const double zero_weight = 1e-12 * total_weight(k, g);
    for (std::int64_t i = 0; i < g.size; ++i) {
        double w = weights.data[i];
        if (std::abs(w) <= zero_weight) w = 0.0;
        weights.data[i] = w;
        out.data[i] = w > 0 ? out.data[i] / w : 0.0;
    }
}

void correlation_direct(array& out, array& weights, const array& d, const array& k, int dims) {
    const PaddedGrid g = detail::padded_grid(d, k, dims);
    detail::shape_output(out, g, "out");
    detail::shape_output(weights, g, "weights");
    // Both outputs start at 0, so a lag without a pair keeps 0 in both.
    for (std::int64_t i = 0; i < g.size; ++i) out.data[i] = weights.data[i] = 0.0;
    // A non-finite kernel value weighs 0: the pair is left out.
    detail::for_each_present_pair(d, k, g, [&](std::int64_t p, double dx, double ky) {
        out.data[p] += dx * ky;
        weights.data[p] += ky;
    });
    // A weight of 0 or below leaves out at 0, as in the transform form.
    for (std::int64_t i = 0; i < g.size; ++i) out.data[i] = weights.data[i] > 0 ? out.data[i] / weights.data[i] : 0.0;
}

using Correlation3d = void (*)(array&, array&, const array&, const array&);

void window(array& out, array& weights, const array& d, const array& k, long o0, long o1, long o2,
            Correlation3d correlate) {
    const long o[3] = {o0, o1, o2};
    const std::int64_t dn[3] = {d.n0, d.n1, d.n2}, kn[3] = {k.n0, k.n1, k.n2};
    const std::int64_t h[3] = {out.n0, out.n1, out.n2}, hw[3] = {weights.n0, weights.n1, weights.n2};
    for (int a = 0; a < 3; ++a) {
        if (o[a] < 0) throw std::invalid_argument("window offsets must not be negative");
        if (h[a] != hw[a]) throw std::invalid_argument("out and weights must have the same extents");
        // An extent h must be odd so the window has a centre lag. It must also be at most the
        // shifted inputs' lag extent (dn + o) + (kn + o) - 1, so that its 2r + 1 lags stay
        // distinct in the correlation's grid.
        if (h[a] < 1 || h[a] % 2 == 0 || h[a] > dn[a] + kn[a] + 2 * o[a] - 1)
            throw std::invalid_argument("window extents must be odd and within the lags of the result");
    }
    // Each output's element count must also equal the product of its extents.
    if (out.size != element_count(h[0], h[1], h[2]) || weights.size != out.size)
        throw std::invalid_argument("out and weights must hold as many elements as their extents");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Data shifted o cells away from the origin, kernel at the origin; the NaN
    // margins size the transforms so that no lag of the window wraps around.
    array ds(d.n0 + o0, d.n1 + o1, d.n2 + o2, nan), ks(k.n0 + o0, k.n1 + o1, k.n2 + o2, nan);
    // Shifting d by o makes lag p of (ds, ks) sum d(x) k(x + o + p), so the window's lag p is lag
    // o + p of d and k. For example, o0 = 3 with h0 = 5 reads lags 1 to 5 along axis 0.
    for (std::int64_t i = 0; i < d.n0; ++i)
        for (std::int64_t j = 0; j < d.n1; ++j)
            for (std::int64_t l = 0; l < d.n2; ++l) ds(i + o0, j + o1, l + o2) = d(i, j, l);
    for (std::int64_t i = 0; i < k.n0; ++i)
        for (std::int64_t j = 0; j < k.n1; ++j)
            for (std::int64_t l = 0; l < k.n2; ++l) ks(i, j, l) = k(i, j, l);
    array f(ds.n0 + ks.n0 - 1, ds.n1 + ks.n1 - 1, ds.n2 + ks.n2 - 1);
    array fw(f.n0, f.n1, f.n2);
    correlate(f, fw, ds, ks);
    // r is the window's half-width: h = 5 gives r = 2, copying lags -2 to 2 of f into out and
    // weights at the same signed index.
    const std::int64_t r0 = (h[0] - 1) / 2, r1 = (h[1] - 1) / 2, r2 = (h[2] - 1) / 2;
    for (std::int64_t i = -r0; i <= r0; ++i)
        for (std::int64_t j = -r1; j <= r1; ++j)
            for (std::int64_t l = -r2; l <= r2; ++l) {
                out(i, j, l) = f(i, j, l);
                weights(i, j, l) = fw(i, j, l);
            }
}

std::tuple<std::vector<double>, std::vector<double>> indexed(const double* d, const double* k,
                                                              const LagIndexFunction& index_function, long nx,
                                                              long ny, long nz, long o0, long o1, long o2,
                                                              Correlation3d correlate) {
    if (nx < 0 || ny < 0 || nz < 0) throw std::invalid_argument("grid extents must not be negative");
    const std::int64_t n = element_count(nx, ny, nz);
    std::vector<double> values(static_cast<std::size_t>(n), 0.0), weight_sums(static_cast<std::size_t>(n), 0.0);
    // An empty grid returns zeros before any map is sized, which would need extents of 2 · 0 - 1.
    if (n == 0) return {std::move(values), std::move(weight_sums)};
    const array dv(const_cast<double*>(d), nx, ny, nz), kv(const_cast<double*>(k), nx, ny, nz);
    // Two inputs of extent n per axis have 2n - 1 lags per axis, so the maps hold every lag from
    // -(n - 1) to n - 1.
    const std::int64_t m = element_count(2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    std::vector<double> value_buffer(static_cast<std::size_t>(m), 0.0), weight_buffer(static_cast<std::size_t>(m), 0.0);
    array value_map(value_buffer.data(), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    array weight_map(weight_buffer.data(), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    if (o0 == 0 && o1 == 0 && o2 == 0) {
        correlate(value_map, weight_map, dv, kv);
    } else {
        // The whole map is the window: lags -(n - 1) to n - 1 per axis.
        window(value_map, weight_map, dv, kv, o0, o1, o2, correlate);
    }
    for (long i = -(nx - 1); i <= nx - 1; ++i)
        for (long j = -(ny - 1); j <= ny - 1; ++j)
            for (long l = -(nz - 1); l <= nz - 1; ++l) {
                // The index function takes the negated lags in reverse axis order, third axis
                // first. A negative result drops the lag and one at or beyond n throws. When
                // several lags give one cell, the last in loop order wins, its value and weight
                // together.
                const long p = index_function(-l, -j, -i);
                if (p < 0) continue;
                if (p >= n)
                    throw std::out_of_range("the index function returned " + std::to_string(p) +
                                            ", beyond the " + std::to_string(n) + " grid cells");
                values[p] = value_map(i, j, l);
                weight_sums[p] = weight_map(i, j, l);
            }
    return {std::move(values), std::move(weight_sums)};
}

}  // namespace

void normalized_correlation_2d(array& out, array& weights, const array& d, const array& k) {
    correlation_transform(out, weights, d, k, 2);
}

void normalized_correlation_3d(array& out, array& weights, const array& d, const array& k) {
    correlation_transform(out, weights, d, k, 3);
}

void normalized_correlation_direct_2d(array& out, array& weights, const array& d, const array& k) {
    correlation_direct(out, weights, d, k, 2);
}

void normalized_correlation_direct_3d(array& out, array& weights, const array& d, const array& k) {
    correlation_direct(out, weights, d, k, 3);
}

// Both window forms and both indexed forms correlate in three dimensions, by transform or
// directly.
void normalized_correlation_window(array& out, array& weights, const array& d, const array& k, long o0, long o1,
                                   long o2) {
    window(out, weights, d, k, o0, o1, o2, &normalized_correlation_3d);
}

void normalized_correlation_window_direct(array& out, array& weights, const array& d, const array& k, long o0,
                                          long o1, long o2) {
    window(out, weights, d, k, o0, o1, o2, &normalized_correlation_direct_3d);
}

std::tuple<std::vector<double>, std::vector<double>> normalized_correlation_indexed(
    const double* d, const double* k, const LagIndexFunction& index_function, long nx, long ny, long nz, long o0,
    long o1, long o2) {
    return indexed(d, k, index_function, nx, ny, nz, o0, o1, o2, &normalized_correlation_3d);
}

std::tuple<std::vector<double>, std::vector<double>> normalized_correlation_indexed_direct(
    const double* d, const double* k, const LagIndexFunction& index_function, long nx, long ny, long nz, long o0,
    long o1, long o2) {
    return indexed(d, k, index_function, nx, ny, nz, o0, o1, o2, &normalized_correlation_direct_3d);
}

}  // namespace quorvane::fft
