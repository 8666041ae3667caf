#include <gtest/gtest.h>

#include <omp.h>
#include <random>
#include <stdexcept>
#include <string>

#include "core/search/neighbor_selection.h"
#include "core/parallel/parallel_loop.h"
#include "test_models.h"

using namespace quorvane;
using Indices = std::vector<std::size_t>;

namespace {

// Points on the +x axis at distances 0, 1, 2, ... from the origin.
std::vector<Eigen::Vector3d> line(int n) {
    std::vector<Eigen::Vector3d> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(i, 0, 0);
    return pts;
}

// The neighbours of the origin through a getter of these options.
Indices neighbors_of(const std::vector<Eigen::Vector3d>& pts, const Neighborhood& nb, const NeighborOptions& options) {
    return create_nei_getter(pts, nb, options)(Eigen::Vector3d::Zero());
}

}  // namespace

TEST(NeiGetter, RadiusOrNearest) {
    const auto pts = line(6);
    const Neighborhood nb(pts);
    const std::vector<int> none;
    EXPECT_EQ(neighbors_of(pts, nb, {0, 2.0, 0, none, 0}), (Indices{0, 1}));
    EXPECT_EQ(neighbors_of(pts, nb, {-3, 2.5, 0, none, 0}), (Indices{0, 1, 2}));
    EXPECT_EQ(neighbors_of(pts, nb, {5, 0.5, 0, none, 0}), (Indices{0, 1, 2, 3, 4}));
}

TEST(NeiGetter, OctantCap) {
    std::vector<Eigen::Vector3d> spread, clustered;
    for (int key = 0; key < 8; ++key) {
        const double s = 1 + 0.1 * key;
        spread.emplace_back(key & 1 ? s : -s, key & 2 ? s : -s, key & 4 ? s : -s);
        clustered.emplace_back(s, s, s);
    }
    const std::vector<int> none;
    const Neighborhood nb_spread(spread), nb_clustered(clustered);
    EXPECT_EQ(neighbors_of(spread, nb_spread, {8, 0, 1, none, 0}).size(), 8u);
    EXPECT_EQ(neighbors_of(clustered, nb_clustered, {8, 0, 1, none, 0}), Indices{0});
    EXPECT_EQ(neighbors_of(clustered, nb_clustered, {8, 0, 3, none, 0}), (Indices{0, 1, 2}));
    // Without the cap all eight come back.
    EXPECT_EQ(neighbors_of(clustered, nb_clustered, {8, 0, 0, none, 0}).size(), 8u);
}

TEST(NeiGetter, LevelCoordinatesFallIntoLowerOctants) {
    const Eigen::Vector3d t(1, 1, 1);
    const std::vector<Eigen::Vector3d> pts = {{1, 1, 1}, {0.5, 1, 1}, {1, 1, 0.4}, {1.1, 1, 1}, {1, 1.2, 1}};
    // Keys: 0, 0, 0, 1, 2.
    EXPECT_EQ(filter_by_octant({0, 1, 2, 3, 4}, pts, t, 1), (Indices{0, 3, 4}));
    EXPECT_EQ(filter_by_octant({0, 1, 2, 3, 4}, pts, t, 2), (Indices{0, 1, 3, 4}));
    EXPECT_EQ(filter_by_octant({2, 1, 0}, pts, t, 1), Indices{2});
}

TEST(NeiGetter, OctantsUseWorldCoordinatesWithAnEllipsoid) {
    // The ellipsoid swaps what is near, not which side of the target a point is on.
    const std::vector<Eigen::Vector3d> pts = {{3, 0.1, 0.1}, {6, 0.1, 0.1}, {-0.5, -0.1, -0.1}};
    const Neighborhood nb(pts, Ellipsoid(10, 1, 1, 90, 0, 0));
    const std::vector<int> none;
    EXPECT_EQ(neighbors_of(pts, nb, {3, 0, 1, none, 0}), (Indices{2, 0}));
}

