#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/spatial_function.h"
#include "core/ensemble/local_covariances.h"
#include "core/geometry/ellipsoid.h"
#include "core/search/neighbor_options.h"
#include "simulation/simulators.h"

namespace quorvane {

// Per location, the mix sum_i a_i * simulators[i](x) of one simulator per local
// model, with a_i the square root of the normalised inverse-distance weight of
// model i (distance |x - centre| stretched by the model's error; a model on the
// location takes the share max_weight), so that the mix keeps the variance of
// the simulators. A model whose error is NaN or infinite takes no part; a
// location where no model takes part, or that is not finite, gets NaN.
// std::invalid_argument for no local model, lists of different lengths, a
// centre that is not finite, a power_a or max_weight that is not finite, or
// fewer simulators than models.
std::vector<double> run_ensemble_simulation(const std::vector<Eigen::Vector3d>& locations,
                                            const std::vector<SpatialFunction>& simulators, double max_weight,
                                            double power_a, const LocalCovariances& local_covs, int n_threads);

// One simulator per local model from the factory, seeded with successive outputs
// of std::mt19937(seed), mixed by run_ensemble_simulation.
std::vector<double> unconditional_ensemble_simulation(const std::vector<Eigen::Vector3d>& locs,
                                                      const LocalCovariances& local_covs,
                                                      const SimulatorFactory& simulator_factory, double max_weight,
                                                      double power_a, int seed, int n_threads);

// The same mix as a SpatialFunction, evaluated on the calling thread.
SpatialFunction create_ensemble_simulator(const LocalCovariances& local_covs, const SimulatorFactory& sim_factory,
                                          double max_weight, double power_a, int seed);

// Conditional ensemble simulation in the standardised units of the data: the
// unconditional mix at the targets plus the ensemble simple-kriging estimate
// (mean 0) of the residuals z-scores minus mix at the data.
// Data whose squares overflow are refused as standardize refuses them: their
// z-scores would all be 0, and the realisation would honour none of them.
std::vector<double> ensemble_simulation(const std::vector<Eigen::Vector3d>& target_locs,
                                        const std::vector<Eigen::Vector3d>& data_locs,
                                        const std::vector<double>& data, const LocalCovariances& local_covs,
                                        const Ellipsoid& search_ellipsoid, const SimulatorFactory& simulator_factory,
                                        const NeighborOptions& neighbor_options, int max_cov_neis, double power_a,
                                        double max_weight, int seed, int n_threads);

}  // namespace quorvane
