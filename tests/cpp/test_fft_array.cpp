/*
 * Checks the fft array and complex_array containers: row-major grids of up to three extents n0, n1
 * and n2, with an ndim that the tests pin for each constructor. The tests cover wrapping of
 * negative indices per axis and flat indexing through operator[]. They contrast views, built from
 * a non-const pointer and sharing caller memory, with arrays that copy from a const pointer, a
 * vector or an Eigen matrix. For complex_array they also pin polar conversion, copy and move,
 * element-wise products, and the adoption of fftw-allocated buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "fft/array.h"

using quorvane::fft::array;
using quorvane::fft::complex_array;
using I = std::int64_t;

// A negative index has its axis extent added once, so with n = 8, -1 reads 7 and -8 reads 0.
TEST(FftArray, NegativeIndicesWrapOncePerAxis) {
    std::vector<double> v(8);
    std::iota(v.begin(), v.end(), 0.0);
    array line(v, I{8}, I{1}, I{1});
    EXPECT_EQ(line(-1), 7.0);
    EXPECT_EQ(line(-8), 0.0);

    std::vector<double> w(12);
    std::iota(w.begin(), w.end(), 0.0);
    array grid(w, I{3}, I{4}, I{1});
    // Called with one index, the grid wraps by n0 = 3 and reads flat element 2.
    EXPECT_EQ(grid(-1), 2.0);  // wrapped by n0 = 3, not by the size
    // (-1, -1) becomes (2, 3), whose flat index is 3 + 4 * 2 = 11.
    EXPECT_EQ(grid(-1, -1), 11.0);
    EXPECT_EQ(grid.index(1, 2), 6);

    std::vector<double> u(24);
    std::iota(u.begin(), u.end(), 0.0);
    array cube(u, I{2}, I{3}, I{4});
    // (-1, -1, -1) becomes (1, 2, 3): 3 + 4 * (2 + 3 * 1) = 23.
    EXPECT_EQ(cube.index(-1, -1, -1), 23);
    EXPECT_EQ(cube(1, 0, 2), 14.0);  // k + n2 * (j + n1 * i)
}

TEST(FftArray, ConstructorsSetExtentsAndDimensions) {
    const double values[5] = {1, 2, 3, 4, 5};
    // A const pointer makes an owning copy, so counted is not a view.
    array counted(values, I{1}, I{1}, I{5});
    EXPECT_EQ(counted.ndim, 1);
    EXPECT_EQ(counted.n2, 5);
    EXPECT_FALSE(counted.is_view());

    array filled(I{5}, 1.0);
    EXPECT_EQ(filled.n0, 5);
    EXPECT_EQ(filled.n1, 1);
    EXPECT_EQ(filled.n2, 1);
    EXPECT_EQ(filled.ndim, 1);
    EXPECT_EQ(filled(4), 1.0);

    array three(I{2}, I{1}, I{1}, 0.0);
    EXPECT_EQ(three.ndim, 3);
    array two(I{2}, I{3}, 0.5);
    EXPECT_EQ(two.ndim, 2);
    EXPECT_EQ(two.size, 6);
    array zeros(I{2}, I{3}, I{4});
    EXPECT_EQ(zeros.size, 24);
    EXPECT_EQ(zeros(1, 2, 3), 0.0);

    array empty(I{0}, I{0}, I{0}, 1.0);
    EXPECT_EQ(empty.size, 0);
    // A size of zero leaves data null instead of allocating.
    EXPECT_EQ(empty.data, nullptr);
    array from_empty(std::vector<double>{}, I{0}, I{1}, I{1});
    EXPECT_EQ(from_empty.data, nullptr);

    Eigen::MatrixXd m(2, 3);
    m << 1, 2, 3, 4, 5, 6;
    array from_matrix(m);
    EXPECT_EQ(from_matrix.ndim, 2);
    // Eigen stores column-major, but the array is row-major, so flat element 2 is m(0, 2) = 3.
    EXPECT_EQ(from_matrix(1, 0), 4.0);
    EXPECT_EQ(from_matrix[2], 3.0);
    EXPECT_TRUE(from_matrix.to_matrix().isApprox(m));
    Eigen::MatrixXd column(3, 1);
    column << 1, 2, 3;
    EXPECT_EQ(array(column).ndim, 1);
}

TEST(FftArray, ViewsShareMemoryAndCopiesOwnTheirs) {
    double memory[4] = {1, 2, 3, 4};
    array view(memory, I{4}, I{1}, I{1});
    EXPECT_TRUE(view.is_view());
    // Copying a view gives another view of the same memory, so writes through either reach memory.
    array second(view);
    second(2) = 30.0;
    EXPECT_EQ(view(2), 30.0);
    EXPECT_EQ(memory[2], 30.0);

    // The const cast picks the copying constructor, so later writes leave memory untouched.
    array owned(static_cast<const double*>(memory), I{4}, I{1}, I{1});
    owned(0) = -1.0;
    EXPECT_EQ(memory[0], 1.0);
    array copy(owned);
    copy(1) = 99.0;
    EXPECT_EQ(owned(1), 2.0);

    array assigned(I{1}, 0.0);
    assigned = owned;
    EXPECT_EQ(assigned.size, 4);
    EXPECT_NE(assigned.data, owned.data);
    EXPECT_EQ(assigned(0), -1.0);
    // Self-assignment must keep the data; assigning from a view then makes assigned a view of
    // memory.
    assigned = assigned;
    EXPECT_EQ(assigned(3), 4.0);
    assigned = view;
    EXPECT_EQ(assigned.data, memory);

    array sum(I{4}, 1.0);
    // owned holds {-1, 2, 3, 4}, so the sums are 1 - 1 = 0 and 1 + 4 = 5.
    sum += owned;
    EXPECT_EQ(sum(0), 0.0);
    EXPECT_EQ(sum(3), 5.0);
}

TEST(FftComplexArray, ConstructionAndElementAccess) {
    double m[1] = {2.0}, p[1] = {M_PI / 2};
    complex_array polar = complex_array::from_polar(m, p, 1, 1, 1);
    // 2 at angle pi/2 is (0, 2), apart from a real part of rounding size, hence the tolerance.
    EXPECT_NEAR(polar.real(0), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(polar.imag(0), 2.0);
    EXPECT_EQ(polar.ndim, 0);

    double re[3] = {1, 2, 3}, im[3] = {-1, 0, 1};
    complex_array c(re, im, 3, 1, 1);
    EXPECT_EQ(c.ndim, 1);
    EXPECT_EQ(c(-1), std::complex<double>(3, 1));
    // norm is the squared modulus, as with std::norm: |1 - i|^2 = 2; arg(1 - i) = -pi/4.
    EXPECT_DOUBLE_EQ(c.norm(0), 2.0);
    EXPECT_DOUBLE_EQ(c.arg(0), -M_PI / 4);
    auto [moduli, phases] = c.polar();
    EXPECT_DOUBLE_EQ(moduli[2], std::sqrt(10.0));
    auto back = quorvane::fft::polar_to_complex({moduli, phases});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(back[i] - c[i]), 0.0, 1e-14);

    // The real-only constructor sets each imaginary part to zero.
    complex_array real_only(re, 1, 3, 1);
    EXPECT_EQ(real_only[1], std::complex<double>(2, 0));

    array a(I{2}, I{2}, 1.5);
    // Each entry becomes 1.5 * 2 = 3 with zero imaginary part.
    complex_array scaled(a, 2.0);
    EXPECT_EQ(scaled.ndim, 3);
    EXPECT_EQ(scaled.size, 4);
    EXPECT_EQ(scaled[3], std::complex<double>(3, 0));

    std::vector<std::complex<double>> v = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    complex_array from_vector(v, 2, 2, 1);
    EXPECT_EQ(from_vector.ndim, 2);
    // (1, 0) in a 2 x 2 grid is flat element 2, the pair (5, 6).
    EXPECT_EQ(from_vector(1, 0), std::complex<double>(5, 6));
    EXPECT_EQ(from_vector.to_vector(), v);
}

TEST(FftComplexArray, CopyMoveAndProducts) {
    std::vector<std::complex<double>> v = {{1, 2}, {-3, 0.5}};
    complex_array a(v, 2, 1, 1);
    complex_array copy(a);
    copy[0] = {9, 9};
    EXPECT_EQ(a[0], std::complex<double>(1, 2));

    complex_array moved(std::move(copy));
    // A moved-from array is left with size 0, null data and unit extents.
    EXPECT_EQ(copy.size, 0);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.n0, 1);
    EXPECT_EQ(moved[0], std::complex<double>(9, 9));

    complex_array target;
    target = a;
    EXPECT_EQ(target[1], std::complex<double>(-3, 0.5));
    target = target;
    EXPECT_EQ(target[1], std::complex<double>(-3, 0.5));
    target = std::move(moved);
    EXPECT_EQ(target[0], std::complex<double>(9, 9));
    EXPECT_EQ(moved.data, nullptr);

    complex_array power(2);
    // a times its own conjugate gives |a|^2: 1 + 4 = 5 and 9 + 0.25 = 9.25, with zero imaginary
    // parts.
    power.multiply_conjugate(a, a);
    EXPECT_DOUBLE_EQ(power.real(0), 5.0);
    EXPECT_DOUBLE_EQ(power.imag(0), 0.0);
    EXPECT_DOUBLE_EQ(power.real(1), 9.25);
    EXPECT_DOUBLE_EQ(power.imag(1), 0.0);

    complex_array product(2);
    product.multiply(a, target);  // (1+2i)(9+9i) = -9 + 27i
    EXPECT_DOUBLE_EQ(product.real(0), -9.0);
    EXPECT_DOUBLE_EQ(product.imag(0), 27.0);

    complex_array resized;
    resized.resize(2, 3, 4);
    EXPECT_EQ(resized.size, 24);
    EXPECT_EQ(resized.ndim, 3);
    auto* buffer = fftw_alloc_complex(6);
    // set_data adopts the buffer as a 2 x 3 grid, so the size becomes 6 and ndim 2.
    resized.set_data(buffer, 2, 3);
    EXPECT_EQ(resized.data, buffer);
    EXPECT_EQ(resized.size, 6);
    EXPECT_EQ(resized.ndim, 2);
    // Adopting a bare pointer gives no extents, so the size is 0 while data is kept.
    complex_array adopted(fftw_alloc_complex(1));
    EXPECT_EQ(adopted.size, 0);
    EXPECT_NE(adopted.data, nullptr);
}
