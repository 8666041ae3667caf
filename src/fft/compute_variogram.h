#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/geometry/block_model.h"
#include "core/geometry/cartesian_grid.h"
#include "core/variography/experimental_variogram.h"

namespace quorvane {

// The experimental variogram of scattered data through the FFT variogram map:
// the data are binned on an nx x ny x nz grid with the given origin and
// rotation (azimuth, dip, rake in degrees) whose length is the extent of the
// corners in the rotated frame (an axis of zero extent is not scaled); a cell
// hit by several locations keeps the last of their present (not NaN) data, a
// location outside the grid is left out and one on its upper faces falls in
// the last cells. Along each of the 2 * n_directions directions of
// generate_random_sphere(n_directions, 0) (unit vectors in the grid's
// unit-cube frame), n_lags lags of lengths |N(0, 1)| (drawn from seed) get the
// pair-weighted mean of the map over the grid lags within bandwidth cell
// diagonals; lags that gather at least one pair are kept, as world vectors, in
// direction order. The result depends on seed, not on n_threads. Throws
// std::invalid_argument for empty or non-finite corners, non-finite
// locations, data of another length or with an infinite value (NaN is a
// missing datum), counts below 1, a negative n_directions, a negative or
// non-finite bandwidth or a non-finite origin or rotation, and
// std::length_error for a negative n_lags; after the map, std::invalid_argument
// (check_finite_spread) for binned data whose variogram overflows (half the
// squared difference of a pair beyond the largest double), which would leave
// every lag infinite or NaN. Any other finite data give a finite map.
experimental_variogram compute_variogram(const std::vector<Eigen::Vector3d>& corners,
                                         const std::vector<Eigen::Vector3d>& locations,
                                         const std::vector<double>& data, int nx, int ny, int nz, int n_directions,
                                         int n_lags, double bandwidth, int n_threads, int seed,
                                         const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation);

// The same over the cells of a grid (one datum per cell in flat order, NaN for
// none), binned at the resolution nx, ny, nz with the grid's own corners,
// origin and rotation.
experimental_variogram compute_variogram(const CartesianGrid& grid, const std::vector<double>& data,
                                         int n_directions, int n_lags, double bandwidth, int n_threads, int seed,
                                         int nx, int ny, int nz);

// The same over the active cells of a block model (one datum per active cell
// in increasing flat index, and named by that index); inactive cells are
// missing.
experimental_variogram compute_variogram(const BlockModel& model, const std::vector<double>& data,
                                         int n_directions, int n_lags, double bandwidth, int n_threads, int seed,
                                         int nx, int ny, int nz);

}  // namespace quorvane
