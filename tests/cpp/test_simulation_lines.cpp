#include <gtest/gtest.h>

#include <cmath>
#include <omp.h>

#include <random>
#include <set>

#include "core/covariance/covariance.h"
#include "simulation/nugget_simulator.h"
#include "simulation/rotation_generator.h"
#include "simulation/simulators.h"
#include "simulation/turning_bands.h"

using namespace quorvane;
using V = Eigen::Vector3d;

namespace {

// Mean of z(x) z(x + lag) over seeds and well separated base points, with the
// standard error from the spread of the per-seed means.
struct Estimate {
    double mean, se;
};

template <class Make>
Estimate lag_product(Make make, const V& lag, int n_seeds, int n_points, double spacing) {
    std::vector<double> per_seed;
    for (int s = 0; s < n_seeds; ++s) {
        SpatialFunction z = make(1000 + 7 * s);
        double sum = 0;
        for (int p = 0; p < n_points; ++p) {
            const V x(spacing * (p % 10), spacing * ((p / 10) % 10), spacing * (p / 100));
            sum += z(x) * z(x + lag);
        }
        per_seed.push_back(sum / n_points);
    }
    double mean = 0, var = 0;
    for (double v : per_seed) mean += v / n_seeds;
    for (double v : per_seed) var += (v - mean) * (v - mean) / (n_seeds - 1);
    return {mean, std::sqrt(var / n_seeds)};
}

std::vector<V> box(double lo, double hi) { return {V(lo, lo, lo), V(hi, hi, hi)}; }

}  // namespace

// The cell lengths of exponential lines must average, as spherical ranges, to
// exp(-3 r): checked on the realised 3-D field at three lags and directions.
TEST(TurningBands, ExponentialRealisedCovariance) {
    const Covariance cov = Covariance::exponential(1.0, Ellipsoid(1, 1, 1, 90, 0, 0));
    const auto corners = box(0, 45);
    const double r[3] = {0.2, 0.5, 1.0};
    const V dirs[3] = {V(1, 0, 0), V(0, 0.6, 0.8), V(1, 1, 1).normalized()};
    for (int i = 0; i < 3; ++i) {
        auto make = [&](int seed) { return create_tbsim_simulator(corners, cov, seed, 30); };
        const Estimate e = lag_product(make, r[i] * dirs[i], 600, 300, 4.5);
        EXPECT_NEAR(e.mean, std::exp(-3 * r[i]), 4 * e.se + 0.005) << "r = " << r[i] << " se " << e.se;
    }
}

TEST(TurningBands, SphericalRealisedCovariance) {
    const Covariance cov = Covariance::spherical(2.0, Ellipsoid(1, 1, 1, 90, 0, 0));
    const auto corners = box(0, 45);
    for (double r : {0.0, 0.3, 0.7, 1.2}) {
        auto make = [&](int seed) { return create_tbsim_simulator(corners, cov, seed, 30); };
        const Estimate e = lag_product(make, V(0, r, 0), 300, 200, 4.5);
        const double model = r < 1 ? 2.0 * (1 - 1.5 * r + 0.5 * r * r * r) : 0.0;
        EXPECT_NEAR(e.mean, model, 4 * e.se + 0.01) << "r = " << r;
    }
}

