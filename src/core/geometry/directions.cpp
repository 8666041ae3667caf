/*
 * Builds quasi-random directions from radical inverses (base 2 for azimuth, base 3 for height) and
 * turns each run of them by one rotation drawn from the seed. From these it derives frames, random
 * ellipsoids and point clouds on or inside an ellipsoid. generate_random_semisphere and
 * sphere_points rotate consecutive sequence indices starting at the seed, and
 * generate_random_sphere adds a second run that is negated. The public generators call
 * check_result_size once for their whole result before any work, then fill it through the
 * unchecked sphere_points. generate_ellipsoids builds on generate_rotations, and the Ellipsoid
 * methods map sphere points back through inv_matrix.
 */
#include "core/geometry/directions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include <Eigen/Geometry>

#include "core/geometry/element_count.h"

namespace quorvane {

namespace {

// Sequence indices are 64-bit sums that may wrap; wrapping must not be undefined.
long wrapping_add(long a, long b) {
    // Unsigned addition wraps modulo 2^64 instead of overflowing, so an index run that starts near
    // the largest long continues from the most negative one.
    return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b));
}

// The one random rotation shared by both sphere generators.
Eigen::Matrix3d random_rotation(long seed) {
    // Only the low 32 bits of the seed reach the engine, so seeds that differ by a multiple of
    // 2^32 give the same rotation.
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Three draws in this fixed order give azimuth in [0, 360), dip in (-90, 0] and rake in [0,
    // 360); reordering them changes every generated set.
    const double azimuth = 360.0 * uniform(engine);
    const double dip = -90.0 * uniform(engine);
    const double rake = 360.0 * uniform(engine);
    // Unit ranges leave axis_scale at 1, so the matrix is a pure rotation.
    return Ellipsoid(1, 1, 1, azimuth, dip, rake).matrix;
}

// A negative size must fail the way std::vector::reserve reports it, never wrap
// into a huge allocation.
void check_size(long size) {
    if (size < 0) throw std::length_error("vector::reserve");
}

// generate_random_sphere without the memory check, for the loops whose callers
// checked the whole result once: a check per part reads the system's limits again.
std::vector<Eigen::Vector3d> sphere_points(long size, long seed) {
    check_size(size);
    std::vector<Eigen::Vector3d> points;
    // Room for both halves, 2 * size points; check_size already refused a negative size, so this
    // cast cannot wrap.
    points.reserve(2 * static_cast<std::size_t>(size));
    const Eigen::Matrix3d R = random_rotation(seed);
    // Indices run seed, seed + 1, ..., seed + size - 1; any index at or below zero gives (1, 0, 0)
    // before rotation.
    for (long i = 0; i < size; ++i) points.push_back(R * sphere_point(wrapping_add(seed, i)));
    // The second half continues the sequence: not the antipodes of the first half.
    const long second = wrapping_add(seed, size);
    // Negating after rotation puts these points on the opposite half-sphere. With size 2 and seed
    // 5, the first half uses indices 5 and 6 and this half uses 7 and 8.
    for (long i = 0; i < size; ++i) points.push_back(-(R * sphere_point(wrapping_add(second, i))));
    return points;
}

}  // namespace

double radical_inverse(int base, long n) {
    if (base < 2) throw std::invalid_argument("radical_inverse: base must be at least 2");
    // The digits of n are read from least significant upward, and digit i gets weight base^-(i+1).
    // For base 2 and n = 6 (binary 110), the digits 0, 1, 1 give 0.5*0 + 0.25*1 + 0.125*1 = 0.375.
    const double f = 1.0 / base;
    double w = f, s = 0.0;
    while (n > 0) {
        s += static_cast<double>(n % base) * w;
        n /= base;
        w *= f;
    }
    return s;
}

