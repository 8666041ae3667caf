/*
 * Sizes the padded output grids and the FFT grids behind the lag and convolution forms, and runs
 * their in-place transforms. A caller takes padded_grid, then convolution_grid or lag_grid, and
 * fills a zero_spectrum through corner_spectrum, which calls forward_in_place. It then multiplies
 * spectra and calls backward, which scales the result and copies the output positions out.
 * variogram_from_spectra chains two backward passes into a map and its pair counts.
 */
#include "fft/detail/padded.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "fft/detail/plan.h"

namespace quorvane::fft::detail {

namespace {

// An empty input leaves n - 1 positions; two empty inputs would need -1.
std::int64_t lag_extent(std::int64_t n_a, std::int64_t n_b) {
    // Two zero extents are refused; one zero extent with a positive one gives n - 1, e.g. 0 and 4
    // give 3.
    if (n_a < 0 || n_b < 0) throw std::invalid_argument("negative array extent");
    if (n_a + n_b < 1) throw std::length_error("cannot create std::vector larger than max_size()");
    return n_a + n_b - 1;
}

bool seven_smooth(std::int64_t n) {
    // n is 7-smooth when only 1 is left, e.g. 270 = 2 · 27 · 5 leaves 1, while 258 = 2 · 3 · 43
    // leaves 43.
    for (const std::int64_t p : {2, 3, 5, 7})
        while (n % p == 0) n /= p;
    return n == 1;
}

TransformGrid transform_grid(const PaddedGrid& g, const std::int64_t split[3]) {
    TransformGrid t;
    t.out = g;
    for (int d = 0; d < 3; ++d) {
        t.m[d] = d < g.dims ? fast_length(g.n[d], g.dims > 1) : 1;
        t.split[d] = split[d];
        t.real[d] = t.m[d];
    }
    t.size = element_count(t.m[0], t.m[1], t.m[2]);
    // backward casts each length to int for the planner, so longer axes are refused here.
    for (const std::int64_t m : t.m)
        if (m > std::numeric_limits<int>::max())
            throw std::invalid_argument("FFT extent out of range: " + std::to_string(m));
    const int last = g.dims - 1;
    // Only the last axis is padded for the in-place layout: m = 10 gives 12 doubles, room for 6
    // complex values.
    t.real[last] = 2 * (t.m[last] / 2 + 1);
    t.spectrum_size = element_count(t.real[0], t.real[1], t.real[2]) / 2;
    return t;
}

using Dim = fftw_iodim64;

}  // namespace

PaddedGrid padded_grid(const array& a, const array& b, int dims) {
    if (dims == 1) return padded_grid(a.size, b.size);
    PaddedGrid g;
    g.dims = dims;
    g.n[0] = lag_extent(a.n0, b.n0);
    g.n[1] = lag_extent(a.n1, b.n1);
    if (dims == 3) g.n[2] = lag_extent(a.n2, b.n2);
    g.size = element_count(g.n[0], g.n[1], g.n[2]);
    return g;
}

PaddedGrid padded_grid(std::int64_t n_a, std::int64_t n_b) {
    PaddedGrid g;
    g.n[0] = lag_extent(n_a, n_b);
    g.size = element_count(g.n[0], 1, 1);
    return g;
}

std::int64_t fast_length(std::int64_t n, bool several_axes) {
    // Searches upwards from max(n, 1). On one axis n = 256 stays 256; with several axes it is
    // skipped, and so is every number up to 269, since each has a prime factor above 7, giving
    // 270.
    for (std::int64_t m = std::max<std::int64_t>(n, 1);; ++m) {
        const bool power_of_two = (m & (m - 1)) == 0;
        if (seven_smooth(m) && !(several_axes && power_of_two && m > 128)) return m;
    }
}

// Split at n: every output position reads back its own transform position.
TransformGrid convolution_grid(const PaddedGrid& g) { return transform_grid(g, g.n); }

TransformGrid lag_grid(const PaddedGrid& g, const std::int64_t b_extents[3]) {
    std::int64_t split[3];
    for (int d = 0; d < 3; ++d) split[d] = d < g.dims ? b_extents[d] : 1;
    return transform_grid(g, split);
}

complex_array zero_spectrum(const TransformGrid& t) {
    complex_array spectrum;
    switch (t.out.dims) {
        case 1: spectrum.resize(t.m[0] / 2 + 1); break;
        case 2: spectrum.resize(t.m[0], t.m[1] / 2 + 1); break;
        default: spectrum.resize(t.m[0], t.m[1], t.m[2] / 2 + 1); break;
    }
    // Zeroes the last-axis padding too; forward_in_place leaves the lines it skips as this zero
    // memory.
    std::fill(&spectrum.data[0][0], &spectrum.data[0][0] + 2 * t.spectrum_size, 0.0);
    return spectrum;
}

void forward_in_place(complex_array& spectrum, const TransformGrid& t, const std::int64_t e[3]) {
    double* real = reinterpret_cast<double*>(spectrum.data);
    fftw_complex* c = spectrum.data;
    const std::int64_t m0 = t.m[0], m1 = t.m[1], m2 = t.m[2];
    if (t.out.dims == 1) {
        run_once([&] { return fftw_plan_dft_r2c_1d(static_cast<int>(m0), real, c, real_plan_flags); });
        return;
    }
    if (t.out.dims == 2) {
        // Rows of the box along axis 1, then every column along axis 0.
        const std::int64_t h = m1 / 2 + 1;
        // Row i of the box is transformed where it lies, 2h doubles (h complex values) after row i
        // - 1. Rows outside the box are all zeros, which are already their own transform.
        const Dim row = {m1, 1, 1}, rows = {e[0], 2 * h, h};
        run_once([&] { return fftw_plan_guru64_dft_r2c(1, &row, 1, &rows, real, c, real_plan_flags); });
        const Dim column = {m0, h, h}, columns = {h, 1, 1};
        run_once([&] { return fftw_plan_guru64_dft(1, &column, 1, &columns, c, c, FFTW_FORWARD, real_plan_flags); });
        return;
    }
    // Lines of the box along axis 2, then along axis 1 in the planes i of the
    // box, then along axis 0 everywhere.
    const std::int64_t h = m2 / 2 + 1;
    const Dim line = {m2, 1, 1};
    const Dim lines[2] = {{e[0], m1 * 2 * h, m1 * h}, {e[1], 2 * h, h}};
    run_once([&] { return fftw_plan_guru64_dft_r2c(1, &line, 2, lines, real, c, real_plan_flags); });
    const Dim middle = {m1, h, h};
    const Dim planes[2] = {{e[0], m1 * h, m1 * h}, {h, 1, 1}};
    // Only planes below e[0] hold non-zero values at this step.
    run_once([&] { return fftw_plan_guru64_dft(1, &middle, 2, planes, c, c, FFTW_FORWARD, real_plan_flags); });
    const Dim first = {m0, m1 * h, m1 * h};
    const Dim rest[2] = {{m1, h, h}, {h, 1, 1}};
    // Axis 0 runs over every line, as it mixes the box's planes with the zero ones.
    run_once([&] { return fftw_plan_guru64_dft(1, &first, 2, rest, c, c, FFTW_FORWARD, real_plan_flags); });
}

void backward(complex_array& spectrum, double* out, const TransformGrid& t) {
    double* real = reinterpret_cast<double*>(spectrum.data);
    fftw_complex* c = spectrum.data;
    const int m0 = static_cast<int>(t.m[0]), m1 = static_cast<int>(t.m[1]), m2 = static_cast<int>(t.m[2]);
    // The complex-to-real transform runs in place over the whole grid and overwrites the spectrum.
    run_once([&] {
        switch (t.out.dims) {
            case 1: return fftw_plan_dft_c2r_1d(m0, c, real, real_plan_flags);
            case 2: return fftw_plan_dft_c2r_2d(m0, m1, c, real, real_plan_flags);
            default: return fftw_plan_dft_c2r_3d(m0, m1, m2, c, real, real_plan_flags);
        }
    });
    const PaddedGrid& g = t.out;
    // Below split[d], position p reads p; above it, p keeps its distance from the axis end. With n
    // = 11, split 7 and m = 12, positions 7 to 10 (lags -4 to -1) read 8 to 11.
    const auto source = [&](std::int64_t p, int d) { return p < t.split[d] ? p : t.m[d] - (g.n[d] - p); };
    // The library's transforms are unnormalised, so a forward and backward pass multiplies by m0
    // m1 m2.
    const double scale = 1.0 / static_cast<double>(t.size);
    for (std::int64_t i = 0; i < g.n[0]; ++i)
        for (std::int64_t j = 0; j < g.n[1]; ++j) {
            const double* line = real + t.at(source(i, 0), source(j, 1), 0);
            double* to = out + g.at(i, j, 0);
            for (std::int64_t k = 0; k < g.n[2]; ++k) to[k] = line[source(k, 2)] * scale;
        }
}

double mean_of_present(const double* values, std::int64_t n) {
    double sum = 0.0, first = 0.0;
    std::int64_t count = 0;
    bool equal = true;
    for (std::int64_t i = 0; i < n; ++i)
        if (present(values[i])) {
            if (count == 0) first = values[i];
            equal = equal && values[i] == first;
            sum += values[i];
            ++count;
        }
    if (count == 0) return 0.0;
    // Equal values are their own mean: every deviation is exactly 0, where
    // the rounded sum / count would leave them all the same small number.
    if (equal) return first;
    return sum / static_cast<double>(count);
}

void variogram_from_spectra(double* out, double* counts, complex_array& fp, complex_array& fi,
                            const complex_array& fa, const complex_array& fb, const TransformGrid& t) {
    for (std::int64_t s = 0; s < fi.size; ++s) {
        // re_pi is Re(FP conj(FI)), which is half of FP conj(FI) + FI conj(FP); re_ab is Re(FA
        // conj(FB)) in the same way.
        const double re_pi = fp.data[s][0] * fi.data[s][0] + fp.data[s][1] * fi.data[s][1];
        const double re_ab = fa.data[s][0] * fb.data[s][0] + fa.data[s][1] * fb.data[s][1];
        fp.data[s][0] = 2 * re_pi - 2 * re_ab;
        fp.data[s][1] = 0.0;
        fi.data[s][0] = fi.norm(s);
        fi.data[s][1] = 0.0;
    }
    backward(fp, out, t);
    backward(fi, counts, t);
    for (std::int64_t i = 0; i < t.out.size; ++i) {
        // Rounding the counts makes the at-least-one test exact. A lag whose count is rounding
        // noise, such as 1e-13, holds 0 in both outputs, while a count of 3.0000000002 becomes 3.
        counts[i] = whole_count(counts[i]);
        out[i] = counts[i] >= 1 ? out[i] / 2 / counts[i] : 0.0;
    }
}

void check_raw_length(std::int64_t out_length, const PaddedGrid& g) {
    if (out_length < g.size)
        throw std::invalid_argument("the output must hold " + std::to_string(g.size) + " values, not " +
                                    std::to_string(out_length));
}

void shape_output(array& out, const PaddedGrid& g, const char* name) {
    // A null buffer passes only when the grid holds no element.
    if (out.size != g.size || (g.size > 0 && out.data == nullptr))
        throw std::invalid_argument(std::string(name) + " must hold " + std::to_string(g.size) +
                                    " elements (the padded extents), not " + std::to_string(out.size));
    if (g.dims == 1) return;
    out.n0 = g.n[0];
    out.n1 = g.n[1];
    out.n2 = g.n[2];
    out.ndim = g.dims;
}

}  // namespace quorvane::fft::detail
