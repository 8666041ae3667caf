#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"
#include "simulation/simulators.h"

namespace quorvane::fft {

// One realisation of a covariance structure by the Fourier integral method on
// a regular grid over 1.5 times the extent of the locations in the structure's
// isotropic space. Immutable once built; evaluation reads the cell containing
// the location's image (the nearest edge cell outside the grid).
class FimCovSimulation {
public:
    Eigen::Vector3d size;
    Eigen::Vector3d cell;
    Eigen::Vector3d origin;
    std::int64_t nx = 1, ny = 1, nz = 1;
    Ellipsoid ellipsoid;
    double amplitude = 0;
    std::vector<double> grid;

    // The same seed and resolved thread count give the same realisation.
    FimCovSimulation(const std::vector<Eigen::Vector3d>& locations, int nx, int ny, int nz,
                     const Covariance& covariance, int seed, int n_threads);

    double operator()(const Eigen::Vector3d& location) const;

    // Flat index of a cell after clamping each index into the grid.
    std::int64_t index(std::int64_t i, std::int64_t j, std::int64_t k) const;
    std::int64_t index(const std::tuple<std::int64_t, std::int64_t, std::int64_t>& ijk) const;
    // The cell of a point of the isotropic space, clamped into the grid.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> cell_index(const Eigen::Vector3d& point) const;
    std::int64_t flat_index(const Eigen::Vector3d& point) const;
    std::vector<double> evaluate(const std::vector<Eigen::Vector3d>& locations, int n_threads) const;

private:
    // size, cell and origin (and a count of 1 on an axis without extent) of
    // the grid over the locations mapped into the isotropic space.
    void lay_out_grid(const std::vector<Eigen::Vector3d>& locations, int n_threads);
};

}  // namespace quorvane::fft

namespace quorvane {

SpatialFunction create_fim_simulator(const std::vector<Eigen::Vector3d>& locations, const Covariance& covariance,
                                     int seed, int nx, int ny, int nz, int n_threads);

// One simulator per structure, nugget structures as white noise.
SpatialFunction create_fim_simulator(const std::vector<Eigen::Vector3d>& locations,
                                     const std::vector<Covariance>& covariances, int seed, int nx, int ny, int nz,
                                     int n_threads);

SimulatorFactory create_fim_factory(const std::vector<Eigen::Vector3d>& locations, int nx, int ny, int nz,
                                    int n_threads);

SimulatorGenerator create_fim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                  const Covariance& covariance, int seed, int nx, int ny, int nz,
                                                  int n_threads, int n_base_simulation_points);

SimulatorGenerator create_fim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                  const std::vector<Covariance>& covariances, int seed, int nx,
                                                  int ny, int nz, int n_threads, int n_base_simulation_points);

}  // namespace quorvane
