/*
 * Wraps the FFT library's real and complex transforms for the array types. Each call checks its
 * extents against the planners' int range and allocates a forward result with the library's
 * allocator. It builds the plan inside a lambda handed to run_once, then gives the buffer to the
 * result. Real forward transforms keep only the half spectrum, n/2 + 1 values on the last axis,
 * and backward transforms write straight into the caller's buffer.
 */
#include <limits>
#include <stdexcept>

#include "core/geometry/element_count.h"
#include "fft/array.h"
#include "fft/detail/plan.h"

namespace quorvane::fft {

namespace {

using detail::real_plan_flags;
using detail::run_once;

// Narrows a 64-bit extent to the int the library's planners take; zero, negative or over-int
// extents throw rather than wrap to a bad size.
int extent(std::int64_t n) {
    if (n < 1 || n > std::numeric_limits<int>::max())
        throw std::invalid_argument("FFT extent out of range: " + std::to_string(n));
    return static_cast<int>(n);
}

fftw_complex* alloc_complex(std::int64_t n) {
    auto* buffer = fftw_alloc_complex(static_cast<std::size_t>(n));
    // A null buffer is reported as std::bad_alloc, like a failed new, instead of being planned on.
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

}  // namespace

void complex_array::forward(const double* in, std::int64_t n) {
    const int a = extent(n);
    // Real input of n values has n/2 + 1 independent complex coefficients: n = 8 gives 5, n = 7
    // gives 4.
    fftw_complex* out = alloc_complex(n / 2 + 1);
    run_once([&] { return fftw_plan_dft_r2c_1d(a, const_cast<double*>(in), out, real_plan_flags); });
    set_data(out, n / 2 + 1);
}

void complex_array::forward(const double* in, std::int64_t n0_, std::int64_t n1_) {
    const int a = extent(n0_), b = extent(n1_);
    // Only the last axis is halved: extents (4, 6) allocate 4 × 4 = 16 coefficients.
    fftw_complex* out = alloc_complex(element_count(n0_, n1_ / 2 + 1, 1));
    run_once([&] { return fftw_plan_dft_r2c_2d(a, b, const_cast<double*>(in), out, real_plan_flags); });
    set_data(out, n0_, n1_ / 2 + 1);
}

void complex_array::forward(const double* in, std::int64_t n0_, std::int64_t n1_, std::int64_t n2_) {
    const int a = extent(n0_), b = extent(n1_), c = extent(n2_);
    fftw_complex* out = alloc_complex(element_count(n0_, n1_, n2_ / 2 + 1));
    run_once([&] { return fftw_plan_dft_r2c_3d(a, b, c, const_cast<double*>(in), out, real_plan_flags); });
    set_data(out, n0_, n1_, n2_ / 2 + 1);
}

void complex_array::forward(const array& a) {
    switch (a.ndim) {
        case 1: forward(a.data, a.n0); break;
        case 2: forward(a.data, a.n0, a.n1); break;
        case 3: forward(a.data, a.n0, a.n1, a.n2); break;
        default: break;
    }
}

// Writes n real values into out from this object's n/2 + 1 coefficients; n is the real extent, not
// the halved one. The library's inverse is unnormalised, so forward then backward gives the values
// times n.
void complex_array::backward(double* out, std::int64_t n) {
    const int a = extent(n);
    run_once([&] { return fftw_plan_dft_c2r_1d(a, data, out, real_plan_flags); });
}

void complex_array::backward(double* out, std::int64_t n0_, std::int64_t n1_) {
    const int a = extent(n0_), b = extent(n1_);
    run_once([&] { return fftw_plan_dft_c2r_2d(a, b, data, out, real_plan_flags); });
}

void complex_array::backward(double* out, std::int64_t n0_, std::int64_t n1_, std::int64_t n2_) {
    const int a = extent(n0_), b = extent(n1_), c = extent(n2_);
    run_once([&] { return fftw_plan_dft_c2r_3d(a, b, c, data, out, real_plan_flags); });
}

void array::backward(const complex_array& spectrum) {
    // The transform may overwrite the spectrum, which the callers discard.
    auto& s = const_cast<complex_array&>(spectrum);
    switch (ndim) {
        case 1: s.backward(data, n0); break;
        case 2: s.backward(data, n0, n1); break;
        case 3: s.backward(data, n0, n1, n2); break;
        default: break;
    }
}

// Complex-to-complex transform of in into a new buffer of a·b·c values, which then replaces this
// object's data with dims axes; unused trailing extents are passed as 1, so the count and the
// extent checks stay right.
void complex_array::dft(const complex_array& in, int sign, int dims, std::int64_t a, std::int64_t b,
                        std::int64_t c) {
    const int ea = extent(a), eb = extent(b), ec = extent(c);
    fftw_complex* out = alloc_complex(element_count(a, b, c));
    // FFTW_ESTIMATE plans without trial transforms, so planning overwrites neither in nor out.
    run_once([&] {
        switch (dims) {
            case 1: return fftw_plan_dft_1d(ea, in.data, out, sign, FFTW_ESTIMATE);
            case 2: return fftw_plan_dft_2d(ea, eb, in.data, out, sign, FFTW_ESTIMATE);
            default: return fftw_plan_dft_3d(ea, eb, ec, in.data, out, sign, FFTW_ESTIMATE);
        }
    });
    adopt(out, dims, a, b, c);
}

void complex_array::forward_dft(const complex_array& in, std::int64_t n) { dft(in, FFTW_FORWARD, 1, n, 1, 1); }
void complex_array::forward_dft(const complex_array& in, std::int64_t a, std::int64_t b) {
    dft(in, FFTW_FORWARD, 2, a, b, 1);
}
void complex_array::forward_dft(const complex_array& in, std::int64_t a, std::int64_t b, std::int64_t c) {
    dft(in, FFTW_FORWARD, 3, a, b, c);
}
void complex_array::forward_dft(const complex_array& in) {
    if (in.ndim >= 1 && in.ndim <= 3) dft(in, FFTW_FORWARD, static_cast<int>(in.ndim), in.n0, in.n1, in.n2);
}
void complex_array::backward_dft(const complex_array& in, std::int64_t n) { dft(in, FFTW_BACKWARD, 1, n, 1, 1); }
void complex_array::backward_dft(const complex_array& in, std::int64_t a, std::int64_t b) {
    dft(in, FFTW_BACKWARD, 2, a, b, 1);
}
void complex_array::backward_dft(const complex_array& in, std::int64_t a, std::int64_t b, std::int64_t c) {
    dft(in, FFTW_BACKWARD, 3, a, b, c);
}
void complex_array::backward_dft(const complex_array& in) {
    if (in.ndim >= 1 && in.ndim <= 3) dft(in, FFTW_BACKWARD, static_cast<int>(in.ndim), in.n0, in.n1, in.n2);
}

}  // namespace quorvane::fft