// Locations far beyond those that fixed the line's extent keep the same law:
// bounded ramps, one value per location, the model covariance.
TEST(TurningBands, LinesBeyondTheirExtentKeepTheirLaw) {
    const Ellipsoid iso(1, 1, 1, 90, 0, 0);
    const std::vector<V> one = {V(0, 0, 0)};
    for (int seed = 0; seed < 20; ++seed) {
        auto line = spherical_line_simulator(1.0, one, V(1, 0, 0), iso, seed);
        for (double x : {-1e6, -57.3, 3.2, 1e3, 1e9}) {
            const double v = line(V(x, 0, 0));
            EXPECT_LE(std::abs(v), std::sqrt(12.0) * 0.5 + 1e-12);
            EXPECT_EQ(v, line(V(x, 0, 0)));
        }
    }
    // Locations 20000 ranges apart along the line: no table, still no white noise.
    const std::vector<V> far = {V(0, 0, 0), V(20000, 0, 0)};
    auto wide = spherical_line_simulator(1.0, far, V(1, 0, 0), iso, 3);
    auto again = spherical_line_simulator(1.0, far, V(1, 0, 0), iso, 3);
    for (double x : {5.25, 777.0, 19999.5}) {
        EXPECT_EQ(wide(V(x, 0, 0)), wide(V(x, 0, 0)));
        EXPECT_EQ(wide(V(x, 0, 0)), again(V(x, 0, 0)));
        EXPECT_LE(std::abs(wide(V(x, 0, 0))), std::sqrt(12.0) * 0.5 + 1e-12);
    }

    const Covariance cov = Covariance::spherical(1.0, iso);
    for (double r : {0.0, 0.4}) {
        auto make = [&](int seed) {
            SpatialFunction z = create_tbsim_simulator(box(0, 1), cov, seed, 100);
            return SpatialFunction([z](const V& x) { return z(x + V(300, -500, 800)); });
        };
        const Estimate e = lag_product(make, V(r, 0, 0), 300, 100, 3.0);
        EXPECT_NEAR(e.mean, 1 - 1.5 * r + 0.5 * r * r * r, 4 * e.se + 0.01) << "r = " << r;
    }
}

TEST(TurningBands, DeterministicAndSeeded) {
    const Covariance cov = Covariance::gaussian(1.0, Ellipsoid(5, 3, 2, 30, 10, 0));
    const auto corners = box(-10, 10);
    auto a = create_tbsim_simulator(corners, cov, 42, 50), b = create_tbsim_simulator(corners, cov, 42, 50);
    auto c = create_tbsim_simulator(corners, cov, 43, 50);
    const V x(1.5, -2, 3);
    EXPECT_EQ(a(x), b(x));
    EXPECT_NE(a(x), c(x));
    EXPECT_EQ(create_tbsim_simulator(corners, cov, 42, 0)(x), 0.0);
    EXPECT_EQ(create_tbsim_simulator(corners, cov, 42, -3)(x), 0.0);
    EXPECT_THROW(spherical_line_simulator(1.0, {}, V(1, 0, 0), Ellipsoid(), 1), std::bad_alloc);
    const std::vector<V> bad = {V(0, 0, 0), V(NAN, 0, 0)};
    EXPECT_THROW(spherical_line_simulator(1.0, bad, V(1, 0, 0), Ellipsoid(), 1), std::invalid_argument);
}

TEST(NuggetSimulator, IndependentDrawsAndSafeFromNestedTeams) {
    auto z = create_nugget_simulator(1.0, 5);
    EXPECT_NE(z(V::Zero()), z(V::Zero()));
    EXPECT_EQ(create_nugget_simulator(0.0, 5)(V::Zero()), 0.0);

    // Inner teams number their threads from 0: engines are shared, never raced.
    omp_set_max_active_levels(2);
    std::vector<double> values(64 * 8);
#pragma omp parallel for num_threads(8)
    for (int i = 0; i < 64; ++i) {
#pragma omp parallel for num_threads(8)
        for (int j = 0; j < 8; ++j) values[i * 8 + j] = z(V::Zero());
    }
    omp_set_max_active_levels(1);
    std::set<double> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), values.size());
    double mean = 0, var = 0;
    for (double v : values) mean += v / values.size();
    for (double v : values) var += (v - mean) * (v - mean) / (values.size() - 1);
    EXPECT_NEAR(mean, 0.0, 4 / std::sqrt(512.0));
    EXPECT_NEAR(var, 1.0, 4 * std::sqrt(2.0 / 511));
}

