/*
 * Checks an IsomorphismParameters record one field at a time with the shared fit checks, throwing
 * std::invalid_argument at the first field that fails.
 */
#include "transforms/isomorphism_parameters.h"

#include <cmath>

#include "transforms/detail/fit_checks.h"

namespace quorvane {

void check_isomorphism_parameters(const IsomorphismParameters& p) {
    using detail::require, detail::require_beta_bounds, detail::require_cauchy_scale, detail::require_centre_count,
        detail::require_non_negative_beta;
    require_centre_count(p.n_centers_forward, "n_centers_forward");
    require_centre_count(p.n_centers_backward, "n_centers_backward");
    require(p.n_partitions >= 1, "n_partitions must be at least 1");
    // Zero iterations passes.
    require(p.n_iterations >= 0, "n_iterations must not be negative");
    // Only finiteness is required here: negative tolerances pass.
    require(std::isfinite(p.weight_tol) && std::isfinite(p.center_tol), "weight_tol and center_tol must be finite");
    require_beta_bounds(p.min_beta, p.max_beta);
    // Runs after the bounds check, so min_beta is already known to be finite.
    require_non_negative_beta(p.min_beta, "min_beta");
    require_cauchy_scale(p.cauchy_loss);
    require(std::isfinite(p.min_partition_size) && p.min_partition_size >= 0,
            "min_partition_size must be finite and not negative");
    // min_partition_size is already finite and non-negative at this point, so a passing maximum is
    // non-negative too.
    require(std::isfinite(p.max_partition_size) && p.max_partition_size >= p.min_partition_size,
            "max_partition_size must be finite and at least min_partition_size");
}

}  // namespace quorvane
