/*
 * Builds turning-bands realisations. Each line is a 1-D process along a direction carried through
 * the ellipsoid, and one structure's realisation sums n_lines lines of amplitude sqrt(sill /
 * n_lines). Spherical lines are sawtooths over unit cells with random signs; exponential lines use
 * the same sawtooth with the direction divided by a random range; gaussian lines are cosines with
 * a random frequency and phase; any other type becomes white noise. Within one call, the master
 * engine's first output seeds the direction set and each line then takes the next output.
 * Model-level and generator variants route through create_structure_sum, create_model_generator
 * and create_structure_generator.
 */
#include "simulation/turning_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>

#include "core/geometry/directions.h"
#include "core/random/random.h"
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
    // The seed fills the high 32 bits and the cell the low bits, so equal (seed, cell) pairs
    // always hash alike.
    std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) ^ static_cast<std::uint64_t>(cell);
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The sign is the top bit of the mixed value.
    return (z >> 63) != 0;
}

// Random-sign sawtooth of unit period along p = x . u.
struct SawtoothLine {
    // Filled by sawtooth_line; left empty when the locations span more than max_tabulated_cells,
    // and then every sign is hashed.
    std::vector<bool> negative;  // signs of cells 0 .. size - 1
    // lo minus a uniform fraction, which places the cell boundaries at random relative to the
    // locations.
    double offset = 0;
    Eigen::Vector3d u;
    double amplitude = 0;
    // Kept for hashed_negative so that cells outside the table still get reproducible signs.
    std::uint32_t seed = 0;

    double operator()(const Eigen::Vector3d& x) const {
        const double t = x.dot(u) - offset;
        // The test also rejects NaN and infinities; the bound keeps the int64 cast below in range.
        if (!(t > -4.0e18 && t < 4.0e18)) return far_value(t);
        // floor(t) without a library call.
        std::int64_t cell = static_cast<std::int64_t>(t);
        // For t = -2.3 the cast gives -2, which exceeds t, so cell becomes -3, the floor.
        if (static_cast<double>(cell) > t) --cell;
        // Table indices start one above the floor: with lo = 0, hi = 2.5 and a draw of 0.3, t runs
        // from 0.3 to 2.8, so the cells are 1..3 of a 7-entry table.
        cell += 1;
        // t - cell + 0.5 lies in [-0.5, 0.5); a uniform variable there has variance 1/12, so the
        // factor sqrt(12) * amplitude gives variance amplitude^2.
        const double v = sqrt12 * amplitude * (t - static_cast<double>(cell) + 0.5);
        // Cells inside the table use the signs drawn from the engine; every other cell uses the
        // hash.
        const bool is_negative = cell >= 0 && cell < static_cast<std::int64_t>(negative.size())
                                     ? negative[static_cast<std::size_t>(cell)]
                                     : hashed_negative(seed, cell);
        // A multiplication rather than a branch on a random sign.
        return (1.0 - 2.0 * static_cast<double>(is_negative)) * v;
    }

    // Projections beyond 4e18 cells share a cell: no realistic location gets there.
    double far_value(double t) const {
        // A NaN projection passes through unchanged.
        if (std::isnan(t)) return t;
        const double cell = std::floor(t) + 1;
        const double v = sqrt12 * amplitude * (t - cell + 0.5);
        // Capping keeps the int64 cast in range; every projection beyond the cap shares the capped
        // cell's sign.
        const double capped = std::fmax(std::fmin(cell, 4.0e18), -4.0e18);
        return hashed_negative(seed, static_cast<std::int64_t>(capped)) ? -v : v;
    }
};

// A cosine of the projection x . u; scale is sqrt(2) * amplitude because a cosine with uniform
// phase has variance 1/2.
struct GaussianLine {
    double phase, frequency;
    Eigen::Vector3d u;
    double scale;

    double operator()(const Eigen::Vector3d& x) const { return scale * std::cos(frequency * x.dot(u) + phase); }
};

// The steps shared by the spherical and exponential lines once u is scaled.
SawtoothLine sawtooth_line(double amplitude, const std::vector<Eigen::Vector3d>& locations, const Eigen::Vector3d& u,
                           std::mt19937& engine, int seed) {
    if (locations.empty()) throw std::bad_alloc();  // a line needs the extent of its locations
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& x : locations) {
        const double p = x.dot(u);
        // A non-finite projection would make the span, and with it the table size, meaningless, so
        // it is rejected here.
        if (!std::isfinite(p)) throw std::invalid_argument("turning bands: locations must be finite");
        lo = std::fmin(lo, p);
        hi = std::fmax(hi, p);
    }
    // For a projection range of 2.5, span = 3 + 2 = 5.
    const double span = std::ceil(hi - lo) + 2;

    SawtoothLine line;
    // The offset draw comes before the sign draws, so the engine's order of use fixes each line's
    // layout.
    line.offset = lo - uniform01(engine);
    line.u = u;
    line.amplitude = amplitude;
    line.seed = static_cast<std::uint32_t>(seed);
    // Above the limit no signs are drawn, and every cell uses the hash.
    if (span <= static_cast<double>(max_tabulated_cells)) {
        // Two cells beyond span leave room for the shifted cell index over every location.
        const auto cells = static_cast<std::size_t>(span) + 2;
        line.negative.resize(cells);
        for (std::size_t k = 0; k < cells; ++k) line.negative[k] = uniform01(engine) < 0.5;
    }
    return line;
}

