/*
 * Validation helpers that throw std::invalid_argument with a message built from the caller's field
 * name, so every caller refuses the same values with the same words.
 */
#include "transforms/detail/fit_checks.h"

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvane::detail {

void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

void require_centre_count(int n_centers, const char* name) {
    // INT_MAX / 3 keeps 3 * n_centers within int: with INT_MAX at 2147483647, the largest accepted
    // count is 715827882.
    constexpr int most = INT_MAX / 3;
    require(n_centers >= 1, std::string(name) + " must be at least 1");
    require(n_centers <= most, std::string(name) + " must be at most " + std::to_string(most) +
                                   ": the solver counts the 3 parameters of every centre in int");
}

void require_beta_bounds(double min_beta, double max_beta) {
    require(std::isfinite(min_beta) && std::isfinite(max_beta) && min_beta <= max_beta,
            "min_beta and max_beta must be finite with min_beta <= max_beta");
}

void require_non_negative_beta(double min_beta, const char* name) {
    require(!(min_beta < 0), std::string(name) + " must not be negative: kernels take distances scaled by beta");
}

void require_cauchy_scale(double cauchy_loss) {
    // A single comparison refuses both +inf and NaN, since NaN compares false, while -inf and
    // every finite value pass.
    require(cauchy_loss <= std::numeric_limits<double>::max(), "cauchy_loss must be finite (0 or less: no loss)");
}

}  // namespace quorvane::detail
