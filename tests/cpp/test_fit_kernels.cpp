/*
 * Tests the covariance kernels used by the fits, for plain doubles and for Ceres jets. Values are
 * checked around their thresholds, against the Covariance model kernels, and through their first
 * derivatives, and then soft_power is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/covariance/covariance.h"
#include "core/covariance/fit_kernels.h"

namespace {

using quorvane::Covariance;
using Jet = ceres::Jet<double, 7>;
using Type = Covariance::Type;

// Holds a kernel type as its integer, a scaled distance, and the exact value expected.
struct KernelCase {
    int type;
    double h;
    double expected;
};

TEST(FitKernels, ValuesAroundTheirThresholds) {
    // Type 1 at 0.5 gives 1 − 1.5·0.5 + 0.5·0.5³ = 0.3125. Types 4 and 0 switch from 1 to 0
    // between 1e-31 and 1e-30. Type 5 holds 1e6 just below 1e-6 and gives 1/2² = 0.25 at 2.
    const KernelCase cases[] = {
        {1, 0.0, 1.0},        {1, 1.0, 0.0},           {1, 1.5, 0.0},     {1, 0.5, 0.3125},
        {2, 1.0, std::exp(-3.0)}, {3, 1.0, std::exp(-3.0)}, {3, 0.0, 1.0},
        {4, 0.0, 1.0},        {4, 1e-31, 1.0},         {4, 1e-30, 0.0},   {4, 1e-9, 0.0},
        {0, 1e-31, 1.0},      {0, 1e-30, 0.0},         {6, 0.0, 1.0},     {6, 1.0, 0.0},
        {5, 0.0, 1e6},        {5, 0.999e-6, 1e6},      {5, 2.0, 0.25},
    };
    for (const KernelCase& c : cases) {
        const Type type = static_cast<Type>(c.type);
        EXPECT_EQ(quorvane::create_cov_kernel<double>(type)(c.h), c.expected) << c.type << " at " << c.h;
        // The jet's value part must match the double result exactly.
        EXPECT_EQ(quorvane::create_cov_kernel<Jet>(type)(Jet(c.h, 0)).a, c.expected) << c.type << " at " << c.h;
    }
    // Type::idw at exactly 1e-6 gives 1/h² = 1e12.
    EXPECT_NEAR(quorvane::create_cov_kernel<double>(Type::idw)(1e-6), 1e12, 1e-3);
}

// The fits and the covariance models evaluate one family: equal values, except
// the nugget's radius (1e-30 here, 1e-8 for Covariance structures).
TEST(FitKernels, SameFamilyAsTheCovarianceKernels) {
    for (Type type : {Type::spherical, Type::gaussian, Type::exponential, Type::idw}) {
        for (double h : {0.0, 1e-7, 0.01, 0.3, 0.999, 1.0, 1.2, 4.0})
            EXPECT_EQ(quorvane::create_cov_kernel<double>(type)(h), quorvane::create_kernel(type)(h));
    }
    EXPECT_EQ(quorvane::create_cov_kernel<double>(Type::nugget)(1e-9), 0.0);
    EXPECT_EQ(quorvane::create_kernel(Type::nugget)(1e-9), 1.0);
}

TEST(FitKernels, JetDerivatives) {
    auto slope = [](Type type, double h) { return quorvane::create_cov_kernel<Jet>(type)(Jet(h, 0)).v[0]; };
    // This is the derivative of 1 − 1.5h + 0.5h³ at h = 0.4.
    EXPECT_DOUBLE_EQ(slope(Type::spherical, 0.4), -1.5 + 1.5 * 0.4 * 0.4);
    // exp(−3h²) differentiates to −6h·exp(−3h²). Below, exp(−3h) gives −3·exp(−3h), and 1/h² gives
    // −2/h³, which is −0.25 at 2.
    EXPECT_DOUBLE_EQ(slope(Type::gaussian, 0.4), -6 * 0.4 * std::exp(-3 * 0.16));
    EXPECT_DOUBLE_EQ(slope(Type::exponential, 0.4), -3 * std::exp(-1.2));
    EXPECT_DOUBLE_EQ(slope(Type::idw, 2.0), -2 / 8.0);
    // Constant pieces have no derivative.
    for (auto [type, h] : {std::pair{Type::spherical, 1.2}, {Type::nugget, 0.0}, {Type::nugget, 0.5},
                           {Type::idw, 1e-7}, {static_cast<Type>(6), 0.0}})
        EXPECT_EQ(slope(type, h), 0.0) << static_cast<int>(type) << " at " << h;
}

TEST(SoftPower, ValuesAndSlopes) {
    const std::pair<double, double> cases[] = {{0.5, 0.5}, {1, 1}, {-1, -1}, {4, 3}, {-9, -5}, {0, 0}};
    // Within ±1 the value is x itself. Beyond that it is sign(x)·(2√|x| − 1), so 4 gives 3 and −9
    // gives −5.
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(quorvane::soft_power(x, 0.5), expected) << x;
        EXPECT_EQ(quorvane::soft_power(Jet(x, 0), 0.5).a, expected) << x;
    }
    // The slope is 1 inside ±1 and 1/√|x| outside, which gives 0.5 at 4 and 1/3 at −9.
    EXPECT_EQ(quorvane::soft_power(Jet(0.3, 0), 0.5).v[0], 1.0);
    EXPECT_DOUBLE_EQ(quorvane::soft_power(Jet(4.0, 0), 0.5).v[0], 0.5);
    EXPECT_DOUBLE_EQ(quorvane::soft_power(Jet(-9.0, 0), 0.5).v[0], 1.0 / 3);
    // A NaN input comes back as NaN.
    EXPECT_TRUE(std::isnan(quorvane::soft_power(std::nan(""), 0.5)));
}

}  // namespace
