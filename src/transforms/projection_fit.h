#pragma once

#include <vector>

#include "core/covariance/covariance.h"
#include "transforms/isomorphism_parameters.h"
#include "transforms/projection.h"

namespace quorvane {

// Bounded least-squares fit (Ceres) of n_centers (centre, beta, weight) triples
// to the pairs (source[i], target[i]), i < source.size(); target may be longer
// (the rest is not read). Starts from random pairs (engine seeded with seed)
// with beta mid-range; n_partitions residual blocks each see a random sample
// of between min_partition_size + 1 and max_partition_size + 1 pairs (at most
// source.size() - 1; min_partition_size >= -1, so a sample may be empty). A
// Cauchy loss of scale cauchy_loss when it is positive. With debug, the
// solver's progress and report go to standard output. The result uses
// create_cov_kernel<double>(kernel_type). The fit does not depend on the
// units of the lists: one whose standard deviation lies outside [1/16, 16] is
// solved divided by a power of two, its bounds with it, and the fitted
// parameters scaled back exactly. Throws std::invalid_argument for input no
// fit can use (source values whose squares overflow, or equal up to rounding:
// the residuals are scaled by their standard deviation; distinct values all
// below the normal range), and ResultTooLarge for samples and a Jacobian that
// memory cannot hold, both before any solving.
Projection<double> optimize_projection(const std::vector<double>& source, const std::vector<double>& target,
                                       Covariance::Type kernel_type, int n_centers, double min_weight,
                                       double max_weight, double min_beta, double max_beta, double min_center,
                                       double max_center, int n_partitions, int min_partition_size,
                                       int max_partition_size, double cauchy_loss, int n_iterations, int n_threads,
                                       int seed, bool debug);

// The forward projection fitted from source to target with the given bounds,
// then the backward projection from the forward values of source back to
// source, whose centre bounds are the forward weight bounds and whose weight
// bounds are the forward centre bounds. Both fits use seed.
Isomorphism optimize_isomorphism(const std::vector<double>& source, const std::vector<double>& target,
                                 Covariance::Type kernel_forward, int n_centers_forward, double min_beta_forward,
                                 double max_beta_forward, Covariance::Type kernel_backward, int n_centers_backward,
                                 double min_beta_backward, double max_beta_backward, double min_weight,
                                 double max_weight, double min_center, double max_center, int n_partitions,
                                 int min_partition_size, int max_partition_size, double cauchy_loss, int n_iterations,
                                 int n_threads, int seed, bool debug);

// The long form with every bound derived from the ranges of the two lists:
// betas per unit of each range, weights and centres widened by weight_tol
// target ranges and center_tol source ranges, sample sizes in multiples of
// source.size() / n_partitions. Neither list may be empty or constant; any
// units fit alike, as in optimize_projection.
Isomorphism optimize_isomorphism(const std::vector<double>& source_data, const std::vector<double>& target_data,
                                 const IsomorphismParameters& iso_params);

// The same for parameters that check_isomorphism_parameters accepts, which it
// does not check again: PPMT checks them once for every column of every step.
Isomorphism fit_isomorphism(const std::vector<double>& source_data, const std::vector<double>& target_data,
                            const IsomorphismParameters& iso_params);

}  // namespace quorvane
