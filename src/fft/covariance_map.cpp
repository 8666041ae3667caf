/*
 * Maps the covariance, or the mean product, of two one- to three-dimensional inputs over every lag
 * between them, and maps the cross-variogram of two arrays of equal extents. The transform path
 * works on the lag grid that b's extents split into positive and negative lags. There, conjugate
 * products of indicator spectra and centred-value spectra, transformed back, give per lag the pair
 * count, the sum of pair products and each side's sum. The direct forms add the same sums pair by
 * pair. The public overloads differ only in how outputs are sized and whether counts are returned.
 */
#include "fft/covariance_map.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "fft/detail/padded.h"

namespace quorvane::fft {

namespace {

using detail::check_raw_length;
using detail::dims_of;
using detail::indicator;
using detail::PaddedGrid;
using detail::present;
using detail::raw_view;
using detail::spectrum_of;
using detail::TransformGrid;
using detail::zero_if_missing;

// The lag grid of a and b: b's extents split the positive lags from the negative.
TransformGrid lags_of(const PaddedGrid& g, const array& b) {
    // In one dimension b's flat size splits the lags; otherwise its extent along each axis does.
    const std::int64_t split[3] = {g.dims == 1 ? b.size : b.n0, b.n1, b.n2};
    return detail::lag_grid(g, split);
}

// x * conj(y), element by element.
complex_array conjugate_product(const complex_array& x, const complex_array& y) {
    complex_array r(x.size);
    r.multiply_conjugate(x, y);
    return r;
}

// Through transforms into out and counts, each holding g.size values.
void covariance_transform(double* out, double* counts, const array& a, const array& b, bool non_centred,
                          const PaddedGrid& g) {
    // Either input empty over the grid means no pair exists, so every lag gets value 0 and count
    // 0.
    if (detail::empty_over(a, g) || detail::empty_over(b, g)) {
        std::fill(out, out + g.size, 0.0);
        std::fill(counts, counts + g.size, 0.0);
        return;
    }
    const TransformGrid t = lags_of(g, b);
    // The covariance about the pairs' own means does not change when a
    // constant is taken from a or from b: centred on their means, data far
    // from zero keep their differences in the rounding of the transforms. The
    // mean product (non_centred) would change, and is taken as it is.
    const double ca = non_centred ? 0.0 : detail::mean_of_present(a.data, detail::used_size(a, g));
    const double cb = non_centred ? 0.0 : detail::mean_of_present(b.data, detail::used_size(b, g));
    const complex_array ia = spectrum_of(a, t, indicator);
    const complex_array ib = spectrum_of(b, t, indicator);
    // Missing values become 0 in both the indicator and the centred spectra, so they add to
    // neither the counts nor the sums.
    const complex_array a0 = spectrum_of(a, t, [&](double v) { return present(v) ? v - ca : 0.0; });
    const complex_array b0 = spectrum_of(b, t, [&](double v) { return present(v) ? v - cb : 0.0; });
    // The conjugate falls on a's spectrum: position p sums over x of a(x) b(x + p).
    complex_array count_spectrum = conjugate_product(ib, ia);
    // Each count passes through detail::whole_count before it is used as a divisor.
    detail::backward(count_spectrum, counts, t);
    complex_array value_spectrum = conjugate_product(b0, a0);
    detail::backward(value_spectrum, out, t);

    for (std::int64_t i = 0; i < g.size; ++i) {
        counts[i] = detail::whole_count(counts[i]);
        // A lag with fewer than one pair gets 0 instead of a division by a tiny count.
        out[i] = counts[i] >= 1 ? out[i] / counts[i] : 0.0;
    }
    // For the mean product the centring constants were 0, so the division alone is the result.
    if (non_centred) return;
    std::vector<double> tail(static_cast<std::size_t>(g.size)), head(static_cast<std::size_t>(g.size));
    // tail sums a's centred values over each lag's pairs, and head sums b's; the product of their
    // means turns the mean product into mean(ab) - mean(a) mean(b) over the pairs.
    complex_array tail_spectrum = conjugate_product(ib, a0);
    detail::backward(tail_spectrum, tail.data(), t);
    complex_array head_spectrum = conjugate_product(b0, ia);
    detail::backward(head_spectrum, head.data(), t);
    // Example: centred pairs (1, 3) and (3, 5) give mean product 9 and means 2 and 4, so the
    // covariance is 9 - 8 = 1.
    for (std::int64_t i = 0; i < g.size; ++i)
        if (counts[i] >= 1) out[i] -= (head[i] / counts[i]) * (tail[i] / counts[i]);
}

// Every index pair of two one-dimensional inputs, missing values included.
void covariance_direct_1d(double* out, double* counts, const double* a, const double* b, bool non_centred,
                          std::int64_t n_a, std::int64_t n_b, const PaddedGrid& g) {
    std::vector<double> sum_a(static_cast<std::size_t>(g.size), 0.0), sum_b(static_cast<std::size_t>(g.size), 0.0);
    // Outputs are zeroed first, since every pair adds into them.
    for (std::int64_t i = 0; i < g.size; ++i) out[i] = counts[i] = 0.0;
    const auto add = [&](std::int64_t position, double ax, double by) {
        out[position] += ax * by;
        counts[position] += 1;
        sum_a[position] += ax;
        sum_b[position] += by;
    };
    // Lag h >= 0 sits at position h and pairs a[x] with b[x + h]; lag -h sits at g.size - h and
    // pairs a[x] with b[x - h].
    for (std::int64_t h = 0; h < n_b; ++h)
        for (std::int64_t x = 0; x < n_a && x + h < n_b; ++x) add(h, a[x], b[x + h]);
    for (std::int64_t h = 1; h < n_a; ++h)
        for (std::int64_t x = h; x < n_a && x - h < n_b; ++x) add(g.size - h, a[x], b[x - h]);
    // Example with n_a 3, n_b 2 and g.size 4: position 0 gets (a0, b0) and (a1, b1); 1 gets (a0,
    // b1); 3 gets (a1, b0) and (a2, b1); 2 gets (a2, b0).
    for (std::int64_t i = 0; i < g.size; ++i) {
        out[i] /= counts[i];
        if (!non_centred) out[i] -= (sum_b[i] / counts[i]) * (sum_a[i] / counts[i]);
    }
}

// Pairs of present cells of two 2-D or 3-D inputs.
void covariance_direct_nd(array& out, array& counts, const array& a, const array& b, bool non_centred,
                          const PaddedGrid& g) {
    std::vector<double> sum_a(static_cast<std::size_t>(g.size), 0.0), sum_b(static_cast<std::size_t>(g.size), 0.0);
    for (std::int64_t i = 0; i < g.size; ++i) out.data[i] = counts.data[i] = 0.0;
    // Only cells present in both inputs are visited, unlike in the one-dimensional direct form.
    detail::for_each_present_pair(a, b, g, [&](std::int64_t p, double ax, double by) {
        out.data[p] += ax * by;
        counts.data[p] += 1;
        sum_a[p] += ax;
        sum_b[p] += by;
    });
    for (std::int64_t i = 0; i < g.size; ++i) {
        const double c = counts.data[i];
        // A lag without pairs keeps value 0 and count 0.
        if (c > 0) {
            out.data[i] /= c;
            if (!non_centred) out.data[i] -= (sum_a[i] / c) * (sum_b[i] / c);
        }
    }
}

}  // namespace

void covariance_map(double* out, double* counts, const double* a, const double* b, bool non_centred,
                    std::int64_t out_length, std::int64_t a_length, std::int64_t b_length) {
    const PaddedGrid g = detail::padded_grid(a_length, b_length);
    check_raw_length(out_length, g);
    // Only out_length is checked; counts is written over the same g.size values.
    covariance_transform(out, counts, raw_view(a, a_length), raw_view(b, b_length), non_centred, g);
}

void covariance_map(std::vector<double>& out, std::vector<double>& counts, const std::vector<double>& a,
                    const std::vector<double>& b, bool non_centred) {
    const PaddedGrid g = detail::padded_grid(static_cast<std::int64_t>(a.size()), static_cast<std::int64_t>(b.size()));
    // Both vectors must already hold exactly the padded count; neither is resized.
    if (static_cast<std::int64_t>(out.size()) != g.size || static_cast<std::int64_t>(counts.size()) != g.size)
        throw std::invalid_argument("the outputs must hold " + std::to_string(g.size) + " values");
    covariance_transform(out.data(), counts.data(), raw_view(a.data(), static_cast<std::int64_t>(a.size())),
                         raw_view(b.data(), static_cast<std::int64_t>(b.size())), non_centred, g);
}

void covariance_map(array& out, array& counts, const array& a, const array& b, bool non_centred) {
    const int dims = dims_of(a);
    // An ndim that dims_of maps to 0 leaves both outputs untouched.
    if (dims == 0) return;
    const PaddedGrid g = detail::padded_grid(a, b, dims);
    detail::shape_output(out, g, "out");
    detail::shape_output(counts, g, "counts");
    covariance_transform(out.data, counts.data, a, b, non_centred, g);
}

void covariance_map(array& out, array& counts, const array& a, bool non_centred) {
    covariance_map(out, counts, a, a, non_centred);
}

void covariance_map(array& out, const array& a, const array& b, bool non_centred) {
    // A scratch counts array at out's current size, shaped and checked like out and dropped on
    // return.
    array counts(out.size, 0.0);
    covariance_map(out, counts, a, b, non_centred);
}

void covariance_map(array& out, const array& a, bool non_centred) { covariance_map(out, a, a, non_centred); }

void covariance_map_direct(double* out, double* counts, const double* a, const double* b, bool non_centred,
                           std::int64_t out_length, std::int64_t a_length, std::int64_t b_length) {
    const PaddedGrid g = detail::padded_grid(a_length, b_length);
    check_raw_length(out_length, g);
    covariance_direct_1d(out, counts, a, b, non_centred, a_length, b_length, g);
}

void covariance_map_direct(array& out, array& counts, const array& a, const array& b, bool non_centred) {
    const int dims = dims_of(a);
    if (dims == 0) return;
    const PaddedGrid g = detail::padded_grid(a, b, dims);
    detail::shape_output(out, g, "out");
    detail::shape_output(counts, g, "counts");
    // One dimension takes the flat sizes and every index pair; higher dimensions walk only present
    // pairs.
    if (dims == 1)
        covariance_direct_1d(out.data, counts.data, a.data, b.data, non_centred, a.size, b.size, g);
    else
        covariance_direct_nd(out, counts, a, b, non_centred, g);
}

void covariance_map_direct(array& out, array& counts, const array& a, bool non_centred) {
    covariance_map_direct(out, counts, a, a, non_centred);
}

void covariance_map_direct(array& out, const array& a, const array& b, bool non_centred) {
    array counts(out.size, 0.0);
    covariance_map_direct(out, counts, a, b, non_centred);
}

void covariance_map_direct(array& out, const array& a, bool non_centred) {
    covariance_map_direct(out, a, a, non_centred);
}

void cross_variogram_map(array& out, array& counts, const array& a, const array& b) {
    // Extents are compared on all three axes, and the padded grid is always built in three
    // dimensions.
    if (a.n0 != b.n0 || a.n1 != b.n1 || a.n2 != b.n2)
        throw std::invalid_argument("cross_variogram_map needs two arrays of equal extents");
    const PaddedGrid g = detail::padded_grid(a, b, 3);
    detail::shape_output(out, g, "out");
    detail::shape_output(counts, g, "counts");
    // With an empty input, the outputs are shaped and nothing is transformed.
    if (g.size == 0) return;
    // Only NaN is missing here: a cell takes part when neither value is NaN.
    const TransformGrid t = lags_of(g, b);
    const std::int64_t e[3] = {a.n0, a.n1, a.n2};
    // both evaluates f only where neither value is NaN and puts 0 elsewhere, giving that field's
    // spectrum over the lag grid.
    const auto both = [&](auto&& f) {
        return detail::corner_spectrum(t, e, [&](std::int64_t i, std::int64_t j, std::int64_t k) {
            const double x = a(i, j, k), y = b(i, j, k);
            return !std::isnan(x) && !std::isnan(y) ? f(x, y) : 0.0;
        });
    };
    // As in the variogram map, the data are centred on their means (over the
    // finite values of the cells that take part), which changes nothing but
    // the rounding of data far from zero.
    double sum_a = 0.0, sum_b = 0.0, n_a = 0.0, n_b = 0.0;
    for (std::int64_t i = 0; i < a.size; ++i) {
        if (std::isnan(a.data[i]) || std::isnan(b.data[i])) continue;
        if (present(a.data[i])) sum_a += a.data[i], n_a += 1;
        if (present(b.data[i])) sum_b += b.data[i], n_b += 1;
    }
    const double ca = n_a > 0 ? sum_a / n_a : 0.0, cb = n_b > 0 ? sum_b / n_b : 0.0;
    // fi marks the cells that take part, fp carries the centred products, and fa and fb carry each
    // side's centred values; variogram_from_spectra combines the four into out and counts.
    complex_array fi = both([](double, double) { return 1.0; });
    complex_array fp = both([&](double x, double y) { return (x - ca) * (y - cb); });
    const complex_array fa = both([&](double x, double) { return x - ca; });
    const complex_array fb = both([&](double, double y) { return y - cb; });
    detail::variogram_from_spectra(out.data, counts.data, fp, fi, fa, fb, t);
}

}  // namespace quorvane::fft
