#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/covariance/covariance.h"
#include "core/parallel/parallel_loop.h"
#include "fft/array.h"
#include "simulation/fim.h"

using namespace quorvane;
using fft::FimCovSimulation;
using V = Eigen::Vector3d;

namespace {
const Covariance sph = Covariance::spherical(4.0, Ellipsoid(1, 1, 1, 90, 0, 0));
const std::vector<V> box = {V(0, 0, 0), V(6, 3, 1.5)};
}  // namespace

TEST(FimCovSimulation, GridGeometry) {
    FimCovSimulation s(box, 20, 10, 5, sph, 1, 2);
    EXPECT_TRUE(s.size.isApprox(V(9, 4.5, 2.25)));
    EXPECT_NEAR(s.cell.x(), 0.45, 1e-12);
    EXPECT_NEAR(s.cell.z(), 0.45, 1e-12);
    EXPECT_TRUE(s.origin.isApprox(V(-0.9, -0.9, -0.9)));
    EXPECT_EQ(s.grid.size(), 1000u);
    EXPECT_DOUBLE_EQ(s.amplitude, 2.0);
    // The lower corner of the locations lies in cell 2 of every axis.
    EXPECT_EQ(s.cell_index(V(0, 0, 0)), std::make_tuple(std::int64_t{2}, std::int64_t{2}, std::int64_t{2}));
    EXPECT_EQ(s.flat_index(V(0, 0, 0)), (2 * 10 + 2) * 5 + 2);
    EXPECT_EQ(s.index(-3, 4, 99), (0 * 10 + 4) * 5 + 4);
    EXPECT_EQ(s.index(std::make_tuple(std::int64_t{25}, std::int64_t{-1}, std::int64_t{1})), (19 * 10 + 0) * 5 + 1);
    // Far away: the nearest edge cell.
    const std::int64_t kz = std::get<2>(s.cell_index(V(0, 0, 0.5)));
    EXPECT_EQ(s(V(1e12, -1e12, 0.5)), s.amplitude * s.grid[s.index(19, 0, kz)]);
    EXPECT_TRUE(std::isnan(s(V(NAN, 0, 0))));
    const std::vector<V> locs = {V(1, 1, 1), V(5.9, 0.2, 1.4)};
    auto values = s.evaluate(locs, 2);
    EXPECT_EQ(values[1], s(locs[1]));
}

TEST(FimCovSimulation, DegenerateExtentsGiveOneCell) {
    FimCovSimulation one({V(1, 2, 3)}, 16, 16, 16, sph, 1, 1);
    EXPECT_EQ(one.nx, 1);
    EXPECT_EQ(one.grid.size(), 1u);
    EXPECT_EQ(one(V(0, 0, 0)), one(V(100, -5, 3)));
    FimCovSimulation none({}, 8, 8, 8, sph, 1, 1);
    EXPECT_EQ(none.grid.size(), 1u);
    FimCovSimulation flat(box, 0, -4, 6, sph, 1, 1);
    EXPECT_EQ(flat.nx, 1);
    EXPECT_EQ(flat.ny, 1);
    EXPECT_EQ(flat.nz, 6);
}

// For an even count the last cell holds lag n/2, the periodic image of cell 0's.
TEST(FimCovSimulation, EvenCountsRepeatTheFirstCellLast) {
    FimCovSimulation s(box, 8, 6, 4, sph, 3, 1);
    for (std::int64_t j = 0; j < 6; ++j)
        for (std::int64_t k = 0; k < 4; ++k) EXPECT_EQ(s.grid[s.index(7, j, k)], s.grid[s.index(0, j, k)]);
    for (std::int64_t i = 0; i < 8; ++i) EXPECT_EQ(s.grid[s.index(i, 2, 3)], s.grid[s.index(i, 2, 0)]);
}

TEST(FimCovSimulation, SeedAndThreadCountFixTheRealisation) {
    FimCovSimulation a(box, 16, 12, 8, sph, 5, 2), b(box, 16, 12, 8, sph, 5, 2);
    EXPECT_EQ(a.grid, b.grid);
    FimCovSimulation c(box, 16, 12, 8, sph, 6, 2), d(box, 16, 12, 8, sph, 5, 1);
    EXPECT_NE(a.grid, c.grid);
    if (check_n_threads(2) == 2) {
        EXPECT_NE(a.grid, d.grid);
    }
}

// The grid of a correlation whose range is small against the box has about
// unit variance and zero mean (the amplitude carries the sill), in 3-D and on
// a flat box, whose single z cell makes the whole half spectrum one plane of
// last index 0.
TEST(FimCovSimulation, GridHasUnitVariance) {
    const Covariance small = Covariance::exponential(1.0, Ellipsoid(0.5, 0.5, 0.5, 90, 0, 0));
    struct Case {
        std::vector<V> box;
        int nz, reps;
    };
    for (const Case& c : {Case{{V(0, 0, 0), V(20, 20, 20)}, 48, 4}, Case{{V(0, 0, 0), V(20, 20, 0)}, 48, 16}}) {
        double mean = 0, var = 0;
        for (int seed = 0; seed < c.reps; ++seed) {
            FimCovSimulation s(c.box, 48, 48, c.nz, small, seed, 2);
            double m = 0, v = 0;
            for (double g : s.grid) m += g / s.grid.size();
            for (double g : s.grid) v += (g - m) * (g - m) / s.grid.size();
            mean += m / c.reps;
            var += v / c.reps;
        }
        EXPECT_NEAR(mean, 0.0, 0.05) << "nz " << c.box[1].z();
        EXPECT_NEAR(var, 1.0, 0.05) << "nz " << c.box[1].z();
    }
}

// Cell counts whose product leaves 64 bits are refused before anything is
// allocated, as are base grids of the rotation form too large to index.
TEST(FimCovSimulation, CountsBeyondSixtyFourBitsAreRefused) {
    const int big = 1 << 22;
    EXPECT_THROW(FimCovSimulation(box, big, big, 1 << 20, sph, 1, 1), std::length_error);
    EXPECT_THROW(FimCovSimulation(box, big, big, big, sph, 1, 1), std::length_error);
    EXPECT_THROW(fft::array(std::int64_t{1} << 32, std::int64_t{1} << 32, std::int64_t{1}), std::length_error);
}

// Constructions on several threads at once, beside plain transforms, neither
// crash nor change one another's results.
TEST(FimCovSimulation, ConcurrentConstructionsAgreeWithSequentialOnes) {
    FimCovSimulation reference(box, 24, 12, 6, sph, 9, 2);
    std::vector<std::vector<double>> grids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &grids] { grids[t] = FimCovSimulation(box, 24, 12, 6, sph, 9, 2).grid; });
    std::thread transforms([] {
        for (int rep = 0; rep < 50; ++rep) {
            fft::array a(std::int64_t{10 + rep}, std::int64_t{6}, 1.0);
            fft::complex_array s;
            s.forward(a);
        }
    });
    for (auto& thread : threads) thread.join();
    transforms.join();
    for (const auto& g : grids) EXPECT_EQ(g, reference.grid);
}
