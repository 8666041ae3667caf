#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "core/variography/scattered_variogram.h"
#include "core/geometry/extreme_points.h"

using quorvane::random_orthogonal_direction;

TEST(RandomOrthogonalDirection, FollowsTheFirstQualifyingCandidate) {
    // With tol = -1 every candidate qualifies: the first three uniform draws.
    std::mt19937 engine(5), replay(5);
    const Eigen::Vector3d dir(0, 0, 2);
    const Eigen::Vector3d r = random_orthogonal_direction(dir, engine, -1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Eigen::Vector3d v;
    v[0] = uniform(replay);
    v[1] = uniform(replay);
    v[2] = uniform(replay);
    v /= v.norm();
    EXPECT_NEAR(r[0], v[0], 1e-15);
    EXPECT_NEAR(r[1], v[1], 1e-15);
    EXPECT_EQ(r[2], 0.0);
    EXPECT_EQ(engine(), replay());
}

TEST(RandomOrthogonalDirection, IsPerpendicularForManyDirections) {
    std::mt19937 engine(17);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 500; ++i) {
        const Eigen::Vector3d dir(normal(engine), normal(engine), normal(engine));
        const Eigen::Vector3d r = random_orthogonal_direction(dir, engine, 0.01);
        EXPECT_NEAR(r.dot(dir) / dir.norm(), 0.0, 1e-12);
        EXPECT_GT(r.norm(), 0.01);
    }
}

TEST(RandomOrthogonalDirection, EndsWhenNoPositiveCandidateQualifies) {
    // Every positive-octant unit vector has a cosine of at least 1/sqrt(3) with the
    // diagonal, so | |p| - 1 | <= 0.43 < 0.5: the search falls back to an axis.
    const Eigen::Vector3d diagonal(1, 1, 1);
    for (double sign : {1.0, -1.0}) {
        std::mt19937 engine(3);
        const Eigen::Vector3d r = random_orthogonal_direction(sign * diagonal, engine, 0.5);
        const Eigen::Vector3d d = diagonal / std::sqrt(3.0);
        const Eigen::Vector3d expected = Eigen::Vector3d::UnitX() - d[0] * d;
        EXPECT_NEAR((r - expected).norm(), 0.0, 1e-15);
    }
}

TEST(RandomOrthogonalDirection, RejectsImpossibleArguments) {
    std::mt19937 engine(1);
    const Eigen::Vector3d dir(1, 2, 3);
    EXPECT_THROW(random_orthogonal_direction(dir, engine, 1.0), std::invalid_argument);
    EXPECT_THROW(random_orthogonal_direction(dir, engine, 7.0), std::invalid_argument);
    EXPECT_THROW(random_orthogonal_direction(dir, engine, std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
    EXPECT_THROW(random_orthogonal_direction(Eigen::Vector3d::Zero(), engine, 0.1), std::invalid_argument);
}

TEST(ExtremePoints, LargeSeedsKeepTheDirectionsSpread) {
    // Points on a circle of the x-y plane: with well-spread directions many of
    // them are extreme; directions collapsed onto one axis would find two.
    std::vector<Eigen::Vector3d> circle;
    for (int i = 0; i < 360; ++i) {
        const double a = i * 3.141592653589793 / 180;
        circle.emplace_back(std::cos(a), std::sin(a), 0);
    }
    const std::int64_t large_seed = 3000000000LL;
    EXPECT_GT(quorvane::extreme_points(circle, 300, large_seed, 2).size(), 100u);
}