TEST(NeiGetter, DrillholeCap) {
    const auto pts = line(4);
    const Neighborhood nb(pts);
    const std::vector<int> dhids = {1, 1, 1, 2};
    EXPECT_EQ(neighbors_of(pts, nb, {4, 0, 0, dhids, 2}), (Indices{0, 1, 3}));
    EXPECT_EQ(neighbors_of(pts, nb, {0, 10.0, 0, dhids, 1}), (Indices{0, 3}));
    EXPECT_EQ(neighbors_of(pts, nb, {4, 0, 0, {}, 2}), (Indices{0, 1, 2, 3}));
    EXPECT_EQ(neighbors_of(pts, nb, {4, 0, 0, dhids, 0}), (Indices{0, 1, 2, 3}));
    EXPECT_EQ(filter_by_dhid({3, 2, 1, 0}, dhids, 1), (Indices{3, 2}));
}

TEST(NeiGetter, OctantCapComesBeforeDrillholeCap) {
    const std::vector<Eigen::Vector3d> pts = {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {-0.3, -0.3, -0.3}};
    const std::vector<int> dhids = {7, 8, 8};
    const Neighborhood nb(pts);
    // Point 1 shares point 0's octant and is dropped there, so it does not use up
    // drillhole 8's quota and point 2 stays; the other order would keep only point 0.
    EXPECT_EQ(neighbors_of(pts, nb, {3, 0, 1, dhids, 1}), (Indices{0, 2}));
}

TEST(NeiGetter, RejectsListsThatDoNotCoverTheData) {
    const auto pts = line(4);
    const Neighborhood nb(pts);
    EXPECT_THROW(neighbors_of(pts, nb, {4, 0, 0, {1, 1}, 2}), std::invalid_argument);
    EXPECT_THROW(neighbors_of(pts, nb, {4, 0, 0, {1, 1, 1}, 0}), std::invalid_argument);
    const std::vector<Eigen::Vector3d> fewer(pts.begin(), pts.begin() + 2);
    EXPECT_THROW(neighbors_of(fewer, nb, {4, 0, 1, {}, 0}), std::invalid_argument);
    EXPECT_THROW(filter_by_dhid({0, 3}, {1, 1}, 5), std::out_of_range);
}

TEST(NeiGetter, SameAnswersFromManyThreads) {
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<Eigen::Vector3d> pts(2000), targets(400);
    std::vector<int> dhids(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        pts[i] = Eigen::Vector3d(u(engine), u(engine), u(engine));
        dhids[i] = static_cast<int>(i / 20);
    }
    for (auto& t : targets) t = Eigen::Vector3d(u(engine), u(engine), u(engine));
    const Neighborhood nb(pts, Ellipsoid(30, 10, 5, 40, 10, 0));
    const NeighborOptions options{40, 0, 6, dhids, 3};
    const NeiGetter getter = create_nei_getter(pts, nb, options);
    std::vector<Indices> serial(targets.size()), parallel(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) serial[i] = getter(targets[i]);
    parallel_for(static_cast<std::int64_t>(targets.size()), 4, [&](std::int64_t i) { parallel[i] = getter(targets[i]); });
    EXPECT_EQ(serial, parallel);
}

namespace {

using Locations = std::vector<Eigen::Vector3d>;

using quorvane::testing::random_locations;

struct SearchCase {
    const char* name;
    int max_neighbors;
    double max_radius;
    int max_neighbors_octant;
    int max_neis_by_dhid;
    bool ellipsoid;
};

// The selection composed from the public steps: a search that returns a new
// list, then the two filters.
Indices composed(const SearchCase& c, const Locations& data, const Neighborhood& neighborhood,
                 const std::vector<int>& dhids, const Eigen::Vector3d& t) {
    Indices list = c.max_neighbors > 0 ? neighborhood.find_neighbors(t, c.max_neighbors)
                                       : neighborhood.find_neighbors(t, c.max_radius);
    if (c.max_neighbors_octant > 0) list = filter_by_octant(list, data, t, c.max_neighbors_octant);
    if (c.max_neis_by_dhid > 0) list = filter_by_dhid(list, dhids, c.max_neis_by_dhid);
    return list;
}

}  // namespace

class SelectionOnBuffers : public ::testing::TestWithParam<SearchCase> {};

