#pragma once

#include <functional>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"
#include "simulation/simulators.h"

namespace quorvane {

// The 8 corners, in isotropic space, of the cube centred on the box of the
// mapped points with half side r on every axis, r being half the box's
// diagonal: every rotation of the mapped points about the centre stays inside.
// Corner order: (x0,y0,z0), (x0,y0,z1), (x0,y1,z0), ..., (x1,y1,z1).
std::vector<Eigen::Vector3d> compute_rotation_bounding_corners(const std::vector<Eigen::Vector3d>& points,
                                                               const Covariance& covariance, int n_threads);

// Realisations of one base realisation (an isotropic field, read once on the
// nodes of an n^3 CartesianGrid over the box of points, whose axes of zero
// length span one unit) seen through a random rotation per seed about the box
// centre, after the anisotropy map. Locations whose rotated image leaves the
// grid take the nearest edge cell.
SimulatorGenerator create_simulator_generator(const Ellipsoid& anisotropy, const std::vector<Eigen::Vector3d>& points,
                                              const SpatialFunction& base, int n, int n_threads);

// Builds the base realisation of one structure over the locations rc for its
// isotropic copy.
using BaseSimulatorMaker =
    std::function<SpatialFunction(const std::vector<Eigen::Vector3d>& rc, const Covariance& isotropic)>;

// The generator of one covariance structure shared by the turning-bands and
// Fourier-integral methods: one base realisation over the rotation bounding
// corners of the locations' box, rotated anew for every seed.
SimulatorGenerator create_structure_generator(const std::vector<Eigen::Vector3d>& locations,
                                              const Covariance& covariance, int n_threads,
                                              int n_base_simulation_points, const BaseSimulatorMaker& make_base);

}  // namespace quorvane
