#pragma once

#include <Eigen/Core>
#include <random>
#include <vector>

#include "core/variography/experimental_variogram.h"

namespace quorvane {

// The experimental variogram of data at scattered locations (gridded data
// have theirs through the FFT variogram map), randomised: for each of the
// 2 * n_directions quasi-random directions, pairs are sampled among the data
// inside a long thin ellipsoid along the direction around each of n_centers
// centres (the largest values preferred), and binned into n_lags random lag
// classes, each pair also feeding the window_size classes on either side.
// angle_tol is in degrees; bandwidth is the ellipsoid's radius across the
// direction relative to the data's extent along it. The result does not depend
// on n_threads. Throws std::invalid_argument for inconsistent or impossible
// arguments (a datum that is not finite, a NaN angle_tol, a non-finite lag_tol
// among them) before any work.
experimental_variogram compute_exp_variogram(const std::vector<Eigen::Vector3d>& data_locs,
                                             const std::vector<double>& data_values, int n_centers,
                                             double angle_tol, int n_lags, double lag_tol, double bandwidth,
                                             int window_size, int n_directions, double tol, int n_threads,
                                             int seed);

// A random vector perpendicular to dir (not normalised), from a candidate v
// whose cosine p with dir satisfies | |p| - 1 | > tol: v - p * dir / |dir|.
// Candidates are drawn in the positive octant; when none qualifies within a
// bounded number of tries, the coordinate axis least aligned with dir is used.
// Throws std::invalid_argument for tol >= 1 (or NaN) and for a zero or
// non-finite dir.
Eigen::Vector3d random_orthogonal_direction(Eigen::Vector3d dir, std::mt19937& engine, double tol);

}  // namespace quorvane