Eigen::Vector3d sphere_point(long n) {
    // Both radical inverses would be 0 here anyway, which gives the same point.
    if (n <= 0) return Eigen::Vector3d(1, 0, 0);
    // The azimuth covers the full circle, and z from base 3 lies in [0, 1), which keeps every
    // point on the upper half.
    const double phi = 6.283185307179586 * radical_inverse(2, n);
    const double z = radical_inverse(3, n);
    // rho^2 + z^2 = 1 keeps the point on the unit sphere. For n = 1, phi = pi and z = 1/3, which
    // gives about (-0.943, 0, 0.333).
    const double rho = std::sqrt(1.0 - z * z);
    return Eigen::Vector3d(rho * std::cos(phi), rho * std::sin(phi), z);
}

std::vector<double> halton_sequence(int base, std::size_t count, long start) {
    std::vector<double> values;
    values.reserve(count);
    // Indices wrap past the largest long instead of overflowing.
    for (std::size_t i = 0; i < count; ++i) values.push_back(radical_inverse(base, wrapping_add(start, static_cast<long>(i))));
    return values;
}

std::vector<Eigen::Vector3d> generate_random_semisphere(long size, long seed) {
    check_size(size);
    // The check runs before allocating anything: size points of sizeof(Eigen::Vector3d) bytes
    // each.
    check_result_size(static_cast<std::uint64_t>(size), sizeof(Eigen::Vector3d), "generate_random_semisphere");
    std::vector<Eigen::Vector3d> points;
    points.reserve(static_cast<std::size_t>(size));
    const Eigen::Matrix3d R = random_rotation(seed);
    for (long i = 0; i < size; ++i) points.push_back(R * sphere_point(wrapping_add(seed, i)));
    return points;
}

std::vector<Eigen::Vector3d> generate_random_sphere(long size, long seed) {
    check_size(size);
    // The whole 2 * size result is checked here, so sphere_points does no check of its own; a
    // negative size has already thrown above.
    check_result_size(2 * static_cast<std::uint64_t>(size), sizeof(Eigen::Vector3d), "generate_random_sphere");
    return sphere_points(size, seed);
}

std::vector<Eigen::Matrix3d> generate_rotations(int n_rays, int seed, double tol) {
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    // The sphere seed is the engine's first draw, and the later shuffle continues the same engine.
    const long sphere_seed = static_cast<long>(engine());
    // This yields 2 * n_rays unit directions; a negative n_rays throws std::length_error through
    // check_size.
    const std::vector<Eigen::Vector3d> D = generate_random_sphere(n_rays, sphere_seed);
    std::vector<Eigen::Matrix3d> frames;
    for (std::size_t i = 0; i < D.size(); ++i) {
        const Eigen::Vector3d v = D[i] / D[i].norm();
        // Each unordered pair i < j is tested once, so the work grows with the square of the
        // direction count.
        for (std::size_t j = i + 1; j < D.size(); ++j) {
            const double m = D[j].dot(v);
            // The points are unit vectors, so m is the cosine of the angle between the pair; only
            // pairs within tol of perpendicular make a frame.
            if (std::abs(m) < tol) {
                // One Gram-Schmidt step removes D[j]'s part along v, which leaves u perpendicular
                // to v.
                const Eigen::Vector3d u = D[j] / D[j].norm() - m * v;
                Eigen::Matrix3d frame;
                frame.row(0) = v;
                frame.row(1) = u;
                // v x u as the third row gives the frame a determinant of |v x u|^2, which is
                // positive, so the frame is right-handed.
                frame.row(2) = v.cross(u);
                frames.push_back(frame);
            }
        }
    }
    // Shuffling with the seeded engine makes the order repeatable for a given seed.
    std::shuffle(frames.begin(), frames.end(), engine);
    return frames;
}

