/*
 * Checks CDF and PDF tables built from a distribution's draws, with quantiles and lookups worked
 * by hand on four sorted samples. It also checks DistributionTransform, which maps a value through
 * the source table's probability into the target table's value, and the handling of NaN and
 * infinite draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "transforms/distribution_transform.h"
#include "transforms/empirical_tables.h"

namespace {

// Python can only build tables from random families; this one yields a fixed
// cycle so that the table is exactly {1, 2, 3, 4}.
quorvane::Distribution cycle(std::vector<double> values) {
    // The position is shared, so copies of the returned function continue one cycle.
    auto next = std::make_shared<std::size_t>(0);
    return [values, next](std::mt19937&) { return values[(*next)++ % values.size()]; };
}

}  // namespace

TEST(EmpiricalTable, HandDerivedLookupsOnFourSamples) {
    const quorvane::CDF t(cycle({4, 2, 1, 3}), 4, 1);
    EXPECT_EQ(t.min(), 1);
    EXPECT_EQ(t.max(), 4);
    EXPECT_EQ(t.median(), 3);  // position 0.5 * 4 = 2
    EXPECT_EQ(t.q75(), 4);
    EXPECT_EQ(t.q90(), 4);
    // Sorted samples 1, 2, 3, 4 sit at probabilities 0, 0.25, 0.5, 0.75, joined by straight lines;
    // below the first the result is 0, past the last it is 1.
    EXPECT_EQ(t.prob(0.5), 0);
    EXPECT_EQ(t.prob(1), 0);
    EXPECT_NEAR(t.prob(2), 0.25, 1e-7);
    EXPECT_DOUBLE_EQ(t.prob(2.5), 0.375);
    EXPECT_EQ(t.prob(3.5), 0.75);
    EXPECT_EQ(t.prob(4), 0.75);
    EXPECT_EQ(t.prob(4.5), 1);
    EXPECT_EQ(t.value(-0.1), 1);
    EXPECT_EQ(t.value(0.25), 2);
    // value inverts prob: 0.3 is 0.05 past 0.25, a fifth of a step, giving 2 + 0.2.
    EXPECT_DOUBLE_EQ(t.value(0.3), 2.2);
    EXPECT_EQ(t.value(0.75), 4);
    EXPECT_EQ(t.value(1.5), 4);

    const quorvane::PDF d(cycle({4, 2, 1, 3}), 4, 1);
    // (F(2.5) - F(1.5)) / 1 with F(2.5) = 0.375 and F(1.5) = 0.125.
    EXPECT_DOUBLE_EQ(d.prob(2.0, 0.5), 0.25);
    // Mean of value(0.25) = 2 and value(0.35) = 2.4.
    EXPECT_DOUBLE_EQ(d.value(0.3, 0.05), (2.0 + 2.4) / 2);
}

TEST(DistributionTransform, MapsThroughBothTables) {
    // Source {1, 2, 3, 4}, target {10, 20, 30, 40}: a linear map inside the tables.
    const quorvane::DistributionTransform t(cycle({1, 2, 3, 4}), cycle({40, 30, 20, 10}), 4, 7);
    // 2.5 has probability 0.375 in the source, which is 25 in the target, and the mapping runs
    // back.
    EXPECT_DOUBLE_EQ(t.forward(2.5), 25.0);
    EXPECT_DOUBLE_EQ(t.backward(25.0), 2.5);
    // Outside the source samples the probability clamps to 0 or 1, which read the target's ends.
    EXPECT_EQ(t.forward(0.0), 10.0);
    EXPECT_EQ(t.forward(5.0), 40.0);
}

TEST(EmpiricalTable, NaNDrawsAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const quorvane::CDF t(cycle({4, nan, 2, nan, 1, 3}), 6, 1);
    EXPECT_EQ(t.samples(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(t.median(), 3);
    EXPECT_DOUBLE_EQ(t.prob(2.5), 0.375);  // the step is 1 / 4, not 1 / 6
    EXPECT_DOUBLE_EQ(t.value(0.3), 2.2);
    EXPECT_TRUE(std::isnan(t.prob(nan)));
    EXPECT_TRUE(std::isnan(t.value(nan)));
    // With every draw NaN, no table is built.
    EXPECT_THROW(quorvane::CDF(cycle({nan}), 5, 1), std::invalid_argument);
    EXPECT_THROW(quorvane::PDF(cycle({nan, INFINITY, -INFINITY}), 6, 1), std::invalid_argument);
}

TEST(EmpiricalTable, InfiniteDrawsKeepTheirRank) {
    const quorvane::CDF t(cycle({INFINITY, 2, 1, INFINITY}), 4, 1);
    // The sorted samples are 1, 2, inf, inf.
    EXPECT_EQ(t.value(0.25), 2);  // on a draw: not 1 * 2 + 0 * inf
    EXPECT_EQ(t.value(0.5), INFINITY);
    EXPECT_EQ(t.median(), INFINITY);
    EXPECT_EQ(t.prob(INFINITY), 0.5);
    EXPECT_EQ(t.prob(1e300), 0.25);  // infinitely far from the draw above it
    EXPECT_EQ(t.prob(-INFINITY), 0);
}
