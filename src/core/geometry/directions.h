#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "core/geometry/ellipsoid.h"

namespace quorvane {

// Digits of n in the given base mirrored behind the radix point; 0 for n <= 0.
double radical_inverse(int base, long n);

// n-th point of the quasi-random sequence on the upper unit half-sphere
// (azimuth from the base-2 radical inverse, height from the base-3 one).
Eigen::Vector3d sphere_point(long n);

// radical_inverse(base, i) for the count consecutive indices from start.
std::vector<double> halton_sequence(int base, std::size_t count, long start);

// size unit vectors covering a half-sphere, turned by one rotation drawn from seed.
std::vector<Eigen::Vector3d> generate_random_semisphere(long size, long seed);

// 2 * size unit vectors covering the sphere, turned by one rotation drawn from seed.
std::vector<Eigen::Vector3d> generate_random_sphere(long size, long seed);

// Frames (rows v, u, v x u) from pairs of sphere directions whose cosine is
// below tol in magnitude, in random order.
std::vector<Eigen::Matrix3d> generate_rotations(int n_rays, int seed, double tol);

// 2 * n_scales random ellipsoids per frame of generate_rotations, ranges drawn
// between min_range and max_range, in random order.
std::vector<Ellipsoid> generate_ellipsoids(double min_range, double max_range, int n_rays, int n_scales,
                                           int seed, double tol);

}  // namespace quorvane
