#pragma once

#include "core/covariance/covariance.h"

namespace quorvane {

// Options of an isomorphism fit whose bounds are derived from the ranges of
// the source and target values (optimize_isomorphism's record form, and every
// column of every PPMT step).
struct IsomorphismParameters {
    Covariance::Type kernel_forward = Covariance::Type::exponential;
    int n_centers_forward = 27;
    Covariance::Type kernel_backward = Covariance::Type::spherical;
    int n_centers_backward = 33;
    // Widening of the forward weight bounds, in target ranges.
    double weight_tol = 10.0;
    // Widening of the forward centre bounds, in source ranges.
    double center_tol = 10.0;
    // Beta bounds, per unit of the input range: 0 <= min_beta <= max_beta.
    double min_beta = 1e-06;
    double max_beta = 4.0;
    // Sample sizes, in multiples of (number of values / n_partitions).
    double min_partition_size = 0.5;
    double max_partition_size = 2.0;
    int n_partitions = 20;
    // Scale of the Cauchy loss; 0 or less: none.
    double cauchy_loss = 0.0;
    int n_iterations = 50;
    int n_threads = 0;
    int seed = 123154;
    bool debug = false;
};

// Throws std::invalid_argument naming the first field that no fit can use.
void check_isomorphism_parameters(const IsomorphismParameters& params);

}  // namespace quorvane
