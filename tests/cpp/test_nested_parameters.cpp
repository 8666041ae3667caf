// The covariance fits' parameter blocks read in place: the layout of n
// structures and a nugget, the normalised model the residuals read, the start
// and the bounds a fit gives the solver, and the decoding of a fitted block
// into covariance structures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "fitting/nested_parameters.h"

namespace quorvane {
namespace {

using Type = Covariance::Type;

class NestedBlock : public ::testing::TestWithParam<int> {};

TEST_P(NestedBlock, ValuesLieWhereTheLayoutSays) {
    const int n = GetParam();
    ASSERT_EQ(NestedParameters<double>::size(n), 7 * n + 1);
    std::vector<double> block(NestedParameters<double>::size(n));
    std::iota(block.begin(), block.end(), 0.0);
    const NestedParameters<const double> p(block.data(), n);
    for (int s = 0; s < n; ++s) {
        EXPECT_EQ(p.sill(s), 7 * s);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(p.structure(s).range(axis), 7 * s + 1 + axis);
            EXPECT_EQ(p.structure(s).angle(axis), 7 * s + 4 + axis);
        }
    }
    EXPECT_EQ(p.nugget(), 7 * n);
    EXPECT_EQ(p.nugget(), block.back());
}

// Every sill, range and the nugget bounded once, on its own index; the angles
// free; the start inside.
TEST_P(NestedBlock, StartLiesInsideItsBounds) {
    const int n = GetParam();
    const Eigen::Vector3d lower(1, 2, 3), upper(50, 40, 10);
    std::vector<double> block(NestedParameters<double>::size(n), -7.0);
    const NestedParameters<double> p(block.data(), n);
    p.start(0.5, (lower + upper) * 0.5, 1e-4);
    std::map<int, Bound> bounds;
    for (const Bound& b : nested_bounds(NestedParameters<const double>(block.data(), n), 1e-4, 1, lower, upper))
        EXPECT_TRUE(bounds.emplace(b.index, b).second) << "index " << b.index << " bounded twice";
    EXPECT_EQ(bounds.size(), 4u * n + 1);
    for (const auto& [index, b] : bounds) {
        ASSERT_LT(index, static_cast<int>(block.size()));
        EXPECT_LE(b.lower, block[index]) << index;
        EXPECT_LE(block[index], b.upper) << index;
    }
    for (int s = 0; s < n; ++s) {
        EXPECT_EQ(bounds.at(7 * s).lower, 1e-4);
        EXPECT_EQ(bounds.at(7 * s).upper, 1.0);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(bounds.at(7 * s + 1 + axis).lower, lower[axis]);
            EXPECT_EQ(bounds.at(7 * s + 1 + axis).upper, upper[axis]);
            EXPECT_EQ(p.structure(s).angle(axis), 0.0);
        }
    }
    EXPECT_EQ(bounds.at(7 * n).lower, 1e-4);
    EXPECT_EQ(p.nugget(), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(StructureCounts, NestedBlock, ::testing::Values(0, 1, 3));

TEST(NestedParameters, SizesBeyondAnIntAreCountedIn64Bits) {
    EXPECT_EQ(NestedParameters<double>::size(613566757), 4294967300LL);
    EXPECT_EQ(NestedParameters<double>::size(306783378), INT_MAX);
    EXPECT_GT(NestedParameters<double>::size(306783379), INT_MAX);
}

// The block's model: its sills and nugget are shares of their total, so that
// it is 1 at a zero lag.
TEST(NestedParameters, TheModelIsNormalised) {
    using V = Eigen::Vector3d;
    const V zero(0, 0, 0);
    const double one[] = {2, 10, 10, 10, 0, 0, 0, 2};
    const NestedCovariance<double> c = NestedParameters<const double>(one, 1).covariance(Type::spherical);
    EXPECT_EQ(c(zero), 1.0);
    EXPECT_EQ(c(V(5, 0, 0)), 0.5 * 0.3125);
    EXPECT_EQ(c(V(20, 0, 0)), 0.0);

    // Two structures: sills 1 and 3 and nugget 4 of a total of 8.
    const double two[] = {1, 10, 10, 10, 0, 0, 0, 3, 40, 40, 40, 0, 0, 0, 4};
    const NestedCovariance<double> c2 = NestedParameters<const double>(two, 2).covariance(Type::exponential);
    const auto first = structure_covariance(Type::exponential, 0.125, 10.0, 10.0, 10.0, 0.0, 0.0, 0.0);
    const auto second = structure_covariance(Type::exponential, 0.375, 40.0, 40.0, 40.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(c2(zero), 1.0);
    EXPECT_DOUBLE_EQ(c2(V(0, 7, 0)), first(V(0, 7, 0)) + second(V(0, 7, 0)));

    // No structure: the nugget over itself.
    const double nugget_only[] = {3};
    EXPECT_EQ(NestedParameters<const double>(nugget_only, 0).covariance(Type::gaussian)(zero), 1.0);
}

// Sills 1 and 3 and a nugget of 4 are shares of 8: with a total sill of 2 the
// structures get 0.25 and 0.75 and the nugget 1; each ellipsoid gives the
// structure's own scaled distances, its ranges sorted.
TEST(FittedCovariances, SharesOfTheTotalSillAndTheStructuresAnisotropy) {
    const std::vector<double> block = {1, 5, 40, 20, 0.3, -0.2, 0.1, 3, 30, 10, 60, -1.0, 0.4, 0.7, 4};
    const NestedParameters<const double> p(block.data(), 2);
    const std::vector<Covariance> model = fitted_covariances(p, Type::gaussian, 2.0);
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(model[0].sill, 0.25);
    EXPECT_EQ(model[1].sill, 0.75);
    EXPECT_EQ(model[2].type, Type::nugget);
    EXPECT_EQ(model[2].sill, 1.0);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(model[s].type, Type::gaussian);
        const Eigen::Matrix3d m = p.structure(s).matrix();
        for (const Eigen::Vector3d& h :
             {Eigen::Vector3d(3, -4, 1), Eigen::Vector3d(-10, 2, 7), Eigen::Vector3d(0, 0, 9)})
            EXPECT_NEAR((model[s].ellipsoid.matrix * h).norm(), (m * h).norm(), 1e-12);
        const EllipsoidInfo info = model[s].ellipsoid.info();
        EXPECT_GE(info.r1, info.r2);
        EXPECT_GE(info.r2, info.r3);
        EXPECT_EQ(model[s](Eigen::Vector3d::Zero()), model[s].sill);
    }
    // No nugget structure for a nugget of 0.
    const std::vector<double> no_nugget = {2, 10, 10, 10, 0, 0, 0, 0};
    const std::vector<Covariance> one = fitted_covariances(NestedParameters<const double>(no_nugget.data(), 1),
                                                           Type::spherical, 3.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].sill, 3.0);
}

}  // namespace
}  // namespace quorvane
