#pragma once

#include <Eigen/Core>
#include <map>
#include <vector>

#include "core/geometry/ellipsoid.h"

namespace quorvane {

using ClusterDistances = std::map<int, std::map<int, double>>;

// Angle in radians at C between the lines CA and CB, folded into [0, pi/2];
// pi/2 when A or B coincides with C (within 1e-15).
double compute_angular_distance(const Eigen::Vector3d& A, const Eigen::Vector3d& B, const Eigen::Vector3d& C);

// Grows clusters of locally aligned locations over the radius graph (radius
// r_tol in the anisotropy's metric), following links whose angular support
// exceeds support_threshold. angular_tol in degrees. One id per location, -1
// for none; ids count from 0 in the order clusters are started. Here and below,
// a location that is not finite throws std::invalid_argument naming it.
std::vector<int> find_clusters(const std::vector<Eigen::Vector3d>& locs, const Ellipsoid& anisotropy, double r_tol,
                               double angular_tol, double support_threshold, int min_support_size,
                               int n_threads);

// For every pair of clusters (negative ids ignored), the smallest alignment
// angle in degrees between nearby points of the two, kept only below 90 and
// symmetrised to the larger of the two directions. Throws
// std::invalid_argument unless clusters holds one id per location.
ClusterDistances compute_angular_distance_between_clusters(const Ellipsoid& anisotropy,
                                                           const std::vector<Eigen::Vector3d>& locs,
                                                           const std::vector<int>& clusters, double r_tol);

// Relabels the clusters that a breadth-first search over nearby locations
// reaches from a cluster through distances D below angular_tol (degrees); a
// pair missing from D (no row or no entry) is not followed. ids in ignored_ids
// and -1 neither start a search nor get relabelled. Throws
// std::invalid_argument unless clusters holds one id per location.
std::vector<int> merge_clusters(const ClusterDistances& D, const std::vector<Eigen::Vector3d>& locs,
                                const std::vector<int>& clusters, const std::vector<int>& ignored_ids,
                                double angular_tol, double r_tol, const Ellipsoid& ani);

}  // namespace quorvane
