/*
 * Checks the rotation matrix that Ellipsoid builds from three ranges and azimuth, dip and rake,
 * and checks that info() gives those six numbers back and that inv_matrix undoes matrix.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/ellipsoid.h"

using quorvane::Ellipsoid;

TEST(Ellipsoid, AzimuthNinetyIsIdentity) {
    EXPECT_EQ(Ellipsoid(1, 1, 1, 90, 0, 0).matrix, Eigen::Matrix3d::Identity());
    Eigen::Matrix3d quarter;
    // Azimuth 0 turns the axes a quarter turn about z away from the azimuth-90 identity.
    quarter << 0, 1, 0, -1, 0, 0, 0, 0, 1;
    EXPECT_TRUE(Ellipsoid(1, 1, 1, 0, 0, 0).matrix.isApprox(quarter, 1e-15));
}

TEST(Ellipsoid, InfoReturnsTheSixNumbers) {
    const auto info = Ellipsoid(10, 5, 2, 30, 20, 10).info();
    EXPECT_NEAR(info.r1, 10, 1e-9);
    EXPECT_NEAR(info.r2, 5, 1e-9);
    EXPECT_NEAR(info.r3, 2, 1e-9);
    EXPECT_NEAR(info.azimuth, 30, 1e-9);
    EXPECT_NEAR(info.dip, 20, 1e-9);
    EXPECT_NEAR(info.rake, 10, 1e-9);
}

TEST(Ellipsoid, VerticalFirstAxisHasCanonicalAngles) {
    // With the first axis vertical, either dip sign reports the same angles: azimuth 30 + 180, dip
    // 90 and rake 0.
    for (double dip : {90.0, -90.0}) {
        const auto info = Ellipsoid(10, 5, 2, 30, dip, 0).info();
        EXPECT_NEAR(info.azimuth, 210, 1e-6);
        EXPECT_NEAR(info.dip, 90, 1e-6);
        EXPECT_NEAR(info.rake, 0, 1e-6);
    }
}

TEST(Ellipsoid, InverseUndoesMatrix) {
    const Ellipsoid e(7, 3, 0.5, 123, -40, 75);
    EXPECT_TRUE((e.matrix * e.inv_matrix).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
}
