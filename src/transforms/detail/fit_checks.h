#pragma once

#include <string>

namespace quorvane::detail {

// Throws std::invalid_argument(message) unless ok.
void require(bool ok, const std::string& message);

// Checks shared by the projection fits and the isomorphism record, so that
// both refuse the same values with the same words.

// At least one centre, and no more than the solver can count: it takes the
// 3 n_centers parameters of the one block as an int.
void require_centre_count(int n_centers, const char* name);
// min_beta and max_beta finite, min_beta <= max_beta: beta starts midway.
void require_beta_bounds(double min_beta, double max_beta);
// A beta scales the distances that the kernel is applied to: a negative one
// gives it negative distances. NaN is left to the finiteness checks.
void require_non_negative_beta(double min_beta, const char* name);
// An infinite Cauchy scale makes every cost NaN and the solver would stop at
// the start; NaN is no scale at all. Any value of 0 or less (-inf too) means no loss.
void require_cauchy_scale(double cauchy_loss);

}  // namespace quorvane::detail
