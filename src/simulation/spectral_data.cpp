/*
 * Holds the DFT spectrum of a real 1-D signal in polar and Cartesian arrays that are kept in step.
 * The public constructor derives real and imaginary parts from magnitude and phase, forward fills
 * all four from an FFT, and every transform builds its result through that constructor, so the
 * Cartesian parts are always recomputed from the polar ones. backward reads only real and imag.
 * The default constructor is private, so outside code cannot create a spectrum whose arrays are
 * out of step.
 */
#include "simulation/spectral_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fft/array.h"

namespace quorvane {

namespace {

// Entry d moves to (d + c/2) mod c: for c = 5, entry 0 goes to 2 and entry 3 to 0; for c = 4,
// entries 0 and 2 swap.
std::vector<double> shifted(const std::vector<double>& x, bool shift) {
    if (!shift) return x;
    const std::size_t c = x.size();
    std::vector<double> y(c);
    for (std::size_t d = 0; d < c; ++d) y[(d + c / 2) % c] = x[d];
    return y;
}

}  // namespace

SpectralData1D::SpectralData1D(const std::vector<double>& magnitude_, const std::vector<double>& phase_)
    : magnitude(magnitude_), phase(phase_) {
    // The check comes first, so mismatched lists never reach the loop, which indexes phase by
    // magnitude's length.
    if (magnitude.size() != phase.size())
        throw std::invalid_argument("magnitude and phase must have the same length: " +
                                    std::to_string(magnitude.size()) + " and " + std::to_string(phase.size()));
    imag.resize(magnitude.size());
    real.resize(magnitude.size());
    for (std::size_t i = 0; i < magnitude.size(); ++i) {
        imag[i] = magnitude[i] * std::sin(phase[i]);
        real[i] = magnitude[i] * std::cos(phase[i]);
    }
}

SpectralData1D SpectralData1D::forward(const std::vector<double>& data) {
    if (data.empty()) throw std::invalid_argument("the spectrum of an empty signal is not defined");
    const std::int64_t n = static_cast<std::int64_t>(data.size());
    // Over the extents (n, 1, 1) the halved last axis has length 1, so all n
    // bins come back.
    fft::complex_array spectrum;
    spectrum.forward(data.data(), n, 1, 1);
    SpectralData1D s;
    s.magnitude.resize(data.size());
    s.phase.resize(data.size());
    s.imag.resize(data.size());
    s.real.resize(data.size());
    for (std::int64_t k = 0; k < n; ++k) {
        // Entry [0] holds the real part and entry [1] the imaginary part of bin k.
        const double re = spectrum.data[k][0], im = spectrum.data[k][1];
        s.real[k] = re;
        s.imag[k] = im;
        s.magnitude[k] = std::sqrt(re * re + im * im);
        s.phase[k] = std::atan2(im, re);
    }
    return s;
}

std::vector<double> SpectralData1D::backward() const {
    if (magnitude.empty()) throw std::invalid_argument("the signal of an empty spectrum is not defined");
    const std::int64_t n = static_cast<std::int64_t>(size());
    fft::complex_array spectrum(n);
    for (std::int64_t k = 0; k < n; ++k) {
        spectrum.data[k][0] = real[k];
        spectrum.data[k][1] = imag[k];
    }
    fft::array signal(n, 0.0);
    signal.backward(spectrum);
    std::vector<double> values(signal.storage);
    // Dividing by n applies the 1/n of the inverse DFT, so a signal's forward spectrum brings back
    // its samples.
    for (double& v : values) v /= static_cast<double>(n);
    return values;
}

SpectralData1D SpectralData1D::filter_frequencies(const std::vector<int>& frequencies) const {
    // Unlisted bins get magnitude and phase 0; a duplicate index just copies the same bin twice.
    std::vector<double> m(magnitude.size(), 0.0), p(phase.size(), 0.0);
    for (const int f : frequencies) {
        if (f < 0 || static_cast<std::size_t>(f) >= magnitude.size())
            throw std::out_of_range("frequency index " + std::to_string(f) + " outside a spectrum of " +
                                    std::to_string(magnitude.size()) + " bins");
        m[f] = magnitude[f];
        p[f] = phase[f];
    }
    // The constructor recomputes real and imag from the kept polar values, so kept bins match the
    // originals up to rounding.
    return SpectralData1D(m, p);
}

SpectralData1D SpectralData1D::smooth_frequencies(int window_size) const {
    if (window_size < 0) throw std::invalid_argument("window_size must not be negative");
    const std::int64_t n = static_cast<std::int64_t>(size()), w = window_size;
    std::vector<double> s(magnitude.size());
    double total = 0.0, smoothed_total = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        // The window is clipped at both ends: for n = 5 and w = 1, bin 0 averages bins 0..1 and
        // bin 2 averages bins 1..3; w = 0 leaves each magnitude unchanged.
        const std::int64_t first = std::max<std::int64_t>(0, i - w), last = std::min(n - 1, i + w);
        double sum = 0.0;
        for (std::int64_t j = first; j <= last; ++j) sum += magnitude[j];
        s[i] = sum / static_cast<double>(last - first + 1);
        total += magnitude[i];
        smoothed_total += s[i];
    }
    // All-zero magnitudes stay zero rather than becoming 0/0.
    if (smoothed_total != 0.0)
        for (double& v : s) v *= total / smoothed_total;
    return SpectralData1D(s, phase);
}

std::tuple<std::vector<double>, std::vector<double>> SpectralData1D::polar(bool shift) const {
    return {shifted(magnitude, shift), shifted(phase, shift)};
}

std::tuple<std::vector<double>, std::vector<double>> SpectralData1D::cartesian(bool shift) const {
    return {shifted(real, shift), shifted(imag, shift)};
}

}  // namespace quorvane
