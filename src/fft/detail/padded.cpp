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

complex_array forward(const double* in, const PaddedGrid& g) {
    complex_array spectrum;
    switch (g.dims) {
        case 1: spectrum.forward(in, g.n[0]); break;
        case 2: spectrum.forward(in, g.n[0], g.n[1]); break;
        default: spectrum.forward(in, g.n[0], g.n[1], g.n[2]); break;
    }
    return spectrum;
}

void backward(complex_array& spectrum, double* out, const PaddedGrid& g) {
    switch (g.dims) {
        case 1: spectrum.backward(out, g.n[0]); break;
        case 2: spectrum.backward(out, g.n[0], g.n[1]); break;
        default: spectrum.backward(out, g.n[0], g.n[1], g.n[2]); break;
    }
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
