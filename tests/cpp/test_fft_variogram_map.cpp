/*
 * Tests the variogram map against direct pair-by-pair sums on worked lines, random 3-D arrays and
 * grid data. At each lag the map halves the mean squared difference over pairs of present values
 * and counts those pairs. Outputs must already hold (2n − 1) cells per axis in total, and they
 * take the map's three-dimensional shape. Missing and infinite values form no pair.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/geometry/cartesian_grid.h"
#include "fft/variogram_map.h"

using quorvane::fft::array;
using I = std::int64_t;

namespace {

const double missing = std::numeric_limits<double>::quiet_NaN();

// Wraps a vector as an n×1×1 array.
array line(std::vector<double> v) { return array(v, I(v.size()), I{1}, I{1}); }

// Holds one cell per lag from −(n − 1) to n − 1 on each axis.
array lag_map(const array& values) { return array(2 * values.n0 - 1, 2 * values.n1 - 1, 2 * values.n2 - 1); }

}  // namespace

TEST(FftVariogramMap, ValuesAlongOneAxis) {
    const array v = line({1, 2, 4});
    array gamma(I{5}, 0.0), pairs(I{5}, 0.0);  // sized right, shaped by the map
    EXPECT_TRUE(quorvane::fft::variogram_map(gamma, pairs, v));
    EXPECT_EQ(gamma.n0, 5);
    EXPECT_EQ(gamma.ndim, 3);
    // Three values give three lag-0 pairs, two pairs at ±1 and one at ±2.
    EXPECT_EQ(pairs(0, 0, 0), 3.0);
    EXPECT_EQ(pairs(1, 0, 0), 2.0);
    EXPECT_EQ(pairs(-1, 0, 0), 2.0);
    EXPECT_EQ(pairs(2, 0, 0), 1.0);
    EXPECT_EQ(pairs(-2, 0, 0), 1.0);
    EXPECT_NEAR(gamma(0, 0, 0), 0.0, 1e-12);
    // Lag 1 pairs (1, 2) and (2, 4), giving (1 + 4) / 2 / 2 = 1.25. Lag 2 pairs (1, 4), giving 9 /
    // 2 / 1 = 4.5.
    EXPECT_NEAR(gamma(1, 0, 0), 1.25, 1e-12);
    EXPECT_NEAR(gamma(-1, 0, 0), 1.25, 1e-12);
    EXPECT_NEAR(gamma(2, 0, 0), 4.5, 1e-12);

    array dgamma = lag_map(v), dpairs = lag_map(v);
    EXPECT_TRUE(quorvane::fft::direct_variogram_map(dgamma, dpairs, v));
    for (I i = 0; i < 5; ++i) {
        EXPECT_EQ(dpairs[i], pairs[i]);
        EXPECT_NEAR(dgamma[i], gamma[i], 1e-12);
    }
}

TEST(FftVariogramMap, MissingValuesLeaveNoPair) {
    const array v = line({1, missing, 4});
    array gamma = lag_map(v), pairs = lag_map(v);
    quorvane::fft::variogram_map(gamma, pairs, v);
    EXPECT_EQ(pairs(1, 0, 0), 0.0);
    // Lag 1 has no pair without the missing middle value and stays 0, while lag 2 still pairs 1
    // with 4.
    EXPECT_EQ(gamma(1, 0, 0), 0.0);
    EXPECT_EQ(pairs(2, 0, 0), 1.0);
    EXPECT_NEAR(gamma(2, 0, 0), 4.5, 1e-12);

    const array inf = line({1, std::numeric_limits<double>::infinity(), 4});
    quorvane::fft::variogram_map(gamma, pairs, inf);
    EXPECT_EQ(pairs(1, 0, 0), 0.0);  // an infinite value is missing too

    const array none = line({missing, missing, missing});
    // With nothing present, every lag is empty and reads 0.
    quorvane::fft::variogram_map(gamma, pairs, none);
    for (I i = 0; i < 5; ++i) {
        EXPECT_EQ(pairs[i], 0.0);
        EXPECT_EQ(gamma[i], 0.0);
    }
}

TEST(FftVariogramMap, OutputsOfAnotherSizeAreRefused) {
    const array v = line({1, 2, 4});
    array small(I{4}, 0.0), right(I{5}, 0.0);
    // An output of four cells is refused for a five-lag map, whichever of the two outputs it is.
    EXPECT_THROW(quorvane::fft::variogram_map(small, right, v), std::invalid_argument);
    EXPECT_THROW(quorvane::fft::variogram_map(right, small, v), std::invalid_argument);
    // The direct form also refuses a second array of another shape.
    EXPECT_THROW(quorvane::fft::direct_variogram_map(right, right, v, line({1, 2})), std::invalid_argument);
}

// Random 3-D arrays with a fifth of the cells missing: the transform form
// agrees with the pair-by-pair form, with exactly the same pair counts.
class FftVariogramMapRandom : public ::testing::TestWithParam<std::tuple<I, I, I>> {};

TEST_P(FftVariogramMapRandom, AgreesWithDirectSums) {
    const auto [n0, n1, n2] = GetParam();
    // The seed comes from the extents, so each case is repeatable.
    std::mt19937 engine(static_cast<unsigned>(n0 * 100 + n1 * 10 + n2));
    std::normal_distribution<double> normal(3.0, 2.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    array v(n0, n1, n2);
    for (I i = 0; i < v.size; ++i) v[i] = uniform(engine) < 0.2 ? missing : normal(engine);
    array gamma = lag_map(v), pairs = lag_map(v), dgamma = lag_map(v), dpairs = lag_map(v);
    quorvane::fft::variogram_map(gamma, pairs, v);
    quorvane::fft::direct_variogram_map(dgamma, dpairs, v);
    for (I i = 0; i < gamma.size; ++i) {
        ASSERT_EQ(pairs[i], dpairs[i]) << "at " << i;
        // A relative tolerance is used, since the transform sums round differently from the direct
        // ones.
        ASSERT_NEAR(gamma[i], dgamma[i], 1e-9 * (1 + std::abs(dgamma[i]))) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Extents, FftVariogramMapRandom,
                         ::testing::Values(std::make_tuple(I{7}, I{1}, I{1}), std::make_tuple(I{5}, I{6}, I{1}),
                                           std::make_tuple(I{4}, I{5}, I{6}), std::make_tuple(I{1}, I{1}, I{9})));

TEST(FftVariogramMap, GridDataInFlatOrder) {
    const quorvane::CartesianGrid grid(Eigen::Vector3d(3, 2, 1), quorvane::CellCounts(3, 2, 1),
                                       Eigen::Vector3d::Zero(), Eigen::Vector3d(90, 0, 0));
    const std::vector<double> data = {0, 1, 2, 3, 4, 5};  // cell (i, j) holds 2i + j
    const auto [gamma, pairs] = quorvane::compute_variogram_map(grid, data);
    // 3×2×1 cells give a (2·3 − 1)×(2·2 − 1)×1 = 15-lag map.
    ASSERT_EQ(gamma.size(), 5u * 3u);
    const array g(gamma, I{5}, I{3}, I{1}), p(pairs, I{5}, I{3}, I{1});
    EXPECT_EQ(p(0, 0, 0), 6.0);
    // Lag (1, 0) pairs the 2×2 cells that have a neighbour along the first axis.
    EXPECT_EQ(p(1, 0, 0), 4.0);
    EXPECT_NEAR(g(1, 0, 0), 2.0, 1e-12);   // every pair differs by 2
    EXPECT_NEAR(g(0, 1, 0), 0.5, 1e-12);   // by 1
    EXPECT_NEAR(g(2, -1, 0), 4.5, 1e-12);  // by 3
    // Data shorter than the grid is refused.
    EXPECT_THROW(quorvane::compute_variogram_map(grid, {1, 2, 3}), std::invalid_argument);

    // Values beyond the last cell are not read.
    std::vector<double> longer = data;
    longer.push_back(1e9);
    const auto [gamma_longer, pairs_longer] = quorvane::compute_variogram_map(grid, longer);
    EXPECT_EQ(gamma_longer, gamma);
    EXPECT_EQ(pairs_longer, pairs);
}
