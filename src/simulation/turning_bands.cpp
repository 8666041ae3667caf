#include "simulation/turning_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>

#include "core/directions.h"
#include "core/random.h"
#include "simulation/nugget_simulator.h"
#include "simulation/rotation_generator.h"

namespace quorvane {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt12 = 3.4641016151377544;
// Lines whose locations span more cells keep no table at all.
constexpr std::int64_t max_tabulated_cells = 10000;

// A sign for any cell outside the table, from the line's seed and the cell
// number alone (a SplitMix64 finaliser): repeated calls agree, and distinct
// cells are independent fair signs for all practical purposes.
bool hashed_negative(std::uint32_t seed, std::int64_t cell) {
    std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) ^ static_cast<std::uint64_t>(cell);
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (z >> 63) != 0;
}

// Random-sign sawtooth of unit period along p = x . u.
struct SawtoothLine {
    std::vector<bool> negative;  // signs of cells 0 .. size - 1
    double offset = 0;
    Eigen::Vector3d u;
    double amplitude = 0;
    std::uint32_t seed = 0;

    double operator()(const Eigen::Vector3d& x) const {
        const double t = x.dot(u) - offset;
        if (!std::isfinite(t)) return std::numeric_limits<double>::quiet_NaN();
        const double cell = std::floor(t) + 1;
        const double v = sqrt12 * amplitude * (t - cell + 0.5);
        bool is_negative;
        if (cell >= 0 && cell < static_cast<double>(negative.size())) {
            is_negative = negative[static_cast<std::size_t>(cell)];
        } else {
            // Projections beyond 2^62 cells share a cell: no realistic location gets there.
            const double capped = std::fmax(std::fmin(cell, 4.6e18), -4.6e18);
            is_negative = hashed_negative(seed, static_cast<std::int64_t>(capped));
        }
        return is_negative ? -v : v;
    }
};

// The steps shared by the spherical and exponential lines once u is scaled.
SpatialFunction sawtooth_line(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                              const Eigen::Vector3d& u, std::mt19937& engine, int seed) {
    if (locations.empty()) throw std::bad_alloc();  // a line needs the extent of its locations
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& x : locations) {
        const double p = x.dot(u);
        if (!std::isfinite(p)) throw std::invalid_argument("turning bands: locations must be finite");
        lo = std::fmin(lo, p);
        hi = std::fmax(hi, p);
    }
    const double span = std::ceil(hi - lo) + 2;

    SawtoothLine line;
    line.offset = lo - uniform01(engine);
    line.u = u;
    line.amplitude = amplitude;
    line.seed = static_cast<std::uint32_t>(seed);
    if (span <= static_cast<double>(max_tabulated_cells)) {
        const auto cells = static_cast<std::size_t>(span) + 2;
        line.negative.resize(cells);
        for (std::size_t k = 0; k < cells; ++k) line.negative[k] = uniform01(engine) < 0.5;
    }
    return line;
}

}  // namespace

SpatialFunction gaussian_line_simulator(double amplitude, const Eigen::Vector3d& direction,
                                        const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double g1 = normal(engine), g2 = normal(engine), g3 = normal(engine);
    const double phase = 2 * pi * uniform01(engine);
    const double frequency = std::sqrt(6 * (g1 * g1 + g2 * g2 + g3 * g3));
    const Eigen::Vector3d u = ellipsoid.matrix.transpose() * direction;
    const double scale = sqrt2 * amplitude;
    return [phase, frequency, u, scale](const Eigen::Vector3d& x) { return scale * std::cos(frequency * x.dot(u) + phase); };
}

SpatialFunction spherical_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                         const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    return sawtooth_line(amplitude, locations, ellipsoid.matrix.transpose() * direction, engine, seed);
}

SpatialFunction exponential_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                           const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    // Spherical ranges b with density 2/3 Gamma(3, 1/3) + 1/3 Gamma(2, 1/3)
    // average to exp(-3 r).
    const double w = 3 * uniform01(engine);
    const double shape = w < 2 ? 3.0 : 2.0;
    const double b = std::gamma_distribution<double>(shape, 1.0 / 3.0)(engine);
    return sawtooth_line(amplitude, locations, ellipsoid.matrix.transpose() * direction / b, engine, seed);
}

SpatialFunction create_line_simulator(const std::vector<Eigen::Vector3d>& locations, const Eigen::Vector3d& direction,
                                      const Covariance& covariance, int seed, double amplitude) {
    switch (covariance.type) {
        case Covariance::Type::spherical:
            return spherical_line_simulator(amplitude, locations, direction, covariance.ellipsoid, seed);
        case Covariance::Type::gaussian:
            return gaussian_line_simulator(amplitude, direction, covariance.ellipsoid, seed);
        case Covariance::Type::exponential:
            return exponential_line_simulator(amplitude, locations, direction, covariance.ellipsoid, seed);
        default: return create_nugget_simulator(amplitude, seed);
    }
}

SpatialFunction create_tbsim_simulator(const std::vector<Eigen::Vector3d>& locations, const Covariance& covariance,
                                       int seed, int n_lines) {
    auto master = make_engine(seed);
    const std::uint32_t s0 = master();
    const auto directions = generate_random_semisphere(std::max(n_lines, 0), static_cast<long>(s0 % 99999999u));
    const double amplitude = std::sqrt(covariance.sill / n_lines);
    std::vector<SpatialFunction> lines;
    for (int i = 0; i < n_lines; ++i)
        lines.push_back(create_line_simulator(locations, directions[i], covariance, next_int_seed(master), amplitude));
    return create_simulator(lines);
}

SpatialFunction create_tbsim_simulator(const std::vector<Eigen::Vector3d>& locations,
                                       const std::vector<Covariance>& covariances, int seed, int n_lines) {
    auto master = make_engine(seed);
    std::vector<SpatialFunction> structures;
    for (const auto& cov : covariances) {
        const int s = next_int_seed(master);
        if (cov.type == Covariance::Type::nugget)
            structures.push_back(create_nugget_simulator(std::sqrt(cov.sill), s));
        else
            structures.push_back(create_tbsim_simulator(locations, cov, s, n_lines));
    }
    return create_simulator(structures);
}

SimulatorFactory create_tbsim_factory(const std::vector<Eigen::Vector3d>& locations, int n_lines) {
    return [locations, n_lines](const std::vector<Covariance>& covariances, int seed) {
        return create_tbsim_simulator(locations, covariances, seed, n_lines);
    };
}

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const Covariance& covariance, int seed, int n_lines,
                                                    int n_threads, int n_base_simulation_points) {
    return create_structure_generator(
        locations, covariance, n_threads, n_base_simulation_points,
        [seed, n_lines](const std::vector<Eigen::Vector3d>& rc, const Covariance& isotropic) {
            return create_tbsim_simulator(rc, isotropic, seed, n_lines);
        });
}

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const std::vector<Covariance>& covariances, int seed,
                                                    int n_lines, int n_threads, int n_base_simulation_points) {
    auto master = make_engine(seed);
    std::vector<SimulatorGenerator> generators;
    for (const auto& cov : covariances) {
        if (cov.type == Covariance::Type::nugget) {
            const double std_dev = std::sqrt(cov.sill);
            generators.push_back([std_dev](int s) { return create_nugget_simulator(std_dev, s); });
        } else {
            generators.push_back(create_tbsim_simulator_generator(locations, cov, next_int_seed(master), n_lines,
                                                                  n_threads, n_base_simulation_points));
        }
    }
    return create_simulator_generator(generators);
}

}  // namespace quorvane
