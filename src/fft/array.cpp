/*
 * Provides the real and complex arrays of the FFT code. array keeps doubles in its own std::vector
 * or, as a view, points at memory it does not own; complex_array owns a single buffer taken from
 * the FFTW allocator and returned to it in release. Constructors set extents, ndim and size
 * through own (array) or allocate and adopt (complex_array), then fill the elements row-major with
 * the last extent fastest. Free functions convert between the two classes and Eigen matrices,
 * multiply complex elements and shift data periodically.
 */
#include "fft/array.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/geometry/element_count.h"

namespace quorvane::fft {

namespace {

// Counts the extents above 1, so (8,1,1) gives 1, (4,4,1) gives 2 and (1,1,1) gives 0.
std::int64_t count_dims(std::int64_t n0, std::int64_t n1, std::int64_t n2) {
    return (n0 > 1 ? 1 : 0) + (n1 > 1 ? 1 : 0) + (n2 > 1 ? 1 : 0);
}

}  // namespace

// ---- array ----

void array::own(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t dims) {
    // Sets only the shape; each constructor points data afterwards, once storage has been filled.
    n0 = a;
    n1 = b;
    n2 = c;
    ndim = dims;
    size = element_count(a, b, c);
}

array::array(std::int64_t n, double value) {
    own(n, 1, 1, 1);
    storage.assign(static_cast<std::size_t>(size), value);
    // An empty storage leaves data null, so is_view (empty storage with non-null data) stays false
    // for an owning array of no elements.
    data = storage.empty() ? nullptr : storage.data();
}

array::array(std::int64_t a, std::int64_t b, double value) {
    own(a, b, 1, 2);
    storage.assign(static_cast<std::size_t>(size), value);
    data = storage.empty() ? nullptr : storage.data();
}

// Zero-filled, and ndim is 3 even when some extents are 1.
array::array(std::int64_t a, std::int64_t b, std::int64_t c) : array(a, b, c, 0.0) {}

array::array(std::int64_t a, std::int64_t b, std::int64_t c, double value) {
    own(a, b, c, 3);
    storage.assign(static_cast<std::size_t>(size), value);
    data = storage.empty() ? nullptr : storage.data();
}

array::array(double* view, std::int64_t a, std::int64_t b, std::int64_t c) {
    // storage stays empty, so is_view holds for any non-null view; ndim follows the extents, so a
    // (5,1,1) view is 1-D.
    own(a, b, c, count_dims(a, b, c));
    data = view;
}

array::array(const double* values, std::int64_t a, std::int64_t b, std::int64_t c) {
    own(a, b, c, count_dims(a, b, c));
    // values must hold at least n0*n1*n2 doubles.
    storage.assign(values, values + size);
    data = storage.empty() ? nullptr : storage.data();
}

array::array(const std::vector<double>& values, std::int64_t a, std::int64_t b, std::int64_t c) {
    own(a, b, c, count_dims(a, b, c));
    // size comes from the extents, not from values.size().
    storage = values;
    data = storage.empty() ? nullptr : storage.data();
}

array::array(const Eigen::MatrixXd& m) {
    // Eigen stores column-major by default while this array is row-major, so the copy below
    // reorders: in a 2x3 matrix, m(1,0) lands in storage[3]. ndim is 2 only when there are several
    // columns, so a 5x1 matrix becomes 1-D.
    const std::int64_t rows = std::max<std::int64_t>(m.rows(), 1);
    const std::int64_t cols = std::max<std::int64_t>(m.cols(), 1);
    own(rows, cols, 1, m.cols() > 1 ? 2 : 1);
    if (m.size() == 0) {
        // Extents of 1 with no element: nothing may be read.
        size = 0;
        return;
    }
    storage.resize(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) storage[j + cols * i] = m(i, j);
    data = storage.data();
}

array::array(const array& other)
    : n0(other.n0), n1(other.n1), n2(other.n2), ndim(other.ndim), size(other.size), storage(other.storage) {
    // data must be repointed: other.data addresses other's storage, except for a view, whose copy
    // shares the same external memory.
    data = other.is_view() ? other.data : (storage.empty() ? nullptr : storage.data());
}

array& array::operator=(const array& other) {
    if (this == &other) return *this;
    n0 = other.n0;
    n1 = other.n1;
    n2 = other.n2;
    ndim = other.ndim;
    size = other.size;
    // A view source is shared rather than copied; an owning source's storage is copied and data
    // repointed at this copy.
    if (other.is_view()) {
        data = other.data;
    } else {
        storage = other.storage;
        data = storage.empty() ? nullptr : storage.data();
    }
    return *this;
}

array& array::operator+=(const array& other) {
    // Adds by flat index over other's size without comparing extents, so other.size must not
    // exceed this size.
    for (std::int64_t i = 0; i < other.size; ++i) data[i] += other.data[i];
    return *this;
}

array& array::operator*=(double s) {
    for (std::int64_t i = 0; i < size; ++i) data[i] *= s;
    return *this;
}

double array::mean_squared_difference(const array& other) const {
    // Each term is divided by n as it is added; e.g. differences 1 and 3 over n = 2 give 0.5 + 4.5
    // = 5. The loops run over this array's extents and read other at the same indices, so other
    // must be at least as large along each axis; a zero extent skips the loops and returns 0.
    const double n = static_cast<double>(n0 * n1 * n2);
    double sum = 0.0;
    for (std::int64_t i = 0; i < n0; ++i)
        for (std::int64_t j = 0; j < n1; ++j)
            for (std::int64_t k = 0; k < n2; ++k) {
                const double d = (*this)(i, j, k) - other(i, j, k);
                sum += d * d / n;
            }
    return sum;
}

double array::mean_absolute_difference(const array& other) const {
    // Same traversal and per-term division as mean_squared_difference, with absolute differences.
    const double n = static_cast<double>(n0 * n1 * n2);
    double sum = 0.0;
    for (std::int64_t i = 0; i < n0; ++i)
        for (std::int64_t j = 0; j < n1; ++j)
            for (std::int64_t k = 0; k < n2; ++k) sum += std::abs((*this)(i, j, k) - other(i, j, k)) / n;
    return sum;
}

Eigen::MatrixXd array::to_matrix() const {
    const std::int64_t a = std::max<std::int64_t>(n0, 1);
    const std::int64_t b = std::max<std::int64_t>(n1, 1);
    const std::int64_t c = std::max<std::int64_t>(n2, 1);
    // Element (i, j, k) goes to column j*c + k, so a (2,3,4) array gives a 2x12 matrix with
    // element (1,2,3) at column 11.
    Eigen::MatrixXd m(a, b * c);
    for (std::int64_t i = 0; i < a; ++i)
        for (std::int64_t j = 0; j < b; ++j)
            for (std::int64_t k = 0; k < c; ++k) m(i, j * c + k) = (*this)(i, j, k);
    return m;
}

// ---- complex_array ----

void complex_array::release() {
    // Clearing data lets release run again, from allocate or the destructor, without freeing
    // twice.
    if (data != nullptr) fftw_free(data);
    data = nullptr;
}

void complex_array::adopt(fftw_complex* buffer, std::int64_t dims, std::int64_t a, std::int64_t b, std::int64_t c) {
    // The current buffer is freed first, so the object owns at most one buffer; buffer must come
    // from the FFTW allocator, as release passes it to fftw_free.
    release();
    data = buffer;
    ndim = dims;
    n0 = a;
    n1 = b;
    n2 = c;
    size = element_count(a, b, c);
}

void complex_array::allocate(std::int64_t dims, std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t n = element_count(a, b, c);
    fftw_complex* buffer = nullptr;
    // No element means no allocation and a null data. On a failed allocation bad_alloc is thrown
    // before adopt, so the old buffer and shape are kept.
    if (n > 0) {
        buffer = fftw_alloc_complex(static_cast<std::size_t>(n));
        if (buffer == nullptr) throw std::bad_alloc();
    }
    adopt(buffer, dims, a, b, c);
}

// These three fix ndim at 1, 2 and 3 whatever the extents, unlike the constructors that use
// count_dims.
complex_array::complex_array(std::int64_t n) { allocate(1, n, 1, 1); }
complex_array::complex_array(std::int64_t a, std::int64_t b) { allocate(2, a, b, 1); }
complex_array::complex_array(std::int64_t a, std::int64_t b, std::int64_t c) { allocate(3, a, b, c); }

complex_array::complex_array(const double* re, const double* im, std::int64_t a, std::int64_t b, std::int64_t c) {
    // re and im must each hold n0*n1*n2 values.
    allocate(count_dims(a, b, c), a, b, c);
    for (std::int64_t i = 0; i < size; ++i) {
        data[i][0] = re[i];
        data[i][1] = im[i];
    }
}

complex_array::complex_array(const double* re, std::int64_t a, std::int64_t b, std::int64_t c) {
    allocate(count_dims(a, b, c), a, b, c);
    for (std::int64_t i = 0; i < size; ++i) {
        data[i][0] = re[i];
        data[i][1] = 0.0;
    }
}

complex_array::complex_array(const std::vector<std::complex<double>>& values, std::int64_t a, std::int64_t b,
                             std::int64_t c) {
    allocate(count_dims(a, b, c), a, b, c);
    for (std::int64_t i = 0; i < size; ++i) {
        data[i][0] = values[i].real();
        data[i][1] = values[i].imag();
    }
}

complex_array complex_array::from_polar(const double* magnitude, const double* phase, std::int64_t a, std::int64_t b,
                                        std::int64_t c) {
    // E.g. magnitude 2 with phase pi/2 gives about (0, 2).
    complex_array result;
    result.allocate(count_dims(a, b, c), a, b, c);
    for (std::int64_t i = 0; i < result.size; ++i) {
        result.data[i][0] = magnitude[i] * std::cos(phase[i]);
        result.data[i][1] = magnitude[i] * std::sin(phase[i]);
    }
    return result;
}

complex_array::complex_array(const array& a, double scale) {
    // size is then taken from a, so an array made from an empty matrix (extents 1, size 0) gives a
    // complex array of size 0 even though one element was allocated. Only the real part is scaled:
    // value 4 with scale 0.5 gives (2, 0).
    allocate(3, a.n0, a.n1, a.n2);
    size = a.size;
    for (std::int64_t i = 0; i < size; ++i) {
        data[i][0] = scale * a.data[i];
        data[i][1] = 0.0;
    }
}

// The buffer is owned and freed by the destructor, but size stays 0 and the extents 1, so element
// loops touch nothing until set_data sets a shape.
complex_array::complex_array(fftw_complex* buffer) : data(buffer) {}

complex_array::complex_array(const Eigen::MatrixXd& m) {
    const std::int64_t rows = std::max<std::int64_t>(m.rows(), 1);
    const std::int64_t cols = std::max<std::int64_t>(m.cols(), 1);
    // Same row-major reordering as the array constructor; an empty matrix keeps data null and size
    // 0.
    if (m.size() == 0) {
        // Extents of 1 with no element: nothing may be read.
        n0 = rows;
        n1 = cols;
        ndim = m.cols() > 1 ? 2 : 1;
        return;
    }
    allocate(m.cols() > 1 ? 2 : 1, rows, cols, 1);
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) {
            data[j + cols * i][0] = m(i, j);
            data[j + cols * i][1] = 0.0;
        }
}

