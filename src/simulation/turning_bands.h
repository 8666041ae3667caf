#pragma once

#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"
#include "simulation/simulators.h"

namespace quorvane {

// Line processes along a unit direction d of the isotropic space of an
// ellipsoid; a location x projects to (ellipsoid.matrix * x) . d.

// sqrt(2) a cos(w p + phi), w from the norm of a 3-D normal vector.
SpatialFunction gaussian_line_simulator(double amplitude, const Eigen::Vector3d& direction,
                                        const Ellipsoid& ellipsoid, int seed);

// A sawtooth of unit period scaled to variance a^2, with a random sign per cell
// and a random offset. The cells over the locations' projections are drawn
// from the engine; any other cell's sign follows from (seed, cell) alone, so
// the line stays a bounded sawtooth of the same law everywhere.
SpatialFunction spherical_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                         const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed);

// The sawtooth over cells of a random length b, drawn from the mixture of
// spherical ranges whose average is the exponential correlation.
SpatialFunction exponential_line_simulator(double amplitude, const std::vector<Eigen::Vector3d>& locations,
                                           const Eigen::Vector3d& direction, const Ellipsoid& ellipsoid, int seed);

// One line of the covariance's type (any other type than spherical, gaussian
// and exponential: white noise of the amplitude).
SpatialFunction create_line_simulator(const std::vector<Eigen::Vector3d>& locations, const Eigen::Vector3d& direction,
                                      const Covariance& covariance, int seed, double amplitude);

// Sum of n_lines lines of amplitude sqrt(sill / n_lines) along quasi-random
// directions of the upper half sphere.
SpatialFunction create_tbsim_simulator(const std::vector<Eigen::Vector3d>& locations, const Covariance& covariance,
                                       int seed, int n_lines);

// One simulator per structure, nugget structures as white noise.
SpatialFunction create_tbsim_simulator(const std::vector<Eigen::Vector3d>& locations,
                                       const std::vector<Covariance>& covariances, int seed, int n_lines);

SimulatorFactory create_tbsim_factory(const std::vector<Eigen::Vector3d>& locations, int n_lines);

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const Covariance& covariance, int seed, int n_lines,
                                                    int n_threads, int n_base_simulation_points);

SimulatorGenerator create_tbsim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                    const std::vector<Covariance>& covariances, int seed,
                                                    int n_lines, int n_threads, int n_base_simulation_points);

}  // namespace quorvane
