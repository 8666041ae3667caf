/*
 * Checks the getter that create_nei_getter builds from data locations, a Neighborhood, a neighbour
 * count, a radius, a per-octant cap, drillhole ids and a per-drillhole cap. It also checks the two
 * filters the getter applies after the search. A positive count picks that many nearest points;
 * otherwise the radius applies. The octant filter then keeps the first points of each octant
 * around the target, in list order, and the drillhole filter keeps the first points of each id.
 * The tests also pin how level coordinates and an ellipsoid decide octants, which input sizes are
 * refused, and that one getter gives the serial answers when called from several threads.
 */
#include <gtest/gtest.h>

#include <omp.h>
#include <random>
#include <stdexcept>

#include "core/search/nei_getter.h"
#include "core/parallel/parallel_loop.h"

using namespace quorvane;
using Indices = std::vector<std::size_t>;

namespace {

// Points on the +x axis at distances 0, 1, 2, ... from the origin.
std::vector<Eigen::Vector3d> line(int n) {
    std::vector<Eigen::Vector3d> pts;
    // Point i lies at distance i from the origin, so a search from the origin lists indices in
    // ascending order, and a radius r keeps exactly the points below r.
    for (int i = 0; i < n; ++i) pts.emplace_back(i, 0, 0);
    return pts;
}

}  // namespace

TEST(NeiGetter, RadiusOrNearest) {
    const auto pts = line(6);
    const Neighborhood nb(pts);
    const std::vector<int> none;
    // A count of 0 falls back to the radius, and radius 2 leaves out point 2, which sits at
    // exactly distance 2.
    EXPECT_EQ(create_nei_getter(pts, nb, 0, 2.0, 0, none, 0)(Eigen::Vector3d::Zero()), (Indices{0, 1}));
    // A negative count also uses the radius: 2.5 keeps points 0, 1 and 2.
    EXPECT_EQ(create_nei_getter(pts, nb, -3, 2.5, 0, none, 0)(Eigen::Vector3d::Zero()), (Indices{0, 1, 2}));
    // A positive count wins over the radius: five nearest come back although only point 0 lies
    // within 0.5.
    EXPECT_EQ(create_nei_getter(pts, nb, 5, 0.5, 0, none, 0)(Eigen::Vector3d::Zero()), (Indices{0, 1, 2, 3, 4}));
}

TEST(NeiGetter, OctantCap) {
    std::vector<Eigen::Vector3d> spread, clustered;
    for (int key = 0; key < 8; ++key) {
        const double s = 1 + 0.1 * key;
        // Bits 0, 1 and 2 of key choose the sign of x, y and z, so each spread point sits in its
        // own octant. Every clustered point lies in the all-positive octant, and key 0 gives the
        // nearest one.
        spread.emplace_back(key & 1 ? s : -s, key & 2 ? s : -s, key & 4 ? s : -s);
        clustered.emplace_back(s, s, s);
    }
    const std::vector<int> none;
    const Neighborhood nb_spread(spread), nb_clustered(clustered);
    EXPECT_EQ(create_nei_getter(spread, nb_spread, 8, 0, 1, none, 0)(Eigen::Vector3d::Zero()).size(), 8u);
    EXPECT_EQ(create_nei_getter(clustered, nb_clustered, 8, 0, 1, none, 0)(Eigen::Vector3d::Zero()), Indices{0});
    EXPECT_EQ(create_nei_getter(clustered, nb_clustered, 8, 0, 3, none, 0)(Eigen::Vector3d::Zero()),
              (Indices{0, 1, 2}));
    // Without the cap all eight come back.
    EXPECT_EQ(create_nei_getter(clustered, nb_clustered, 8, 0, 0, none, 0)(Eigen::Vector3d::Zero()).size(), 8u);
}

TEST(NeiGetter, LevelCoordinatesFallIntoLowerOctants) {
    const Eigen::Vector3d t(1, 1, 1);
    const std::vector<Eigen::Vector3d> pts = {{1, 1, 1}, {0.5, 1, 1}, {1, 1, 0.4}, {1.1, 1, 1}, {1, 1.2, 1}};
    // Keys: 0, 0, 0, 1, 2.
    EXPECT_EQ(filter_by_octant({0, 1, 2, 3, 4}, pts, t, 1), (Indices{0, 3, 4}));
    // A cap of 2 also admits the second key-0 point, index 1, and still drops index 2.
    EXPECT_EQ(filter_by_octant({0, 1, 2, 3, 4}, pts, t, 2), (Indices{0, 1, 3, 4}));
    // The cap keeps the first point of an octant in list order, not the lowest index: 2 comes
    // before 0 and 1.
    EXPECT_EQ(filter_by_octant({2, 1, 0}, pts, t, 1), Indices{2});
}

