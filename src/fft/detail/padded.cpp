#include "fft/detail/padded.h"

#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"

namespace quorvane::fft::detail {

namespace {

// An empty input leaves n - 1 positions; two empty inputs would need -1.
std::int64_t lag_extent(std::int64_t n_a, std::int64_t n_b) {
    if (n_a < 0 || n_b < 0) throw std::invalid_argument("negative array extent");
    if (n_a + n_b < 1) throw std::length_error("cannot create std::vector larger than max_size()");
    return n_a + n_b - 1;
}

bool seven_smooth(std::int64_t n) {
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
    }
    t.size = element_count(t.m[0], t.m[1], t.m[2]);
    return t;
}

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
    for (std::int64_t m = std::max<std::int64_t>(n, 1);; ++m) {
        const bool power_of_two = (m & (m - 1)) == 0;
        if (seven_smooth(m) && !(several_axes && power_of_two && m > 128)) return m;
    }
}

TransformGrid convolution_grid(const PaddedGrid& g) { return transform_grid(g, g.n); }

TransformGrid lag_grid(const PaddedGrid& g, const std::int64_t b_extents[3]) {
    std::int64_t split[3];
    for (int d = 0; d < 3; ++d) split[d] = d < g.dims ? b_extents[d] : 1;
    return transform_grid(g, split);
}

complex_array forward(const double* in, const TransformGrid& t) {
    complex_array spectrum;
    switch (t.out.dims) {
        case 1: spectrum.forward(in, t.m[0]); break;
        case 2: spectrum.forward(in, t.m[0], t.m[1]); break;
        default: spectrum.forward(in, t.m[0], t.m[1], t.m[2]); break;
    }
    return spectrum;
}

void backward(complex_array& spectrum, double* out, const TransformGrid& t, std::vector<double>& scratch) {
    scratch.resize(static_cast<std::size_t>(t.size));
    switch (t.out.dims) {
        case 1: spectrum.backward(scratch.data(), t.m[0]); break;
        case 2: spectrum.backward(scratch.data(), t.m[0], t.m[1]); break;
        default: spectrum.backward(scratch.data(), t.m[0], t.m[1], t.m[2]); break;
    }
    const PaddedGrid& g = t.out;
    const auto source = [&](std::int64_t p, int d) { return p < t.split[d] ? p : t.m[d] - (g.n[d] - p); };
    const double scale = 1.0 / static_cast<double>(t.size);
    for (std::int64_t i = 0; i < g.n[0]; ++i)
        for (std::int64_t j = 0; j < g.n[1]; ++j) {
            const std::int64_t row = t.at(source(i, 0), source(j, 1), 0);
            double* to = out + g.at(i, j, 0);
            for (std::int64_t k = 0; k < g.n[2]; ++k) to[k] = scratch[row + source(k, 2)] * scale;
        }
}

void backward(complex_array& spectrum, double* out, const TransformGrid& t) {
    std::vector<double> scratch;
    backward(spectrum, out, t, scratch);
}

void shape_output(array& out, const PaddedGrid& g, const char* name) {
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