complex_array::complex_array(const complex_array& other) {
    // A source without a buffer yields only its shape, with size 0.
    if (other.data == nullptr) {
        ndim = other.ndim;
        n0 = other.n0;
        n1 = other.n1;
        n2 = other.n2;
        return;
    }
    allocate(other.ndim, other.n0, other.n1, other.n2);
    // Each element is two interleaved doubles, hence 2 * size.
    std::copy(&other.data[0][0], &other.data[0][0] + 2 * size, &data[0][0]);
}

complex_array::complex_array(complex_array&& other) noexcept
    : size(other.size), ndim(other.ndim), n0(other.n0), n1(other.n1), n2(other.n2), data(other.data) {
    // The source is left with no buffer and a one-element shape of size 0, so its destructor frees
    // nothing.
    other.data = nullptr;
    other.size = 0;
    other.ndim = 1;
    other.n0 = other.n1 = other.n2 = 1;
}

complex_array& complex_array::operator=(const complex_array& other) {
    // Without this check allocate would free the buffer before the copy reads it.
    if (this == &other) return *this;
    if (other.data == nullptr) {
        adopt(nullptr, other.ndim, other.n0, other.n1, other.n2);
        // adopt recomputes size from the extents, 1 for extents of 1, so it is reset to 0 to match
        // the null buffer.
        size = 0;
        return *this;
    }
    allocate(other.ndim, other.n0, other.n1, other.n2);
    std::copy(&other.data[0][0], &other.data[0][0] + 2 * size, &data[0][0]);
    return *this;
}

