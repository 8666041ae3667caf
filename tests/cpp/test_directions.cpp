/*
 * Checks the radical inverse, which mirrors an index's digits in a base about the point; the
 * Halton sequence built from consecutive inverses; and sphere_point, which maps an index to a unit
 * vector on the upper hemisphere through its base-2 and base-3 inverses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/geometry/directions.h"

using namespace quorvane;

TEST(RadicalInverse, MirrorsTheDigits) {
    EXPECT_DOUBLE_EQ(radical_inverse(2, 1), 0.5);
    EXPECT_DOUBLE_EQ(radical_inverse(2, 6), 0.375);  // 110 -> 0.011
    EXPECT_DOUBLE_EQ(radical_inverse(3, 5), 2.0 / 3 + 1.0 / 9);  // 12 -> 0.21
    // Base 10 makes the mirroring plain: 1234 becomes 0.4321.
    EXPECT_DOUBLE_EQ(radical_inverse(10, 1234), 0.4321);
    EXPECT_EQ(radical_inverse(2, 0), 0.0);
    // Zero and negative indices give 0, and a base below 2 throws.
    EXPECT_EQ(radical_inverse(3, -7), 0.0);
    EXPECT_THROW(radical_inverse(1, 5), std::invalid_argument);
    EXPECT_THROW(radical_inverse(0, 5), std::invalid_argument);
}

TEST(HaltonSequence, ConsecutiveRadicalInverses) {
    // Four values in base 2, starting at index 3.
    const auto h = halton_sequence(2, 4, 3);
    ASSERT_EQ(h.size(), 4u);
    const double expected[] = {0.75, 0.125, 0.625, 0.375};  // 11, 100, 101, 110
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(h[i], expected[i]);
    EXPECT_TRUE(halton_sequence(3, 0, 10).empty());
}

// The base-2 inverse sets phi as 2π times it, the base-3 inverse sets z, and x and y are sqrt(1 -
// z²) times cos and sin of phi.
TEST(SpherePoint, FromTheRadicalInverses) {
    const Eigen::Vector3d p1 = sphere_point(1);  // phi = pi, z = 1/3
    EXPECT_NEAR(p1.x(), -std::sqrt(8.0 / 9.0), 1e-15);
    EXPECT_NEAR(p1.y(), 0.0, 1e-15);
    EXPECT_NEAR(p1.z(), 1.0 / 3.0, 1e-15);
    const Eigen::Vector3d p2 = sphere_point(2);  // phi = pi / 2, z = 2/3
    EXPECT_NEAR(p2.x(), 0.0, 1e-15);
    EXPECT_NEAR(p2.y(), std::sqrt(5.0 / 9.0), 1e-15);
    EXPECT_NEAR(p2.z(), 2.0 / 3.0, 1e-15);
    // Indices of 0 and below give the point (1, 0, 0).
    EXPECT_EQ(sphere_point(0), Eigen::Vector3d(1, 0, 0));
    EXPECT_EQ(sphere_point(-3), Eigen::Vector3d(1, 0, 0));
    for (long n = 1; n < 200; ++n) {
        EXPECT_NEAR(sphere_point(n).norm(), 1.0, 1e-14);
        // z is a base-3 inverse, in [0, 1), so no point lies below the equator.
        EXPECT_GE(sphere_point(n).z(), 0.0);
    }
}