GaussianLine gaussian_line(double amplitude, const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double g1 = normal(engine), g2 = normal(engine), g3 = normal(engine);
    const double phase = 2 * pi * uniform01(engine);
    // Equals sqrt(6 * g . g) for a 3-D standard normal vector g; for g = (1, 1, 1) the frequency
    // is sqrt(18) ≈ 4.24.
    const double frequency = std::sqrt(6 * (g1 * g1 + g2 * g2 + g3 * g3));
    // Using the transpose makes x . u equal (ellipsoid.matrix * x) . direction.
    return {phase, frequency, ellipsoid.matrix.transpose() * direction, sqrt2 * amplitude};
}

SawtoothLine spherical_line(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                            const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    // The engine seeded here also draws the offset and signs inside sawtooth_line, so the whole
    // line follows from seed.
    return sawtooth_line(amplitude, locations, ellipsoid.matrix.transpose() * direction, engine, seed);
}

SawtoothLine exponential_line(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                              const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    auto engine = make_engine(seed);
    // Spherical ranges b with density 2/3 Gamma(3, 1/3) + 1/3 Gamma(2, 1/3)
    // average to exp(-3 r).
    const double w = 3 * uniform01(engine);
    const double shape = w < 2 ? 3.0 : 2.0;
    const double b = std::gamma_distribution<double>(shape, 1.0 / 3.0)(engine);
    // Dividing u by b stretches every cell to length b in isotropic space.
    return sawtooth_line(amplitude, locations, ellipsoid.matrix.transpose() * direction / b, engine, seed);
}

// The sum of concrete lines in order, as create_simulator sums them, without
// a call through std::function per line.
template <class Line>
SpatialFunction sum_of(std::vector<Line> lines) {
    return [lines = std::move(lines)](const Eigen::Vector3d& x) {
        double value = 0.0;
        for (const auto& line : lines) value += line(x);
        return value;
    };
}

}  // namespace

SpatialFunction gaussian_line_simulator(double amplitude, const Eigen::Vector3d& direction,
                                        const Ellipsoid& ellipsoid, int seed) {
    return gaussian_line(amplitude, direction, ellipsoid, seed);
}

SpatialFunction spherical_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                         const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    return spherical_line(amplitude, locations, direction, ellipsoid, seed);
}

SpatialFunction exponential_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                           const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed) {
    return exponential_line(amplitude, locations, direction, ellipsoid, seed);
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
    // The first master output, reduced, seeds the set of directions; the outputs that follow seed
    // the lines.
    const std::uint32_t s0 = master();
    const auto directions = generate_random_semisphere(std::max(n_lines, 0), static_cast<long>(s0 % 99999999u));
    // When n_lines is 0 or below there are no lines, and the realisation is 0 everywhere.
    const double amplitude = std::sqrt(covariance.sill / n_lines);
    const Ellipsoid& ellipsoid = covariance.ellipsoid;
    switch (covariance.type) {
        case Covariance::Type::spherical:
        case Covariance::Type::exponential: {
            // Spherical and exponential lines share the sawtooth type and differ only in how u is
            // scaled.
            const bool spherical = covariance.type == Covariance::Type::spherical;
            std::vector<SawtoothLine> lines;
            for (int i = 0; i < n_lines; ++i) {
                // Line i takes master output i + 1, in order.
                const int s = next_int_seed(master);
                lines.push_back(spherical ? spherical_line(amplitude, locations, directions[i], ellipsoid, s)
                                          : exponential_line(amplitude, locations, directions[i], ellipsoid, s));
            }
            return sum_of(std::move(lines));
        }
        case Covariance::Type::gaussian: {
            std::vector<GaussianLine> lines;
            for (int i = 0; i < n_lines; ++i)
                lines.push_back(gaussian_line(amplitude, directions[i], ellipsoid, next_int_seed(master)));
            return sum_of(std::move(lines));
        }
        default: {
            std::vector<SpatialFunction> lines;
            // Falls back to per-line white noise through std::function, since nugget simulators
            // have no concrete line type.
            for (int i = 0; i < n_lines; ++i) lines.push_back(create_nugget_simulator(amplitude, next_int_seed(master)));
            return create_simulator(lines);
        }
    }
}

SpatialFunction create_tbsim_simulator(const std::vector<Eigen::Vector3d>& locations,
                                       const std::vector<Covariance>& covariances, int seed, int n_lines) {
    // create_structure_sum intercepts nugget structures, so the callback only ever receives
    // non-nugget types.
    return create_structure_sum(covariances, seed, [&](const Covariance& cov, int s) {
        return create_tbsim_simulator(locations, cov, s, n_lines);
    });
}

SimulatorFactory create_tbsim_factory(const std::vector<Eigen::Vector3d>& locations, int n_lines) {
    return [locations, n_lines](const std::vector<Covariance>& covariances, int seed) {
        return create_tbsim_simulator(locations, covariances, seed, n_lines);
    };
}

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const Covariance& covariance, int seed, int n_lines,
                                                    int n_threads, int n_base_simulation_points) {
    // The base field is built for the isotropic copy over the rotation bounding corners; its seed
    // stays fixed at `seed`, and each generator seed changes only the rotation.
    return create_structure_generator(
        locations, covariance, n_threads, n_base_simulation_points,
        [seed, n_lines](const std::vector<Eigen::Vector3d>& rc, const Covariance& isotropic) {
            return create_tbsim_simulator(rc, isotropic, seed, n_lines);
        });
}

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const std::vector<Covariance>& covariances, int seed,
                                                    int n_lines, int n_threads, int n_base_simulation_points) {
    // Each non-nugget structure gets its own base field, seeded from the model seed by
    // create_model_generator's master engine.
    return create_model_generator(covariances, seed, [&](const Covariance& cov, int s) {
        return create_tbsim_simulator_generator(locations, cov, s, n_lines, n_threads, n_base_simulation_points);
    });
}

}  // namespace quorvane
