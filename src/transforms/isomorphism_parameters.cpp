#include "transforms/isomorphism_parameters.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quorvane {

namespace {

void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

}  // namespace

void check_isomorphism_parameters(const IsomorphismParameters& p) {
    require(p.n_centers_forward >= 1, "n_centers_forward must be at least 1");
    require(p.n_centers_backward >= 1, "n_centers_backward must be at least 1");
    require(p.n_partitions >= 1, "n_partitions must be at least 1");
    require(p.n_iterations >= 0, "n_iterations must not be negative");
    require(std::isfinite(p.weight_tol) && std::isfinite(p.center_tol), "weight_tol and center_tol must be finite");
    require(std::isfinite(p.min_beta) && std::isfinite(p.max_beta) && p.min_beta <= p.max_beta,
            "min_beta and max_beta must be finite with min_beta <= max_beta");
    require(p.min_beta >= 0, "min_beta must not be negative: kernels take distances scaled by beta");
    require(p.cauchy_loss <= std::numeric_limits<double>::max(), "cauchy_loss must be finite (0 or less: no loss)");
    require(std::isfinite(p.min_partition_size) && p.min_partition_size >= 0,
            "min_partition_size must be finite and not negative");
    require(std::isfinite(p.max_partition_size) && p.max_partition_size >= p.min_partition_size,
            "max_partition_size must be finite and at least min_partition_size");
}

}  // namespace quorvane