// The estimators select on per-thread buffers reused from target to target;
// the getter and the composition of the public steps must give the same
// indices in the same order.
TEST_P(SelectionOnBuffers, MatchesTheGetterAndThePublicSteps) {
    const SearchCase c = GetParam();
    const Locations data = random_locations(3000, 11);
    std::vector<int> dhids(data.size());
    for (std::size_t i = 0; i < dhids.size(); ++i) dhids[i] = static_cast<int>(i % 37);
    const Neighborhood plain(data);
    const Neighborhood anisotropic(data, Ellipsoid(30, 15, 8, 45, 10, 0));
    const Neighborhood& neighborhood = c.ellipsoid ? anisotropic : plain;
    const NeighborOptions options{c.max_neighbors, c.max_radius, c.max_neighbors_octant, dhids, c.max_neis_by_dhid};
    const NeiGetter getter = create_nei_getter(data, neighborhood, options);
    const NeighborSelection selection(data, neighborhood, options);
    NeighborSelection::Buffers buffers;
    auto check = [&](const Eigen::Vector3d& t) {
        const Indices expected = composed(c, data, neighborhood, dhids, t);
        EXPECT_EQ(selection.select(t, buffers), expected);
        EXPECT_EQ(getter(t), expected);
    };
    // Only a search of more neighbours than data, without caps, is known to
    // take every datum.
    EXPECT_EQ(selection.selects_every_point(), std::string(c.name) == "more_than_all");
    if (selection.selects_every_point()) {
        EXPECT_EQ(selection.select(data[0], buffers).size(), data.size());
    }
    const Locations targets = random_locations(300, 12);
    for (const auto& t : targets) check(t);
    // Data locations as targets: ties at distance 0 and level coordinates.
    for (int i = 0; i < 100; ++i) check(data[i]);
    // Successive nearby targets, repeated ones included.
    for (int i = 0; i < 300; ++i) {
        const Eigen::Vector3d t = targets[0] + Eigen::Vector3d(0.05 * i, 0.02 * (i % 7), 0);
        check(t);
        check(t);
    }
}

// Data on a regular grid searched from nodes and mid-points in sequence: many
// neighbours tie at the k-th distance (or within the radius), and the order of
// the ties must not depend on the path.
TEST(NeighborSelection, GridTiesMatchTheGetterAndThePublicSteps) {
    Locations data;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            for (int k = 0; k < 6; ++k) data.emplace_back(i, j, k);
    const Neighborhood neighborhood(data);
    const std::vector<int> no_dhids;
    // Radius searches: whole shells of grid points at one distance, more than
    // std::sort sorts by insertion, so their order is the unstable sort's.
    std::vector<SearchCase> cases;
    for (int max_neighbors : {7, 19, 27, 33}) cases.push_back({"nearest", max_neighbors, -1, -1, -1, false});
    for (double radius : {2.2, 2.9, 3.2, 4.2}) cases.push_back({"radius", 0, radius, -1, -1, false});
    for (const SearchCase& c : cases) {
        const NeighborOptions options{c.max_neighbors, c.max_radius, -1, no_dhids, -1};
        const NeiGetter getter = create_nei_getter(data, neighborhood, options);
        const NeighborSelection selection(data, neighborhood, options);
        NeighborSelection::Buffers buffers;
        for (int i = 2; i < 18; ++i) {
            for (double half : {0.0, 0.5}) {
                const Eigen::Vector3d t(i + half, 7 + half, 2.0);
                const Indices expected = composed(c, data, neighborhood, no_dhids, t);
                if (c.max_neighbors == 0) {
                    EXPECT_GT(expected.size(), 16u);
                }
                EXPECT_EQ(selection.select(t, buffers), expected);
                EXPECT_EQ(getter(t), expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, SelectionOnBuffers,
                         ::testing::Values(SearchCase{"nearest", 20, -1, -1, -1, false},
                                           SearchCase{"nearest_octant", 20, -1, 2, -1, false},
                                           SearchCase{"nearest_octant_dhid_ellipsoid", 30, -1, 3, 2, true},
                                           SearchCase{"radius", 0, 12.0, -1, -1, false},
                                           SearchCase{"radius_octant_dhid_ellipsoid", -1, 1.0, 2, 3, true},
                                           SearchCase{"radius_dhid", -1, 15.0, -1, 1, false},
                                           SearchCase{"more_than_all", 5000, -1, -1, -1, false},
                                           SearchCase{"radius_zero", 0, 0.0, -1, -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });
