/*
 * Tests the normalized correlation of a data array with a kernel, which gives a value V and a
 * weight W at each lag. W sums the kernel values that meet present data, and V is the
 * kernel-weighted mean of that data, or 0 when the weight sum is not positive. The transform and
 * direct 2-D forms run the same worked cases, and the window forms must match the full 3-D map at
 * their offsets. The indexed forms take a function that maps grid positions to list positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fft/normalized_correlation.h"

using quorvane::fft::array;
using I = std::int64_t;

namespace {

const double missing = std::numeric_limits<double>::quiet_NaN();

// Builds a 1×n two-dimensional array, so every output comes back with two dimensions.
array row(std::vector<double> v) {
    array a(I{1}, I(v.size()), 0.0);
    for (std::size_t j = 0; j < v.size(); ++j) a(0, j) = v[j];
    return a;
}

using Form = void (*)(array&, array&, const array&, const array&);

// Holds the data, the kernel, and the values and weights expected in output order.
struct Case {
    std::vector<double> d, k, values, weights;
};

}  // namespace

// Each instantiation runs the cases through one form, given as a function pointer.
class NormalizedCorrelation2d : public ::testing::TestWithParam<Form> {};

TEST_P(NormalizedCorrelation2d, WorkedExamples) {
    // In the first case the missing datum leaves one kernel value of 1 at lags 0 and +1, so V =
    // 1·1/1 and W = 1 there, and nothing at lag −1. The output lengths are the data length plus
    // the kernel length minus one: 3, 1, 2 and 1.
    const Case cases[] = {
        {{1, missing}, {1, 1}, {1, 1, 0}, {1, 1, 0}},  // lags 0, +1, -1
        {{2}, {-1}, {0}, {-1}},                         // a negative weight sum gives 0
        {{1, 3}, {missing}, {0, 0}, {0, 0}},            // a NaN kernel value weighs 0
        {{1, 3}, {}, {0}, {0}},                         // an empty kernel meets no datum
    };
    for (const Case& c : cases) {
        array out(I(c.values.size()), 0.0), weights(I(c.values.size()), 0.0);
        GetParam()(out, weights, row(c.d), row(c.k));
        EXPECT_EQ(out.ndim, 2);
        EXPECT_EQ(out.n1, I(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_NEAR(out[i], c.values[i], 1e-12);
            EXPECT_NEAR(weights[i], c.weights[i], 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, NormalizedCorrelation2d,
                         ::testing::Values(&quorvane::fft::normalized_correlation_2d,
                                           &quorvane::fft::normalized_correlation_direct_2d));

TEST(NormalizedCorrelation, WindowReadsOffsetLags) {
    // The full map's extents are the sums of data and kernel extents minus one: 3+2−1, 2+2−1 and
    // 2+3−1.
    array d(I{3}, I{2}, I{2}), k(I{2}, I{2}, I{3});
    for (I i = 0; i < d.size; ++i) d[i] = i % 4 == 1 ? missing : std::sin(1.1 * i);
    for (I i = 0; i < k.size; ++i) k[i] = 1.0 + std::cos(0.7 * i);
    array full(I{4}, I{3}, I{4}), full_weights(I{4}, I{3}, I{4});
    quorvane::fft::normalized_correlation_direct_3d(full, full_weights, d, k);

    // A single-cell window returns V and W at the offset lag.
    for (const auto form : {&quorvane::fft::normalized_correlation_window,
                            &quorvane::fft::normalized_correlation_window_direct}) {
        array one(I{1}, I{1}, I{1}), one_weight(I{1}, I{1}, I{1});
        // A one-cell window at offsets (1, 0, 2) must read the full map at that same lag.
        form(one, one_weight, d, k, 1, 0, 2);
        EXPECT_NEAR(one[0], full(1, 0, 2), 1e-12);
        EXPECT_NEAR(one_weight[0], full_weights(1, 0, 2), 1e-12);

        // Zero offsets and the full odd extents: the lags of the 3-D form.
        array d3(I{3}, I{3}, I{3}), k3(I{3}, I{3}, I{3});
        // The comma expression sets both arrays in one statement. Every seventh datum from index 2
        // is missing, and the kernel values 1/(1 + i) are all positive.
        for (I i = 0; i < 27; ++i) d3[i] = i % 7 == 2 ? missing : 0.3 * i, k3[i] = 1.0 / (1 + i);
        array win(I{5}, I{5}, I{5}), win_weights(I{5}, I{5}, I{5});
        array whole(I{5}, I{5}, I{5}), whole_weights(I{5}, I{5}, I{5});
        // With zero offsets, 5×5×5 windows cover every lag of two 3×3×3 grids, laid out as the 3-D
        // form lays them out.
        form(win, win_weights, d3, k3, 0, 0, 0);
        quorvane::fft::normalized_correlation_direct_3d(whole, whole_weights, d3, k3);
        for (I i = 0; i < whole.size; ++i) {
            EXPECT_NEAR(win[i], whole[i], 1e-9);
            EXPECT_NEAR(win_weights[i], whole_weights[i], 1e-9);
        }

        array even(I{2}, I{1}, I{1}), even_weights(I{2}, I{1}, I{1});
        // Even window extents are refused, as is a negative offset.
        EXPECT_THROW(form(even, even_weights, d, k, 0, 0, 0), std::invalid_argument);
        EXPECT_THROW(form(one, one_weight, d, k, -1, 0, 0), std::invalid_argument);
    }
}

TEST(NormalizedCorrelation, IndexedFormCallsTheIndexFunctionOncePerLag) {
    const double d[4] = {1, 2, missing, 4}, k[4] = {1, 1, 1, 1};
    for (const auto form : {&quorvane::fft::normalized_correlation_indexed,
                            &quorvane::fft::normalized_correlation_indexed_direct}) {
        for (const long offset : {0L, 1L}) {
            int calls = 0;
            // Returning −1 marks a position with no entry, so every lag is empty and both outputs
            // stay zero.
            const auto never = [&](long, long, long) {
                ++calls;
                return -1L;
            };
            const auto [values, weights] = form(d, k, never, 2, 2, 1, offset, 0, 0);
            // Extents 2×2×1 give 3×3×1 lags, and the function is called once per lag whatever the
            // offset.
            EXPECT_EQ(calls, 3 * 3 * 1);
            EXPECT_EQ(values, std::vector<double>(4, 0.0));
            EXPECT_EQ(weights, std::vector<double>(4, 0.0));
        }
        // 1x1x1 grids: one call, with (0, 0, 0).
        std::vector<std::tuple<long, long, long>> seen;
        const auto record = [&](long a, long b, long c) {
            seen.emplace_back(a, b, c);
            return 0L;
        };
        // The single call maps to list position 0, so V = 1·1/1 and W = 1.
        const auto [v1, w1] = form(d, k, record, 1, 1, 1, 0, 0, 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_tuple(0L, 0L, 0L));
        EXPECT_NEAR(v1[0], 1.0, 1e-12);
        EXPECT_NEAR(w1[0], 1.0, 1e-12);

        // Positions beyond the lists are refused; an empty function throws.
        const auto beyond = [](long, long, long) { return 4L; };
        // Position 4 lies one past the end of the four-entry lists.
        EXPECT_THROW(form(d, k, beyond, 2, 2, 1, 0, 0, 0), std::out_of_range);
        EXPECT_THROW(form(d, k, quorvane::fft::LagIndexFunction(), 2, 2, 1, 0, 0, 0), std::bad_function_call);
    }
}