complex_array& complex_array::operator=(complex_array&& other) noexcept {
    if (this == &other) return *this;
    // The own buffer is freed before taking the other's; a self-move is excluded because it would
    // free the buffer being taken.
    release();
    data = other.data;
    ndim = other.ndim;
    n0 = other.n0;
    n1 = other.n1;
    n2 = other.n2;
    size = n0 * n1 * n2;
    other.data = nullptr;
    other.size = 0;
    other.ndim = 1;
    other.n0 = other.n1 = other.n2 = 1;
    return *this;
}

complex_array::~complex_array() { release(); }

// atan2 gives a result in [-pi, pi]: (-1, 0) gives pi and (0, -1) gives -pi/2.
double complex_array::arg(std::int64_t i) const { return std::atan2(data[i][1], data[i][0]); }

// Each set_data frees the current buffer and takes ownership of the new one, with ndim 1, 2 or 3
// by overload.
void complex_array::set_data(fftw_complex* buffer, std::int64_t n) { adopt(buffer, 1, n, 1, 1); }
void complex_array::set_data(fftw_complex* buffer, std::int64_t a, std::int64_t b) { adopt(buffer, 2, a, b, 1); }
void complex_array::set_data(fftw_complex* buffer, std::int64_t a, std::int64_t b, std::int64_t c) {
    adopt(buffer, 3, a, b, c);
}
// resize allocates a fresh buffer: old values are not kept and the new elements are uninitialised.
void complex_array::resize(std::int64_t n) { allocate(1, n, 1, 1); }
void complex_array::resize(std::int64_t a, std::int64_t b) { allocate(2, a, b, 1); }
void complex_array::resize(std::int64_t a, std::int64_t b, std::int64_t c) { allocate(3, a, b, c); }

