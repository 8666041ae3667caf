#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/geometry/ellipsoid.h"
#include "core/search/neighbor_options.h"

namespace quorvane {

// The signed row permutation of m closest to reference (Frobenius norm), and its
// distance; ties keep the earlier permutation, signs enumerated from (+,+,+).
std::tuple<Eigen::Matrix3d, double> align_axis_matrix(const Eigen::Matrix3d& reference, const Eigen::Matrix3d& m);

// Weighted blend of ellipsoids given by their ranges and angles (degrees). The
// axis matrices (rows: axis times range) are averaged from the heaviest one on,
// each aligned first with the running average, so that an axis given with the
// other sign or in another order adds up instead of cancelling. Only the ratios
// of the weights matter. std::invalid_argument for no ellipsoid, lists of
// different lengths or a range or angle that is not finite.
Ellipsoid ensemble_model(const std::vector<double>& w, const std::vector<double>& r1, const std::vector<double>& r2,
                         const std::vector<double>& r3, const std::vector<double>& azimuth,
                         const std::vector<double>& dip, const std::vector<double>& rake);

// ensemble_model of the ranges and angles of each ellipsoid's sorted matrix.
// std::invalid_argument for no ellipsoid or a w of another length.
Ellipsoid ensemble_ellipsoid(const std::vector<double>& w, const std::vector<Ellipsoid>& ellipsoids);

// Per target, the blend of the neighbouring ellipsoids (the NeighborSelection
// of neighbor_options over ellipsoid_locs; Python names the options n_neis,
// max_radius, max_neis_octant, dhids and max_neis_by_dhid) with weights
// ellipsoid_weights / (d^3 + eps). A target without neighbouring ellipsoid gets
// the identity ellipsoid. std::invalid_argument for lists of different lengths,
// an ellipsoid location that is not finite or a non-empty dhids shorter than
// ellipsoid_locs.
std::vector<Ellipsoid> ensemble_local_ellipsoids(const std::vector<Eigen::Vector3d>& target_locs,
                                                 const std::vector<Eigen::Vector3d>& ellipsoid_locs,
                                                 const std::vector<Ellipsoid>& ellipsoids,
                                                 const std::vector<double>& ellipsoid_weights,
                                                 const NeighborOptions& neighbor_options, double eps, int n_threads);

}  // namespace quorvane
