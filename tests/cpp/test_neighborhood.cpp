/*
 * Checks Neighborhood, the spatial index over data locations, built from a list, from a list and
 * an ellipsoid, or from a count and a location function. Its k-nearest and radius searches are
 * compared with a brute-force sort of squared distances, taken plainly or through the ellipsoid's
 * matrix. The tests also pin the empty index, counts of 0, more than the data and negative, a
 * strict radius, not-a-number queries and the refusal of non-finite locations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/search/neighborhood.h"

using namespace quorvane;

namespace {

// Uniform points in the cube from -10 to 10 on each axis, reproducible by seed.
std::vector<Eigen::Vector3d> random_points(int n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<Eigen::Vector3d> pts(n);
    for (auto& p : pts) p = Eigen::Vector3d(u(engine), u(engine), u(engine));
    return pts;
}

// Indices sorted by squared distance in the space of `m`.
std::vector<std::size_t> brute_force_order(const std::vector<Eigen::Vector3d>& pts, const Eigen::Vector3d& q,
                                           const Eigen::Matrix3d& m, std::vector<double>& d2) {
    // d2 is an out-parameter that the caller reuses, so each point's distance stays available for
    // the comparisons that follow.
    d2.resize(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) d2[i] = (m * (pts[i] - q)).squaredNorm();
    std::vector<std::size_t> order(pts.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal distances in index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d2[a] < d2[b]; });
    return order;
}

}  // namespace

TEST(Neighborhood, EmptyAnswersEmptyAndNearestThrows) {
    const Neighborhood empty(std::vector<Eigen::Vector3d>{});
    EXPECT_TRUE(empty.find_neighbors(Eigen::Vector3d::Zero(), 5).empty());
    EXPECT_TRUE(empty.find_neighbors(Eigen::Vector3d::Zero(), 5.0).empty());
    // An empty index has no nearest point, so asking for one throws.
    EXPECT_THROW(empty.nearest_neighbor(Eigen::Vector3d::Zero()), std::out_of_range);
}

TEST(Neighborhood, CountsAndNegativeSize) {
    const auto pts = random_points(30, 1);
    const Neighborhood nb(pts);
    EXPECT_TRUE(nb.find_neighbors(Eigen::Vector3d::Zero(), 0).empty());
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 35).size(), 30u);
    // A negative count throws std::length_error rather than returning an empty list.
    EXPECT_THROW(nb.find_neighbors(Eigen::Vector3d::Zero(), -1), std::length_error);
    // The random points are expected to be distinct, so each point's nearest neighbour is itself.
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(nb.nearest_neighbor(pts[i]), i);
}

TEST(Neighborhood, KNearestAndRadiusMatchBruteForce) {
    const auto pts = random_points(500, 2);
    const Ellipsoid ellipsoid(8, 3, 1, 30, 20, 10);
    const Neighborhood plain(pts);
    const Neighborhood aniso(pts, ellipsoid);
    const Neighborhood from_function(static_cast<long>(pts.size()), [&](long i) { return pts[i]; });
    for (const auto& q : random_points(20, 3)) {
        std::vector<double> d2;
        for (const auto& [nb, m] : {std::pair<const Neighborhood*, Eigen::Matrix3d>{&plain, Eigen::Matrix3d::Identity()},
                                    {&aniso, ellipsoid.matrix},
                                    {&from_function, Eigen::Matrix3d::Identity()}}) {
            const auto order = brute_force_order(pts, q, m, d2);
            const auto knn = nb->find_neighbors(q, 17);
            ASSERT_EQ(knn.size(), 17u);
            // The tree measures |M p - M q|, the reference |M (p - q)|: equal up to rounding.
            for (std::size_t j = 0; j < knn.size(); ++j) EXPECT_NEAR(d2[knn[j]], d2[order[j]], 1e-12 * d2[order[j]]);
            // The radius lies halfway between the 40th and 41st smallest squared distances, so
            // exactly 40 points fall inside: squared distances 9 and 11 give r = sqrt(10).
            const double r = std::sqrt(0.5 * (d2[order[39]] + d2[order[40]]));
            const auto within = nb->find_neighbors(q, r);
            ASSERT_EQ(within.size(), 40u);
            for (std::size_t j = 0; j < within.size(); ++j)
                EXPECT_NEAR(d2[within[j]], d2[order[j]], 1e-12 * d2[order[j]]);
            // A negative radius returns the same list as its magnitude.
            EXPECT_EQ(nb->find_neighbors(q, -r), within);
        }
    }
}

TEST(Neighborhood, RadiusIsStrict) {
    const std::vector<Eigen::Vector3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}};
    const Neighborhood nb(pts);
    // Radius 0 finds nothing, not even the point at distance 0, because only distances below the
    // radius count.
    EXPECT_TRUE(nb.find_neighbors(Eigen::Vector3d::Zero(), 0.0).empty());
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 1e-9), std::vector<std::size_t>{0});
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 1.0), std::vector<std::size_t>{0});
    // At radius 3 the point at (0, 3, 0) is still left out.
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 3.0), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 3.5), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Neighborhood, EllipsoidSpace) {
    const std::vector<Eigen::Vector3d> pts = {{0, 2, 0}, {5, 0, 0}};
    const Neighborhood nb(pts, Ellipsoid(10, 1, 1, 90, 0, 0));
    // This ellipsoid stretches x: radius 1 keeps (5, 0, 0) but not (0, 2, 0), and the nearest
    // order puts index 1 first.
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 1.0), std::vector<std::size_t>{1});
    EXPECT_EQ(nb.find_neighbors(Eigen::Vector3d::Zero(), 2), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(nb.nearest_neighbor(Eigen::Vector3d::Zero()), 1u);
    EXPECT_TRUE(nb.uses_ellipsoid());
    EXPECT_FALSE(Neighborhood(pts).uses_ellipsoid());
}

TEST(Neighborhood, NotANumberQueriesFindNothing) {
    const Neighborhood nb(random_points(50, 4));
    const Eigen::Vector3d nan = Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(nb.find_neighbors(nan, 5).empty());
    EXPECT_TRUE(nb.find_neighbors(nan, 5.0).empty());
    // A not-a-number radius also yields nothing.
    EXPECT_TRUE(nb.find_neighbors(Eigen::Vector3d::Zero(), std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_THROW(nb.nearest_neighbor(nan), std::out_of_range);
}

TEST(Neighborhood, NonFiniteLocationsAreRefusedByIndex) {
    auto pts = random_points(20, 5);
    pts[4].y() = std::numeric_limits<double>::infinity();
    for (auto build : {std::function<void()>([&] { Neighborhood nb(pts); }),
                       std::function<void()>([&] { Neighborhood nb(pts, Ellipsoid(8, 3, 1, 30, 20, 10)); }),
                       std::function<void()>([&] { Neighborhood nb(20, [&](long i) { return pts[i]; }); })}) {
        // Each build must throw std::invalid_argument naming index 4. No exception is reported as
        // a failure, and any other exception type escapes and fails the test.
        try {
            build();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("locations[4] is not finite"), std::string::npos) << e.what();
        }
    }
}