TEST(SimulatorComposition, SumsPoolsAndGenerators) {
    const V x(1, 2, 3);
    EXPECT_EQ(create_simulator({})(x), 0.0);
    SpatialFunction one = [](const V&) { return 1.0; };
    SpatialFunction two = [](const V&) { return 2.0; };
    EXPECT_EQ(create_simulator({one, two})(x), 3.0);

    EXPECT_EQ(create_simulator_pool({})(7)(x), 0.0);
    EXPECT_DOUBLE_EQ(create_simulator_pool({two})(7)(x), 2.0);
    // Three constant simulators of value 1 and a weighted copy of each: the
    // second reveals each weight, and their squares sum to 1.
    auto pool = create_simulator_pool({one, one, one});
    std::set<double> sums;
    for (int seed = 0; seed < 5; ++seed) sums.insert(pool(seed)(x));
    EXPECT_EQ(sums.size(), 5u);
    for (int seed = 0; seed < 5; ++seed) {
        double sq = 0;
        for (int i = 0; i < 3; ++i) {
            std::vector<SpatialFunction> picks(3, [](const V&) { return 0.0; });
            picks[i] = one;
            const double w = create_simulator_pool(picks)(seed)(x);
            sq += w * w;
        }
        EXPECT_NEAR(sq, 1.0, 1e-12);
        EXPECT_EQ(pool(seed)(x), pool(seed)(x));
    }

    SimulatorGenerator by_seed = [](int seed) { return SpatialFunction([seed](const V&) { return double(seed); }); };
    auto list = create_simulator_generator(std::vector<SimulatorGenerator>{by_seed, by_seed});
    std::mt19937 master(11);
    const double s1 = static_cast<int>(master()), s2 = static_cast<int>(master());
    EXPECT_EQ(list(11)(x), s1 + s2);
    EXPECT_EQ(create_simulator_generator(std::vector<SimulatorGenerator>{})(11)(x), 0.0);
}

TEST(RotationGenerator, CornersAreTheCubeAroundTheRotationSphere) {
    const Covariance cov = Covariance::spherical(1.0, Ellipsoid(1, 1, 1, 90, 0, 0));
    auto single = compute_rotation_bounding_corners({V(1, 2, 3)}, cov, 2);
    ASSERT_EQ(single.size(), 8u);
    for (const auto& c : single) EXPECT_TRUE(c.isApprox(V(1, 2, 3)));

    // Box (0,0,0)-(2,0,0): centre (1,0,0), half diagonal 1 on every axis.
    auto corners = compute_rotation_bounding_corners({V(0, 0, 0), V(2, 0, 0)}, cov, 1);
    EXPECT_TRUE(corners[0].isApprox(V(0, -1, -1)));
    EXPECT_TRUE(corners[1].isApprox(V(0, -1, 1)));
    EXPECT_TRUE(corners[2].isApprox(V(0, 1, -1)));
    EXPECT_TRUE(corners[7].isApprox(V(2, 1, 1)));

    // Ranges (10, 5, 2) along x, y, z scale the box before the cube is built.
    const Covariance aniso = Covariance::spherical(1.0, Ellipsoid(10, 5, 2, 90, 0, 0));
    auto scaled = compute_rotation_bounding_corners({V(0, 0, 0), V(30, 40, 0)}, aniso, 1);
    const double r = std::sqrt(9.0 + 64.0) / 2;
    EXPECT_TRUE(scaled[0].isApprox(V(1.5 - r, 4 - r, -r)));
    EXPECT_TRUE(scaled[7].isApprox(V(1.5 + r, 4 + r, r)));
}

// The base realisation is the location's x coordinate, so each realisation
// reveals where the rotation took a location: the box centre stays in place,
// and no location ever reads outside the grid.
TEST(RotationGenerator, TurnsAboutTheBoxCentreAndNeverLeavesTheGrid) {
    const std::vector<V> points = {V(990, 990, 990), V(1010, 1010, 1010)};
    SpatialFunction base = [](const V& x) { return x.x(); };
    auto generator = create_simulator_generator(Ellipsoid(1, 1, 1, 90, 0, 0), points, base, 200, 2);
    const V centre(1000, 1000, 1000);
    std::set<double> at_corner;
    for (int seed = 0; seed < 50; ++seed) {
        auto z = generator(seed);
        EXPECT_NEAR(z(centre), 1000.0, 0.2);
        at_corner.insert(z(V(1005, 1005, 1005)));
        for (const V& x : {V(0, 0, 0), V(1e9, -1e9, 3), V(995, 1003, 1009)}) {
            const double v = z(x);
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 990.0);
            EXPECT_LE(v, 1010.0);
        }
    }
    EXPECT_GT(at_corner.size(), 40u);
}