TEST(NeiGetter, OctantsUseWorldCoordinatesWithAnEllipsoid) {
    // The ellipsoid swaps what is near, not which side of the target a point is on.
    const std::vector<Eigen::Vector3d> pts = {{3, 0.1, 0.1}, {6, 0.1, 0.1}, {-0.5, -0.1, -0.1}};
    const Neighborhood nb(pts, Ellipsoid(10, 1, 1, 90, 0, 0));
    const std::vector<int> none;
    // In ellipsoid space point 2 is nearest and point 0 next. Points 0 and 1 share the positive
    // octant by their world offsets, so the cap of 1 drops point 1.
    EXPECT_EQ(create_nei_getter(pts, nb, 3, 0, 1, none, 0)(Eigen::Vector3d::Zero()), (Indices{2, 0}));
}

TEST(NeiGetter, DrillholeCap) {
    const auto pts = line(4);
    const Neighborhood nb(pts);
    const std::vector<int> dhids = {1, 1, 1, 2};
    // In nearest order drillhole 1 keeps points 0 and 1; point 2 is its third and is dropped,
    // while point 3 is drillhole 2's first.
    EXPECT_EQ(create_nei_getter(pts, nb, 4, 0, 0, dhids, 2)(Eigen::Vector3d::Zero()), (Indices{0, 1, 3}));
    // The cap works the same way on a radius search.
    EXPECT_EQ(create_nei_getter(pts, nb, 0, 10.0, 0, dhids, 1)(Eigen::Vector3d::Zero()), (Indices{0, 3}));
    // An empty id list turns the drillhole filter off, and so does a cap of 0 on the next line.
    EXPECT_EQ(create_nei_getter(pts, nb, 4, 0, 0, {}, 2)(Eigen::Vector3d::Zero()), (Indices{0, 1, 2, 3}));
    EXPECT_EQ(create_nei_getter(pts, nb, 4, 0, 0, dhids, 0)(Eigen::Vector3d::Zero()), (Indices{0, 1, 2, 3}));
    // The filter keeps the first points of each id in the order given, here 3 and 2.
    EXPECT_EQ(filter_by_dhid({3, 2, 1, 0}, dhids, 1), (Indices{3, 2}));
}

TEST(NeiGetter, OctantCapComesBeforeDrillholeCap) {
    const std::vector<Eigen::Vector3d> pts = {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {-0.3, -0.3, -0.3}};
    const std::vector<int> dhids = {7, 8, 8};
    const Neighborhood nb(pts);
    // Point 1 shares point 0's octant and is dropped there, so it does not use up
    // drillhole 8's quota and point 2 stays; the other order would keep only point 0.
    EXPECT_EQ(create_nei_getter(pts, nb, 3, 0, 1, dhids, 1)(Eigen::Vector3d::Zero()), (Indices{0, 2}));
}

TEST(NeiGetter, RejectsListsThatDoNotCoverTheData) {
    const auto pts = line(4);
    const Neighborhood nb(pts);
    // An id list whose size differs from the data's is refused, even when the cap of 0 on the next
    // line leaves it unused.
    EXPECT_THROW(create_nei_getter(pts, nb, 4, 0, 0, {1, 1}, 2), std::invalid_argument);
    EXPECT_THROW(create_nei_getter(pts, nb, 4, 0, 0, {1, 1, 1}, 0), std::invalid_argument);
    const std::vector<Eigen::Vector3d> fewer(pts.begin(), pts.begin() + 2);
    // Data with fewer locations than the neighbourhood indexes is refused when the octant filter
    // needs them.
    EXPECT_THROW(create_nei_getter(fewer, nb, 4, 0, 1, {}, 0), std::invalid_argument);
    // Index 3 lies past an id list of two.
    EXPECT_THROW(filter_by_dhid({0, 3}, {1, 1}, 5), std::out_of_range);
}

TEST(NeiGetter, SameAnswersFromManyThreads) {
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<Eigen::Vector3d> pts(2000), targets(400);
    std::vector<int> dhids(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        pts[i] = Eigen::Vector3d(u(engine), u(engine), u(engine));
        // Each drillhole id covers twenty consecutive points.
        dhids[i] = static_cast<int>(i / 20);
    }
    for (auto& t : targets) t = Eigen::Vector3d(u(engine), u(engine), u(engine));
    const Neighborhood nb(pts, Ellipsoid(30, 10, 5, 40, 10, 0));
    const NeiGetter getter = create_nei_getter(pts, nb, 40, 0, 6, dhids, 3);
    std::vector<Indices> serial(targets.size()), parallel(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) serial[i] = getter(targets[i]);
    // The same getter is called from four threads at once, and every answer must equal the serial
    // one.
    parallel_for(static_cast<std::int64_t>(targets.size()), 4, [&](std::int64_t i) { parallel[i] = getter(targets[i]); });
    EXPECT_EQ(serial, parallel);
}
