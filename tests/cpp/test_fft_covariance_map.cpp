/*
 * Tests the covariance maps of two arrays against hand-worked lags and against direct pair-by-pair
 * sums, including empty inputs and missing values. It also checks the cross variogram map, which
 * matches the variogram map when both arrays are the same. Each output has n_a + n_b − 1 cells per
 * axis, with lag 0 first and negative lags wrapped to the end. So five cells for two three-value
 * lines hold lags 0, 1, 2, −2, −1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fft/covariance_map.h"
#include "fft/variogram_map.h"

using quorvane::fft::array;
using I = std::int64_t;

namespace {

const double missing = std::numeric_limits<double>::quiet_NaN();

array line(std::vector<double> v) { return array(v, I(v.size()), I{1}, I{1}); }

}  // namespace

TEST(FftCovarianceMap, OneDimensionWorkedExample) {
    const std::vector<double> a = {1, 2, 3};
    std::vector<double> out(5), counts(5);
    quorvane::fft::covariance_map(out, counts, a, a, true);
    // With the flag true, each lag holds the mean product of its pairs. Lag 0 is (1 + 4 + 9) / 3,
    // lag 1 is (1·2 + 2·3) / 2 = 4, and lag 2 is the single product 1·3 = 3.
    const double means[5] = {14.0 / 3, 4, 3, 3, 4}, pairs[5] = {3, 2, 1, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i], means[i], 1e-12);
        EXPECT_EQ(counts[i], pairs[i]);
    }
    double direct[5], direct_counts[5];
    // The pointer form takes the output and input lengths as plain numbers instead of reading them
    // from containers.
    quorvane::fft::covariance_map_direct(direct, direct_counts, a.data(), a.data(), true, 5, 3, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(direct[i], means[i], 1e-12);
        EXPECT_EQ(direct_counts[i], pairs[i]);
    }

    // With the flag false, the product of the pair means is subtracted at each lag. Lag 1 gives 4
    // − 1.5·2.5 = 0.25, lag 2 gives 3 − 1·3 = 0, and lag 0 gives 14/3 − 2·2 = 2/3.
    const double centred[5] = {2.0 / 3, 0.25, 0, 0, 0.25};
    quorvane::fft::covariance_map(out, counts, a, a, false);
    quorvane::fft::covariance_map_direct(direct, direct_counts, a.data(), a.data(), false, 5, 3, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i], centred[i], 1e-12);
        EXPECT_NEAR(direct[i], centred[i], 1e-12);
    }
}

// With an empty input no lag has a pair: zeros in both outputs through
// transforms (the padded grid is then shorter than the other input).
TEST(FftCovarianceMap, AnEmptyInputLeavesNoPair) {
    for (const bool centred : {false, true}) {
        // Outputs start at 9, so reading zeros afterwards proves that every cell was written.
        std::vector<double> out(2, 9.0), counts(2, 9.0);
        quorvane::fft::covariance_map(out, counts, {1, 2, 3}, {}, !centred);
        EXPECT_EQ(out, (std::vector<double>{0, 0}));
        EXPECT_EQ(counts, (std::vector<double>{0, 0}));
        quorvane::fft::covariance_map(out, counts, {}, {1, 2, 3}, !centred);
        EXPECT_EQ(out, (std::vector<double>{0, 0}));
        EXPECT_EQ(counts, (std::vector<double>{0, 0}));

        // Extents 2×3×2 against 2×0×2 give a 3×2×3 map of 18 cells, none of which has a pair.
        const array a(I{2}, I{3}, I{2}, 1.0), b(I{2}, I{0}, I{2});
        array out3(I{3 * 2 * 3}, 9.0), counts3(I{3 * 2 * 3}, 9.0);
        quorvane::fft::covariance_map(out3, counts3, a, b, !centred);
        for (I i = 0; i < out3.size; ++i) {
            EXPECT_EQ(out3[i], 0.0);
            EXPECT_EQ(counts3[i], 0.0);
        }
    }
}

TEST(FftCovarianceMap, MissingValuesThroughTransformsAndInOneDimensionDirect) {
    const array a = line({1, missing, 3});
    array out(I{5}, 0.0), counts(I{5}, 0.0);
    // Lag 0 pairs only the two present values, (1·1 + 3·3) / 2 = 5, and lag ±2 has the one pair
    // 1·3.
    quorvane::fft::covariance_map(out, counts, a, true);
    EXPECT_NEAR(out(0), 5.0, 1e-12);
    EXPECT_EQ(counts(0), 2.0);
    EXPECT_NEAR(out(2), 3.0, 1e-12);
    EXPECT_NEAR(out(-2), 3.0, 1e-12);
    EXPECT_EQ(counts(2), 1.0);
    // Lags without a pair: count 0 and value 0, as in the direct sums.
    EXPECT_EQ(counts(1), 0.0);
    EXPECT_EQ(out(1), 0.0);
    EXPECT_EQ(out(-1), 0.0);

    // The one-dimensional direct sums count every index pair.
    quorvane::fft::covariance_map_direct(out, counts, a, true);
    // Here a pair holding the missing value makes the sum NaN, while lag 2, whose only pair avoids
    // it, stays at 3.
    EXPECT_TRUE(std::isnan(out(0)));
    EXPECT_TRUE(std::isnan(out(1)));
    EXPECT_TRUE(std::isnan(out(-1)));
    EXPECT_NEAR(out(2), 3.0, 1e-12);
    const double all_pairs[5] = {3, 2, 1, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(counts[i], all_pairs[i]);

    // In two dimensions the direct sums skip missing values.
    array row(I{1}, I{3}, 0.0);
    row(0, 0) = 1;
    row(0, 1) = missing;
    row(0, 2) = 3;
    array out2(I{5}, 0.0), counts2(I{5}, 0.0);
    quorvane::fft::covariance_map_direct(out2, counts2, row, true);
    // The output takes the two-dimensional shape of the input row, so it is read with two indices.
    EXPECT_EQ(out2.ndim, 2);
    EXPECT_EQ(out2(0, 1), 0.0);
    EXPECT_EQ(counts2(0, 1), 0.0);
    EXPECT_EQ(counts2(0, -1), 0.0);
    EXPECT_NEAR(out2(0, 0), 5.0, 1e-12);

    // The forms without a pair-count output give the same values.
    array alone(I{5}, 0.0);
    // The same output is reused for the second call, so the comparison reads the values written by
    // the form with counts.
    quorvane::fft::covariance_map(alone, row, true);
    quorvane::fft::covariance_map(out2, counts2, row, true);
    for (I i = 0; i < 5; ++i) EXPECT_EQ(alone[i], out2[i]);
}

TEST(FftCovarianceMap, CrossVariogramMap) {
    const array a(std::vector<double>{1, 2}, I{2}, I{1}, I{1}), b(std::vector<double>{1, 4}, I{2}, I{1}, I{1});
    array out(I{3}, 0.0), counts(I{3}, 0.0);
    quorvane::fft::cross_variogram_map(out, counts, a, b);
    // The cross variogram is half the mean of (a(x+h) − a(x))·(b(x+h) − b(x)). At lag ±1 that is
    // (2 − 1)·(4 − 1) / 2 = 1.5, and lag 0 has two pairs, each contributing zero.
    EXPECT_EQ(out.ndim, 3);
    EXPECT_NEAR(out(1, 0, 0), 1.5, 1e-12);
    EXPECT_NEAR(out(-1, 0, 0), 1.5, 1e-12);
    EXPECT_NEAR(out(0, 0, 0), 0.0, 1e-12);
    EXPECT_EQ(counts(1, 0, 0), 1.0);
    EXPECT_EQ(counts(0, 0, 0), 2.0);

    // With a equal to b and nothing missing it is the variogram map.
    array v(I{3}, I{2}, I{2});
    for (I i = 0; i < v.size; ++i) v[i] = std::sin(2.1 * i);
    array cross(I{5 * 3 * 3}, 0.0), cross_counts(I{5 * 3 * 3}, 0.0), gamma(I{5 * 3 * 3}, 0.0),
        pairs(I{5 * 3 * 3}, 0.0);
    quorvane::fft::cross_variogram_map(cross, cross_counts, v, v);
    quorvane::fft::variogram_map(gamma, pairs, v);
    for (I i = 0; i < gamma.size; ++i) {
        EXPECT_NEAR(cross[i], gamma[i], 1e-12);
        EXPECT_EQ(cross_counts[i], pairs[i]);
    }

    // An infinite value takes part in the sums.
    v[3] = std::numeric_limits<double>::infinity();
    quorvane::fft::cross_variogram_map(cross, cross_counts, v, v);
    EXPECT_FALSE(std::isfinite(cross(1, 0, 0)));

    // A second input whose shape differs from the first is refused before anything is computed.
    EXPECT_THROW(quorvane::fft::cross_variogram_map(out, counts, a, line({1, 2, 3})), std::invalid_argument);
}
