/*
 * Checks the FFT-based convolve against the direct-sum convolve_direct over vectors, raw pointers
 * with explicit lengths, and arrays of one to three dimensions. Each axis of the output has length
 * na + nb - 1, and the array forms reshape their output to that grid. The transform forms count
 * NaN entries as zero, while the direct sums let them through. The tests also pin empty inputs,
 * outputs that are too short, and the transform lengths that are picked from fast_length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "fft/convolution.h"
#include "fft/detail/padded.h"

using quorvane::fft::array;
using quorvane::fft::complex_array;
using I = std::int64_t;

namespace {

// NaN marks a missing value in the inputs.
const double missing = std::numeric_limits<double>::quiet_NaN();

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "at " << i;
}

}  // namespace

TEST(FftConvolution, OneDimensionByBothForms) {
    const std::vector<double> a = {1, 2}, b = {1, 1, 1};
    std::vector<double> out(4);
    quorvane::fft::convolve(out, a, b);
    // (1, 2) convolved with (1, 1, 1) has length 2 + 3 - 1 = 4: (1, 1 + 2, 1 + 2, 2).
    expect_near(out, {1, 3, 3, 2});
    std::vector<double> direct;
    quorvane::fft::convolve_direct(direct, a, b);
    EXPECT_EQ(direct, (std::vector<double>{1, 3, 3, 2}));

    double raw[4];
    // The raw forms take the output length first, then the lengths of the two inputs.
    quorvane::fft::convolve(raw, a.data(), b.data(), 4, 2, 3);
    expect_near(std::vector<double>(raw, raw + 4), {1, 3, 3, 2});
    quorvane::fft::convolve_direct(raw, a.data(), b.data(), 4, 2, 3);
    EXPECT_EQ(std::vector<double>(raw, raw + 4), (std::vector<double>{1, 3, 3, 2}));
}

TEST(FftConvolution, MissingValuesCountAsZeroOnlyThroughTransforms) {
    const std::vector<double> a = {1, missing}, b = {1};
    std::vector<double> out(2);
    quorvane::fft::convolve(out, a, b);
    // The FFT form reads the NaN as zero, giving (1, 0); the direct sum carries the NaN into its
    // result.
    expect_near(out, {1, 0});
    std::vector<double> direct;
    quorvane::fft::convolve_direct(direct, a, b);
    EXPECT_EQ(direct[0], 1.0);
    EXPECT_TRUE(std::isnan(direct[1]));
}

TEST(FftConvolution, TwoDimensionalArraysSetTheOutputShape) {
    array a2(I{2}, I{1}, 0.0), b2(I{1}, I{3}, 1.0);
    a2(0, 0) = 1;
    a2(1, 0) = 2;
    for (const bool direct : {false, true}) {
        // The output starts as a flat array of 6 and comes back shaped 2 x 3, that is (2 + 1 - 1)
        // x (1 + 3 - 1).
        array out(I{6}, 0.0);
        if (direct)
            quorvane::fft::convolve_direct(out, a2, b2);
        else
            quorvane::fft::convolve(out, a2, b2);
        EXPECT_EQ(out.ndim, 2);
        EXPECT_EQ(out.n0, 2);
        EXPECT_EQ(out.n1, 3);
        EXPECT_EQ(out.n2, 1);
        for (I j = 0; j < 3; ++j) {
            // Each output row is one entry of a2 times a single 1 of b2, so row 0 is all 1 and row
            // 1 is all 2.
            EXPECT_NEAR(out(0, j), 1.0, 1e-12);
            EXPECT_NEAR(out(1, j), 2.0, 1e-12);
        }
    }
}

TEST(FftConvolution, EmptyInputsAndShortOutputs) {
    std::vector<double> out = {9, 9, 9, 9};
    // The direct vector form resizes its output: 0 + 3 - 1 = 2 zeros.
    quorvane::fft::convolve_direct(out, {}, {1, 2, 3});
    EXPECT_EQ(out, (std::vector<double>{0, 0}));
    // With both inputs empty the length would be 0 + 0 - 1, which is refused with
    // std::length_error.
    EXPECT_THROW(quorvane::fft::convolve_direct(out, {}, {}), std::length_error);

    // A raw output shorter than the padded length is refused, never overrun.
    const double a[2] = {1, 2}, b[3] = {1, 1, 1};
    double raw[4];
    EXPECT_THROW(quorvane::fft::convolve_direct(raw, a, b, 0, 2, 3), std::invalid_argument);
    EXPECT_THROW(quorvane::fft::convolve(raw, a, b, 3, 2, 3), std::invalid_argument);
    std::vector<double> small(3);
    // The FFT vector form does not resize its output; a vector shorter than 4 is refused, as is an
    // array of 5 where 4 is needed.
    EXPECT_THROW(quorvane::fft::convolve(small, {1, 2}, {1, 1, 1}), std::invalid_argument);
    array wrong(I{5}, 0.0);
    EXPECT_THROW(quorvane::fft::convolve(wrong, array(I{2}, 1.0), array(I{3}, 1.0)), std::invalid_argument);

    // An array whose ndim is not 1 to 3 leaves the output untouched.
    double one = 7;
    const array single(&one, I{1}, I{1}, I{1});
    ASSERT_EQ(single.ndim, 0);
    array untouched(I{1}, 5.0);
    quorvane::fft::convolve(untouched, single);
    EXPECT_EQ(untouched[0], 5.0);
}

// With an empty input no position has a term: the transform forms give zeros
// like the direct sums, without writing an input beyond the shorter padded grid.
TEST(FftConvolution, AnEmptyInputGivesZeros) {
    for (const bool empty_first : {false, true}) {
        const std::vector<double> full = {1, 2, 3}, none;
        std::vector<double> out(2, 9.0);
        quorvane::fft::convolve(out, empty_first ? none : full, empty_first ? full : none);
        EXPECT_EQ(out, (std::vector<double>{0, 0}));

        // A 3 x 2 input with a 0 x 2 one gives a (3 + 0 - 1) x (2 + 2 - 1) = 2 x 3 output.
        const array a(I{3}, I{2}, 1.0), b(I{0}, I{2}, 1.0);
        array out2(I{6}, 9.0), direct(I{6}, 9.0);
        quorvane::fft::convolve(out2, empty_first ? b : a, empty_first ? a : b);
        quorvane::fft::convolve_direct(direct, empty_first ? b : a, empty_first ? a : b);
        EXPECT_EQ(out2.n0, 2);
        EXPECT_EQ(out2.n1, 3);
        for (I i = 0; i < 6; ++i) {
            EXPECT_EQ(out2[i], 0.0);
            EXPECT_EQ(direct[i], 0.0);
        }
    }
}

// The three-dimensional forms agree on random arrays with missing values once
// the missing values are zero for the direct sums too.
TEST(FftConvolution, ThreeDimensionalFormsAgree) {
    // 3 x 4 x 2 with 2 x 3 x 5 gives a 4 x 6 x 6 output; every fifth entry of a, starting at 3, is
    // missing.
    array a(I{3}, I{4}, I{2}), b(I{2}, I{3}, I{5});
    for (I i = 0; i < a.size; ++i) a[i] = i % 5 == 3 ? missing : std::sin(1.7 * i);
    for (I i = 0; i < b.size; ++i) b[i] = std::cos(0.9 * i);
    array zeroed(a);
    for (I i = 0; i < zeroed.size; ++i)
        if (std::isnan(zeroed[i])) zeroed[i] = 0;
    array out(I{4 * 6 * 6}, 0.0), direct(I{4 * 6 * 6}, 0.0);
    quorvane::fft::convolve(out, a, b);
    quorvane::fft::convolve_direct(direct, zeroed, b);
    EXPECT_EQ(out.ndim, 3);
    EXPECT_EQ(direct.n2, 6);
    for (I i = 0; i < out.size; ++i) EXPECT_NEAR(out[i], direct[i], 1e-12);
}

TEST(FftConvolution, ConversionsAndScalings) {
    Eigen::MatrixXd m(2, 3);
    m << 1, 2, 3, 4, 5, 6;
    const array a = quorvane::fft::array_from_matrix(m);
    // array_from_matrix always yields a three-axis array, here 2 x 3 x 1.
    EXPECT_EQ(a.ndim, 3);
    EXPECT_EQ(a.n0, 2);
    EXPECT_EQ(a.n1, 3);
    EXPECT_EQ(a.n2, 1);
    EXPECT_EQ(a(1, 2, 0), 6.0);

    Eigen::MatrixXd wide(2, 6);
    for (int j = 0; j < 6; ++j) wide(0, j) = j, wide(1, j) = 10 + j;
    // Each row of 6 is split into 2 x 3, so b(1, 1, 2) is wide(1, 1*3 + 2) = 15; 2 * 2 does not
    // equal 6, so that shape is refused.
    const array b = quorvane::fft::array_from_matrix(wide, 2, 2, 3);
    EXPECT_EQ(b(1, 1, 2), 15.0);
    EXPECT_EQ(b.to_matrix(), wide);
    EXPECT_THROW(quorvane::fft::array_from_matrix(wide, 2, 2, 2), std::invalid_argument);

    complex_array c(std::vector<std::complex<double>>{{1, 0}, {1, -3}, {0, 0}, {2, 2}}, 4, 1, 1);
    const array re = quorvane::fft::real_part(c), im = quorvane::fft::imag_part(c);
    // real_part and imag_part give three-axis arrays of the same extents.
    EXPECT_EQ(re.ndim, 3);
    EXPECT_EQ(re.n0, 4);
    EXPECT_EQ(re[3], 2.0);
    EXPECT_EQ(im[1], -3.0);

    c *= std::complex<double>(0, 1);
    EXPECT_EQ(c[0], std::complex<double>(0, 1));
    c *= 2.0;
    // (1, -3) times i is (3, 1), and doubling gives (6, 2).
    EXPECT_EQ(c[1], std::complex<double>(6, 2));
    // inf * (0, 1): the plain product has a NaN part (inf * 0), the standard
    // product keeps the infinity.
    const double inf = std::numeric_limits<double>::infinity();
    complex_array big(std::vector<std::complex<double>>{{inf, 0}}, 1, 1, 1);
    big *= std::complex<double>(0, 1);
    EXPECT_TRUE(std::isinf(big[0].imag()));

    array scaled(I{3}, 1.5);
    scaled *= -2.0;
    EXPECT_EQ(scaled[2], -3.0);
}

TEST(FftConvolution, TransformLengths) {
    using quorvane::fft::detail::fast_length;
    // With true, 400 = 2^4 * 5^2, 270 = 2 * 3^3 * 5 and 525 = 3 * 5^2 * 7; with false, 14 = 2 * 7
    // and 256 = 2^8.
    EXPECT_EQ(fast_length(1, true), 1);
    EXPECT_EQ(fast_length(13, false), 14);
    EXPECT_EQ(fast_length(127, true), 128);
    EXPECT_EQ(fast_length(399, true), 400);
    EXPECT_EQ(fast_length(255, true), 270);  // 256 strides badly in several dimensions
    EXPECT_EQ(fast_length(255, false), 256);
    EXPECT_EQ(fast_length(511, true), 525);
}
