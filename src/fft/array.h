#pragma once

#include <fftw3.h>

#include <Eigen/Core>
#include <complex>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

namespace quorvane::fft {

class complex_array;

// Negative indices wrap once periodically (-1 is the last cell); indices at or
// above the extent are the caller's to avoid.
inline std::int64_t wrap_index(std::int64_t i, std::int64_t extent) { return i < 0 ? (i + extent) % extent : i; }

// A real array of one to three dimensions, row-major (n2 fastest). An array
// whose storage is empty while data points elsewhere is a view of memory that
// it does not own.
class array {
public:
    std::int64_t n0 = 1;
    std::int64_t n1 = 1;
    std::int64_t n2 = 1;
    std::int64_t ndim = 1;
    std::int64_t size = 0;
    double* data = nullptr;
    std::vector<double> storage;

    array(std::int64_t n, double value);
    array(std::int64_t n0, std::int64_t n1, double value);
    array(std::int64_t n0, std::int64_t n1, std::int64_t n2);
    array(std::int64_t n0, std::int64_t n1, std::int64_t n2, double value);
    // A view: the memory must outlive the array.
    array(double* view, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    // An owning copy of n0*n1*n2 values.
    array(const double* values, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    array(const std::vector<double>& values, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    explicit array(const Eigen::MatrixXd& m);
    array(const array& other);
    array& operator=(const array& other);
    virtual ~array() = default;

    bool is_view() const { return storage.empty() && data != nullptr; }

    std::int64_t index(std::int64_t i) const { return wrap_index(i, n0); }
    std::int64_t index(std::int64_t i, std::int64_t j) const { return wrap_index(j, n1) + n1 * wrap_index(i, n0); }
    std::int64_t index(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return wrap_index(k, n2) + n2 * (wrap_index(j, n1) + n1 * wrap_index(i, n0));
    }
    double& operator()(std::int64_t i) { return data[index(i)]; }
    double& operator()(std::int64_t i, std::int64_t j) { return data[index(i, j)]; }
    double& operator()(std::int64_t i, std::int64_t j, std::int64_t k) { return data[index(i, j, k)]; }
    double operator()(std::int64_t i) const { return data[index(i)]; }
    double operator()(std::int64_t i, std::int64_t j) const { return data[index(i, j)]; }
    double operator()(std::int64_t i, std::int64_t j, std::int64_t k) const { return data[index(i, j, k)]; }
    double& operator[](std::int64_t i) { return data[i]; }
    double operator[](std::int64_t i) const { return data[i]; }

    array& operator+=(const array& other);
    // Every one of the size elements times s.
    array& operator*=(double s);

    // N times the inverse transform of a half spectrum, into this array's extents.
    void backward(const complex_array& spectrum);

    double mean_squared_difference(const array& other) const;
    double mean_absolute_difference(const array& other) const;
    // n0 rows, n1*n2 columns.
    Eigen::MatrixXd to_matrix() const;

private:
    void own(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t dims);
};

// A complex array of one to three dimensions whose memory comes from the FFT
// library's allocator, so that plans read and write it directly.
class complex_array {
public:
    std::int64_t size = 0;
    std::int64_t ndim = 1;
    std::int64_t n0 = 1;
    std::int64_t n1 = 1;
    std::int64_t n2 = 1;
    fftw_complex* data = nullptr;

    complex_array() = default;
    explicit complex_array(std::int64_t n);
    complex_array(std::int64_t n0, std::int64_t n1);
    complex_array(std::int64_t n0, std::int64_t n1, std::int64_t n2);
    complex_array(const double* re, const double* im, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    complex_array(const double* re, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    complex_array(const std::vector<std::complex<double>>& values, std::int64_t n0, std::int64_t n1,
                  std::int64_t n2);
    explicit complex_array(const array& a, double scale = 1.0);
    // Adopts a buffer from fftw_malloc.
    explicit complex_array(fftw_complex* buffer);
    explicit complex_array(const Eigen::MatrixXd& m);
    complex_array(const complex_array& other);
    complex_array(complex_array&& other) noexcept;
    complex_array& operator=(const complex_array& other);
    complex_array& operator=(complex_array&& other) noexcept;
    virtual ~complex_array();

    // (m cos p, m sin p) per element.
    static complex_array from_polar(const double* magnitude, const double* phase, std::int64_t n0, std::int64_t n1,
                                    std::int64_t n2);

    std::int64_t index(std::int64_t i) const { return wrap_index(i, n0); }
    std::int64_t index(std::int64_t i, std::int64_t j) const { return wrap_index(j, n1) + n1 * wrap_index(i, n0); }
    std::int64_t index(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return wrap_index(k, n2) + n2 * (wrap_index(j, n1) + n1 * wrap_index(i, n0));
    }
    std::complex<double>& operator()(std::int64_t i) { return at(index(i)); }
    std::complex<double>& operator()(std::int64_t i, std::int64_t j) { return at(index(i, j)); }
    std::complex<double>& operator()(std::int64_t i, std::int64_t j, std::int64_t k) { return at(index(i, j, k)); }
    std::complex<double>& operator[](std::int64_t i) { return at(i); }
    std::complex<double> operator[](std::int64_t i) const { return {data[i][0], data[i][1]}; }
    double& real(std::int64_t i) { return data[i][0]; }
    double& imag(std::int64_t i) { return data[i][1]; }
    double norm(std::int64_t i) const { return data[i][0] * data[i][0] + data[i][1] * data[i][1]; }
    double arg(std::int64_t i) const;

    void set_data(fftw_complex* buffer, std::int64_t n);
    void set_data(fftw_complex* buffer, std::int64_t n0, std::int64_t n1);
    void set_data(fftw_complex* buffer, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    void resize(std::int64_t n);
    void resize(std::int64_t n0, std::int64_t n1);
    void resize(std::int64_t n0, std::int64_t n1, std::int64_t n2);

    // Every element times s; an element whose plain product has a NaN part takes
    // the standard library's product instead, which recovers infinite operands.
    complex_array& operator*=(const std::complex<double>& s);
    complex_array& operator*=(double s);

    // this[i] = a[i] * b[i] and a[i] * conj(b[i]); a and b are other arrays.
    void multiply(const complex_array& a, const complex_array& b);
    void multiply_conjugate(const complex_array& a, const complex_array& b);

    std::tuple<std::vector<double>, std::vector<double>> polar() const;
    std::vector<std::complex<double>> to_vector() const;

    // Real-to-complex forward transforms into the half spectrum (n_last/2 + 1
    // values along the last axis), unnormalised.
    void forward(const double* in, std::int64_t n);
    void forward(const double* in, std::int64_t n0, std::int64_t n1);
    void forward(const double* in, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    void forward(const std::vector<double>& in, std::int64_t n) { forward(in.data(), n); }
    void forward(const std::vector<double>& in, std::int64_t n0, std::int64_t n1) { forward(in.data(), n0, n1); }
    void forward(const std::vector<double>& in, std::int64_t n0, std::int64_t n1, std::int64_t n2) {
        forward(in.data(), n0, n1, n2);
    }
    void forward(const array& a);

    // Complex-to-real backward transforms of this half spectrum (which they may
    // overwrite) into out: N times the inverse transform.
    void backward(double* out, std::int64_t n);
    void backward(double* out, std::int64_t n0, std::int64_t n1);
    void backward(double* out, std::int64_t n0, std::int64_t n1, std::int64_t n2);

    // Complex-to-complex transforms, sign -1 and +1.
    void forward_dft(const complex_array& in, std::int64_t n);
    void forward_dft(const complex_array& in, std::int64_t n0, std::int64_t n1);
    void forward_dft(const complex_array& in, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    void forward_dft(const complex_array& in);
    void backward_dft(const complex_array& in, std::int64_t n);
    void backward_dft(const complex_array& in, std::int64_t n0, std::int64_t n1);
    void backward_dft(const complex_array& in, std::int64_t n0, std::int64_t n1, std::int64_t n2);
    void backward_dft(const complex_array& in);

private:
    std::complex<double>& at(std::int64_t i) { return reinterpret_cast<std::complex<double>&>(data[i]); }
    void adopt(fftw_complex* buffer, std::int64_t dims, std::int64_t a, std::int64_t b, std::int64_t c);
    void allocate(std::int64_t dims, std::int64_t a, std::int64_t b, std::int64_t c);
    void release();
    void dft(const complex_array& in, int sign, int dims, std::int64_t a, std::int64_t b, std::int64_t c);
};

// Moves in[index(i, j, k)] to index((s0 + n0 + i) mod n0, ...) of a new vector
// of NaN; each shift is at least minus its extent.
std::vector<double> roll(const double* in, std::int64_t s0, std::int64_t s1, std::int64_t s2,
                         const std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>& index,
                         std::int64_t n0, std::int64_t n1, std::int64_t n2);

// Arrays of extents (rows, cols, 1), and of (n0, n1, n2) from an n0 x (n1 * n2)
// matrix (the inverse of array::to_matrix); ndim 3. The second throws
// std::invalid_argument when the matrix has another shape.
array array_from_matrix(const Eigen::MatrixXd& m);
array array_from_matrix(const Eigen::MatrixXd& m, std::int64_t n0, std::int64_t n1, std::int64_t n2);

// Real and imaginary parts of a complex array, as an array of its extents (ndim 3).
array real_part(const complex_array& c);
array imag_part(const complex_array& c);

std::vector<std::complex<double>> polar_to_complex(
    const std::tuple<std::vector<double>, std::vector<double>>& magnitude_phase);

// out = a * b, and out = a * conj(b).
void complex_product(fftw_complex& out, const fftw_complex& a, const fftw_complex& b);
void conjugate_product(fftw_complex& out, const fftw_complex& a, const fftw_complex& b);

}  // namespace quorvane::fft