complex_array& complex_array::operator*=(const std::complex<double>& s) {
    const fftw_complex factor = {s.real(), s.imag()};
    for (std::int64_t i = 0; i < size; ++i) {
        // z keeps the original element, since the product below overwrites data[i] in place. E.g.
        // (inf, 0) times (1, 0) gives re = inf and im = inf*0 + 0*1 = NaN, so the element is
        // recomputed from z.
        const std::complex<double> z = (*this)[i];
        complex_product(data[i], data[i], factor);
        if (std::isnan(data[i][0]) || std::isnan(data[i][1])) at(i) = z * s;
    }
    return *this;
}

complex_array& complex_array::operator*=(double s) {
    for (std::int64_t i = 0; i < size; ++i) {
        data[i][0] *= s;
        data[i][1] *= s;
    }
    return *this;
}

void complex_array::multiply(const complex_array& a, const complex_array& b) {
    // Runs over this array's size, so a and b must hold at least that many elements; this may be a
    // or b, as the product reads all inputs before writing.
    for (std::int64_t i = 0; i < size; ++i) complex_product(data[i], a.data[i], b.data[i]);
}

void complex_array::multiply_conjugate(const complex_array& a, const complex_array& b) {
    for (std::int64_t i = 0; i < size; ++i) conjugate_product(data[i], a.data[i], b.data[i]);
}

std::tuple<std::vector<double>, std::vector<double>> complex_array::polar() const {
    std::vector<double> moduli(static_cast<std::size_t>(size)), phases(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) {
        // The modulus comes from std::abs of a std::complex and the phase from arg.
        moduli[i] = std::abs(std::complex<double>(data[i][0], data[i][1]));
        phases[i] = arg(i);
    }
    return {std::move(moduli), std::move(phases)};
}

