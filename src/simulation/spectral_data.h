#pragma once

#include <cstddef>
#include <tuple>
#include <vector>

namespace quorvane {

// The discrete Fourier spectrum of a one-dimensional real signal of n samples:
// n bins (bin k is k/n cycles per sample; bins n - k and k are conjugates),
// each in polar form (magnitude, phase in radians) and Cartesian form (real,
// imaginary). Immutable: every operation returns a new spectrum.
class SpectralData1D {
public:
    // imag = magnitude sin(phase), real = magnitude cos(phase). Throws
    // std::invalid_argument when the two lists differ in length.
    SpectralData1D(const std::vector<double>& magnitude, const std::vector<double>& phase);

    // The unnormalised transform X[k] = sum over t of data[t] exp(-2 pi i k t / n),
    // all n bins. Throws std::invalid_argument for an empty signal.
    static SpectralData1D forward(const std::vector<double>& data);
    // The real signal of this spectrum, from its real and imaginary parts; bins
    // above n/2 are taken as the conjugates of those below. Throws
    // std::invalid_argument for an empty spectrum.
    std::vector<double> backward() const;

    // The listed bins kept, every other bin 0. Throws std::out_of_range for an
    // index outside [0, n).
    SpectralData1D filter_frequencies(const std::vector<int>& frequencies) const;
    // Magnitudes replaced by their means over windows of window_size bins on
    // each side (clipped to the spectrum), rescaled to the same total; phases
    // kept. Throws std::invalid_argument for a negative window_size.
    SpectralData1D smooth_frequencies(int window_size) const;

    // (magnitude, phase) and (real, imag); with shift, each list rotated so that
    // entry d moves to (d + n/2) mod n, the zero frequency to the middle.
    std::tuple<std::vector<double>, std::vector<double>> polar(bool shift = false) const;
    std::tuple<std::vector<double>, std::vector<double>> cartesian(bool shift = false) const;

    std::size_t size() const { return magnitude.size(); }

    std::vector<double> magnitude;
    std::vector<double> phase;
    std::vector<double> imag;
    std::vector<double> real;

private:
    SpectralData1D() = default;
};

}  // namespace quorvane