// A box of one point: every rotation turns about that point, which reads the
// base realisation there, at the grid's first node.
TEST(RotationGenerator, OnePointReadsTheBaseThere) {
    const V p(3, -2, 5);
    SpatialFunction base = [](const V& x) { return x.x() + 10 * x.y() + 100 * x.z(); };
    auto generator = create_simulator_generator(Ellipsoid(1, 1, 1, 90, 0, 0), {p}, base, 20, 2);
    for (int seed = 0; seed < 20; ++seed) EXPECT_EQ(generator(seed)(p), base(p)) << seed;
}

// A base grid of n^3 nodes whose count leaves 64 bits is refused, never
// allocated short and read beyond its end.
TEST(RotationGenerator, BaseGridTooLargeToIndexIsRefused) {
    SpatialFunction base = [](const V&) { return 0.0; };
    const std::vector<V> points = {V(0, 0, 0), V(1, 1, 1)};
    EXPECT_THROW(create_simulator_generator(Ellipsoid(), points, base, 1 << 22, 1), std::length_error);
}

// Each line's values follow from its own engine's draws in the documented
// order, recomputed here step by step from the standard library's engine and
// distributions.
TEST(TurningBands, LinesDrawInTheirDocumentedOrder) {
    const Ellipsoid aniso(4, 2, 1, 30, 20, 10);
    const V d = V(1, 2, 2) / 3.0;
    const V u = aniso.matrix.transpose() * d;
    const std::vector<V> locs = {V(0, 0, 0), V(3, -2, 1), V(-1, 4, 2)};
    const std::vector<V> at = {V(0.5, 0.5, 0.5), V(2, -1, 1.5), V(-0.7, 3.1, 0.2)};
    const double a = 0.7, pi = 3.141592653589793;
    for (int seed : {5, -1, 123456789}) {
        std::mt19937 engine(static_cast<unsigned>(seed));
        std::normal_distribution<double> normal(0.0, 1.0);
        const double g1 = normal(engine), g2 = normal(engine), g3 = normal(engine);
        const double phi = 2 * pi * std::generate_canonical<double, 53>(engine);
        const double omega = std::sqrt(6 * (g1 * g1 + g2 * g2 + g3 * g3));
        auto gaussian = gaussian_line_simulator(a, d, aniso, seed);
        for (const V& x : at) EXPECT_NEAR(gaussian(x), std::sqrt(2.0) * a * std::cos(omega * x.dot(u) + phi), 1e-12);

        // Sawtooth lines: offset, then one sign draw per cell; the exponential
        // line first draws its cell length b (w = 3V < 2: shape 3, else shape 2).
        for (bool exponential : {false, true}) {
            std::mt19937 e(static_cast<unsigned>(seed));
            double b = 1;
            if (exponential) {
                const double w = 3 * std::generate_canonical<double, 53>(e);
                b = std::gamma_distribution<double>(w < 2 ? 3.0 : 2.0, 1.0 / 3.0)(e);
            }
            const V ub = u / b;
            double m = 1e300, M = -1e300;
            for (const V& x : locs) {
                m = std::min(m, x.dot(ub));
                M = std::max(M, x.dot(ub));
            }
            const int cells = static_cast<int>(std::ceil(M - m)) + 4;
            const double offset = m - std::generate_canonical<double, 53>(e);
            std::vector<bool> negative(cells);
            for (int k = 0; k < cells; ++k) negative[k] = std::generate_canonical<double, 53>(e) < 0.5;
            auto line = exponential ? exponential_line_simulator(a, locs, d, aniso, seed)
                                    : spherical_line_simulator(a, locs, d, aniso, seed);
            for (const V& x : at) {
                const double t = x.dot(ub) - offset;
                const int k = static_cast<int>(std::floor(t)) + 1;
                ASSERT_GE(k, 0);
                ASSERT_LT(k, cells);
                const double v = std::sqrt(12.0) * a * (t - k + 0.5);
                EXPECT_NEAR(line(x), negative[k] ? -v : v, 1e-12) << "exponential " << exponential;
            }
        }
    }
}