std::vector<Ellipsoid> generate_ellipsoids(double min_range, double max_range, int n_rays, int n_scales,
                                           int seed, double tol) {
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const std::vector<Eigen::Matrix3d> frames = generate_rotations(n_rays, seed, tol);
    std::vector<Ellipsoid> ellipsoids;
    if (n_scales > 0) {
        // The result holds 2 * n_scales ellipsoids per frame. A negative n_scales skips this
        // reserve and throws from sphere_points as soon as a frame exists.
        const std::uint64_t count = frames.size() * 2 * static_cast<std::uint64_t>(n_scales);
        check_result_size(count, sizeof(Ellipsoid), "generate_ellipsoids");
        ellipsoids.reserve(count);
    }
    for (const Eigen::Matrix3d& R : frames) {
        // For each frame, one draw seeds its scale directions, followed by one range draw per
        // ellipsoid, all from this engine in sequence.
        const long scale_seed = static_cast<long>(engine());
        for (const Eigen::Vector3d& d : sphere_points(n_scales, scale_seed)) {
            const double D = min_range + (max_range - min_range) * uniform(engine);
            // Each axis range is D times a component of d. For example, D = 10 and d = (0.48, 0.6,
            // 0.64) give ranges 4.8, 6 and 6.4.
            const Eigen::Vector3d scale(1.0 / (D * d.x()), 1.0 / (D * d.y()), 1.0 / (D * d.z()));
            // The diagonal scales the rows, so row i of the frame is divided by range i.
            const Eigen::Matrix3d M = scale.asDiagonal() * R;
            // Rows are ordered by norm and orthogonalised, so every ellipsoid comes out in the
            // same row layout.
            ellipsoids.emplace_back(sort_matrix3d(M, true));
        }
    }
    std::shuffle(ellipsoids.begin(), ellipsoids.end(), engine);
    return ellipsoids;
}

std::vector<Eigen::Vector3d> Ellipsoid::surface(int n_points, int seed) const {
    std::vector<Eigen::Vector3d> points = generate_random_sphere(n_points, seed);
    // inv_matrix takes each unit-sphere point onto the ellipsoid, since matrix maps it back to
    // length 1.
    for (Eigen::Vector3d& p : points) p = inv_matrix * p;
    return points;
}

std::vector<Eigen::Vector3d> Ellipsoid::volume(int n_points, int n_lags, int seed) const {
    // This engine drives only the shell radii; each shell's directions come from its own seed.
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<Eigen::Vector3d> points;
    if (n_points > 0 && n_lags > 0) {
        // The check covers 2 * n_points per shell times n_lags shells, all at once.
        const std::uint64_t count = 2 * static_cast<std::uint64_t>(n_points) * static_cast<std::uint64_t>(n_lags);
        check_result_size(count, sizeof(Eigen::Vector3d), "Ellipsoid.volume");
        points.reserve(count);
    }
    for (int k = 0; k < n_lags; ++k) {
        const double s = std::abs(normal(engine));
        // Each shell's seed is offset by the points gathered so far, in 32-bit arithmetic.
        const int shell_seed =
            static_cast<int>(static_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(points.size()));
        // surface(n_points, shell_seed), whose memory check the whole result passed.
        for (Eigen::Vector3d p : sphere_points(n_points, shell_seed)) {
            p = inv_matrix * p;
            // The surface point is scaled by the shell's radius.
            points.push_back(p * s);
        }
    }
    return points;
}

std::pair<std::vector<Eigen::Vector3d>, std::vector<int>> Ellipsoid::directions(int n_directions, int n_lags,
                                                                                int seed) const {
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    std::normal_distribution<double> normal(0.0, 1.0);
    // Points and their ids are checked together, 2 * n_directions * n_lags of each.
    if (n_directions > 0 && n_lags > 0)
        check_result_size(2 * static_cast<std::uint64_t>(n_directions) * static_cast<std::uint64_t>(n_lags),
                          sizeof(Eigen::Vector3d) + sizeof(int), "Ellipsoid.directions");
    const std::vector<Eigen::Vector3d> D = surface(n_directions, seed);
    std::pair<std::vector<Eigen::Vector3d>, std::vector<int>> result;
    auto& [points, ids] = result;
    if (n_lags > 0) {
        points.reserve(D.size() * static_cast<std::size_t>(n_lags));
        ids.reserve(D.size() * static_cast<std::size_t>(n_lags));
    }
    for (std::size_t i = 0; i < D.size(); ++i) {
        for (int k = 0; k < n_lags; ++k) {
            // Draws go direction by direction: n_lags distances for direction 0, then n_lags for
            // direction 1, and so on.
            points.push_back(D[i] * std::abs(normal(engine)));
            ids.push_back(static_cast<int>(i));
        }
    }
    return result;
}

}  // namespace quorvane
