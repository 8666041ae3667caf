/*
 * Checks the real-to-complex and complex transforms of the fft arrays. It covers half-spectrum
 * shapes, values against hand and direct sums, and unscaled backward transforms that return the
 * input times the cell count. It also checks the difference measures, the periodic roll with its
 * index function and overflow guard. Finally, plans made and thread support raised from several
 * threads at once must still give exact round trips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "fft/array.h"
#include "fft/threading.h"

using quorvane::fft::array;
using quorvane::fft::complex_array;
using I = std::int64_t;

TEST(FftTransforms, RealSequenceRoundTrip) {
    std::vector<double> x = {1, 2, 3, 4};
    complex_array s;
    s.forward(x, 4);
    // A real input of length n keeps n/2 + 1 complex values. Here 10 is the sum, and 1 − 2i − 3 +
    // 4i = −2 + 2i comes from the first frequency.
    ASSERT_EQ(s.size, 3);
    EXPECT_EQ(s.ndim, 1);
    EXPECT_NEAR(std::abs(s[0] - std::complex<double>(10, 0)), 0, 1e-12);
    EXPECT_NEAR(std::abs(s[1] - std::complex<double>(-2, 2)), 0, 1e-12);
    EXPECT_NEAR(std::abs(s[2] - std::complex<double>(-2, 0)), 0, 1e-12);
    std::vector<double> out(4);
    s.backward(out.data(), 4);
    // The backward transform does not divide by n, hence the factor of 4.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], 4.0 * x[i], 1e-12);
}

TEST(FftTransforms, HalfSpectrumShapes) {
    std::vector<double> five(5, 1.0);
    complex_array s;
    s.forward(five, 5);
    // Five values keep 5/2 + 1 = 3 complex values.
    EXPECT_EQ(s.size, 3);

    array a(I{4}, I{6}, 0.0);
    s.forward(a);
    EXPECT_EQ(s.ndim, 2);
    EXPECT_EQ(s.n0, 4);
    // Only the last axis is halved, so 6 becomes 4 and 4×4 = 16 values remain. Below, 2×3×5
    // becomes 2×3×3 = 18.
    EXPECT_EQ(s.n1, 4);
    EXPECT_EQ(s.size, 16);

    array b(I{2}, I{3}, I{5});
    s.forward(b);
    EXPECT_EQ(s.ndim, 3);
    EXPECT_EQ(s.n0, 2);
    EXPECT_EQ(s.n1, 3);
    EXPECT_EQ(s.n2, 3);
    EXPECT_EQ(s.size, 18);

    double one[1] = {7.0};
    array single(one, I{1}, I{1}, I{1});
    // A 1×1×1 array counts as having no dimension, and transforming it leaves the spectrum's
    // buffer and size as they were.
    ASSERT_EQ(single.ndim, 0);
    auto* before = s.data;
    s.forward(single);
    EXPECT_EQ(s.data, before);
    EXPECT_EQ(s.size, 18);
}

// Direct sums of the 3-D DFT against the library's half spectrum, then the
// backward transform restores N times the input.
TEST(FftTransforms, ThreeDimensionalAgainstDirectSum) {
    const I n0 = 3, n1 = 4, n2 = 5;
    array a(n0, n1, n2);
    for (I i = 0; i < a.size; ++i) a[i] = std::sin(1.3 * i) + 0.1 * i;
    complex_array s;
    s.forward(a);
    for (I u = 0; u < n0; ++u)
        for (I v = 0; v < n1; ++v)
            for (I w = 0; w < n2 / 2 + 1; ++w) {
                std::complex<double> sum = 0;
                for (I i = 0; i < n0; ++i)
                    for (I j = 0; j < n1; ++j)
                        for (I k = 0; k < n2; ++k) {
                            // This is the standard forward DFT exponent, with a negative sign and
                            // no scaling.
                            double angle = -2 * M_PI * (double(u * i) / n0 + double(v * j) / n1 + double(w * k) / n2);
                            sum += a(i, j, k) * std::polar(1.0, angle);
                        }
                EXPECT_NEAR(std::abs(s(u, v, w) - sum), 0.0, 1e-10);
            }
    array back(n0, n1, n2);
    back.backward(s);
    for (I i = 0; i < a.size; ++i) EXPECT_NEAR(back[i], double(a.size) * a[i], 1e-9);
    array scaled(a);
    for (I i = 0; i < a.size; ++i) scaled[i] = back[i] / double(a.size);
    // Once rescaled by the cell count, the round trip matches the input to rounding.
    EXPECT_NEAR(scaled.mean_squared_difference(a), 0.0, 1e-20);
    EXPECT_EQ(a.mean_absolute_difference(a), 0.0);
}

TEST(FftTransforms, DifferenceMeasuresByHand) {
    array a(I{2}, I{2}, 1.0), b(I{2}, I{2}, 1.0);
    // The squared measure gives 4 / 4 = 1 and the absolute measure gives 2 / 4 = 0.5.
    b(0, 0) = 3.0;  // one difference of 2 over 4 cells
    EXPECT_DOUBLE_EQ(a.mean_squared_difference(b), 1.0);
    EXPECT_DOUBLE_EQ(a.mean_absolute_difference(b), 0.5);
}

TEST(FftTransforms, ComplexRoundTripMultipliesByN) {
    std::vector<std::complex<double>> v = {{1, 0}, {2, -1}, {0, 3}, {-1, -1}, {0.5, 0.25}};
    complex_array in(v, 5, 1, 1);
    complex_array f, b;
    f.forward_dft(in);
    // The expected value is 1 + 2 + 0 − 1 + 0.5 for the real part and 0 − 1 + 3 − 1 + 0.25 for the
    // imaginary part.
    EXPECT_NEAR(std::abs(f[0] - std::complex<double>(2.5, 1.25)), 0.0, 1e-12);  // the plain sum
    // The length 5 sets the output size. Without it, as below, the shape comes from the spectrum.
    b.backward_dft(f, 5);
    ASSERT_EQ(b.size, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(std::abs(b[i] - 5.0 * v[i]), 0.0, 1e-12);

    complex_array two(v, 2, 2, 1);  // the first four values
    f.forward_dft(two, 2, 2);
    b.backward_dft(f);
    EXPECT_EQ(b.ndim, 2);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(b[i] - 4.0 * v[i]), 0.0, 1e-12);
}

TEST(FftTransforms, RollShiftsPeriodically) {
    double x[4] = {1, 2, 3, 4};
    auto identity = [](I i, I, I) { return i; };
    // A shift of 1 moves each value one place on, and the last value wraps to the front.
    auto rolled = quorvane::fft::roll(x, 1, 0, 0, identity, 4, 1, 1);
    EXPECT_EQ(rolled, (std::vector<double>{4, 1, 2, 3}));
    // A shift of minus the full length brings every value back to its place.
    auto back = quorvane::fft::roll(x, -4, 0, 0, identity, 4, 1, 1);
    EXPECT_EQ(back, (std::vector<double>{1, 2, 3, 4}));
    // An empty index function throws when the roll calls it.
    EXPECT_THROW(quorvane::fft::roll(x, 1, 0, 0, {}, 4, 1, 1), std::bad_function_call);
}

// Extents whose product leaves 64 bits would wrap to a short result that the
// loop then writes far beyond: refused before anything is written.
TEST(FftTransforms, RollRefusesExtentsBeyondSixtyFourBits) {
    double x[1] = {1};
    // The extents multiply to 2³² × 2³² = 2⁶⁴.
    const I big = I{1} << 32;
    auto flat = [big](I i, I j, I) { return i * big + j; };
    EXPECT_THROW(quorvane::fft::roll(x, 0, 0, 0, flat, big, big, 1), std::length_error);
}

// Plans made from several threads at once must neither crash nor corrupt one
// another's results.
TEST(FftTransforms, PlanningFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int rep = 0; rep < 20; ++rep) {
                // Each thread and repetition uses its own first extent, from 8 to 34, so the plans
                // differ.
                const I n = 8 + t + rep;
                array a(n, I{3}, I{2});
                // Values differ per thread, so one thread's output mixed into another's would show
                // as a failure.
                for (I i = 0; i < a.size; ++i) a[i] = double(i % 7) - t;
                complex_array s;
                s.forward(a);
                array back(n, I{3}, I{2});
                back.backward(s);
                for (I i = 0; i < a.size; ++i)
                    if (std::abs(back[i] / double(a.size) - a[i]) > 1e-9) failures[t] += 1;
            }
        });
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// Thread support comes up once, whichever of several threads asks first (the
// import and simulations running off the interpreter lock); threaded plans
// then transform exactly.
TEST(FftThreading, InitialisedOnceFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([] { quorvane::fft::init_threads(); });
    for (auto& thread : threads) thread.join();
    quorvane::fft::init_threads();
    // Four threads are set only after every thread has raised support, and the count is set back
    // to 0 before the checks.
    quorvane::set_fft_n_threads(4);
    array a(I{32}, I{16}, I{8});
    for (I i = 0; i < a.size; ++i) a[i] = std::sin(0.1 * double(i));
    complex_array s;
    s.forward(a);
    array back(I{32}, I{16}, I{8});
    back.backward(s);
    quorvane::set_fft_n_threads(0);
    for (I i = 0; i < a.size; ++i) EXPECT_NEAR(back[i] / double(a.size), a[i], 1e-12);
}