std::vector<std::complex<double>> complex_array::to_vector() const {
    std::vector<std::complex<double>> values(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) values[i] = {data[i][0], data[i][1]};
    return values;
}

// ---- free functions ----

array array_from_matrix(const Eigen::MatrixXd& m) {
    // The three-extent constructor gives ndim 3 and zero fill; an m x n matrix becomes extents (m,
    // n, 1).
    array a(static_cast<std::int64_t>(m.rows()), static_cast<std::int64_t>(m.cols()), std::int64_t{1});
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) a(i, j, 0) = m(i, j);
    return a;
}

array array_from_matrix(const Eigen::MatrixXd& m, std::int64_t n0, std::int64_t n1, std::int64_t n2) {
    if (m.rows() != n0 || m.cols() != element_count(n1, n2, 1))
        throw std::invalid_argument("array_from_matrix: the matrix must have n0 rows and n1 * n2 columns");
    array a(n0, n1, n2);
    for (std::int64_t i = 0; i < n0; ++i)
        for (std::int64_t j = 0; j < n1 * n2; ++j) a(i, j / n2, j % n2) = m(i, j);
    return a;
}

array real_part(const complex_array& c) {
    array a(c.n0, c.n1, c.n2);
    // Only the smaller of the two sizes is copied, so a complex array of size 0 with extents 1
    // yields a single zero.
    for (std::int64_t i = 0; i < std::min(c.size, a.size); ++i) a[i] = c.data[i][0];
    return a;
}

array imag_part(const complex_array& c) {
    array a(c.n0, c.n1, c.n2);
    for (std::int64_t i = 0; i < std::min(c.size, a.size); ++i) a[i] = c.data[i][1];
    return a;
}

std::vector<std::complex<double>> polar_to_complex(
    const std::tuple<std::vector<double>, std::vector<double>>& magnitude_phase) {
    const auto& [magnitude, phase] = magnitude_phase;
    // The result has the length of magnitude; phase must be at least as long.
    std::vector<std::complex<double>> values(magnitude.size());
    for (std::size_t i = 0; i < magnitude.size(); ++i)
        values[i] = {magnitude[i] * std::cos(phase[i]), magnitude[i] * std::sin(phase[i])};
    return values;
}

void complex_product(fftw_complex& out, const fftw_complex& a, const fftw_complex& b) {
    // Both parts go into temporaries before out is written, so out may be the same element as a or
    // b. E.g. (1,2)*(3,4) = (3-8, 4+6) = (-5, 10).
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[0] * b[1] + a[1] * b[0];
    out[0] = re;
    out[1] = im;
}

void conjugate_product(fftw_complex& out, const fftw_complex& a, const fftw_complex& b) {
    // E.g. (1,2) times conj(3,4): re = 3 + 8 = 11, im = 6 - 4 = 2.
    const double re = a[0] * b[0] + a[1] * b[1];
    const double im = a[1] * b[0] - a[0] * b[1];
    out[0] = re;
    out[1] = im;
}

std::vector<double> roll(const double* in, std::int64_t s0, std::int64_t s1, std::int64_t s2,
                         const std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t)>& index,
                         std::int64_t n0, std::int64_t n1, std::int64_t n2) {
    // The output has element_count(n0, n1, n2) cells and index must map into it; any cell that
    // index never reaches stays NaN. With n0 = 4 and s0 = 1, i = 3 moves to (1 + 4 + 3) % 4 = 0.
    std::vector<double> out(static_cast<std::size_t>(element_count(n0, n1, n2)), std::nan(""));
    for (std::int64_t i = 0; i < n0; ++i)
        for (std::int64_t j = 0; j < n1; ++j)
            for (std::int64_t k = 0; k < n2; ++k)
                out[index((s0 + n0 + i) % n0, (s1 + n1 + j) % n1, (s2 + n2 + k) % n2)] = in[index(i, j, k)];
    return out;
}

}  // namespace quorvane::fft
