#pragma once

#include <tuple>
#include <vector>

namespace quorvane {

// Kernel-weighted means between irregular positions and a regular line, with
// weights exp(-(d * b / h)^power_a) for a source at distance d and a length
// scale h. Positions must be finite, data lists as long as their positions,
// b non-negative and finite, power_a finite (std::invalid_argument otherwise).

// Resamples (x, data) onto n_points positions lo + i * step, step =
// (hi - lo) / n_points, h = step. The sources of each position are those of
// rank r - window_size to r + window_size, r the number of sources below it.
// Returns (positions, values). A negative n_points throws std::length_error;
// an empty x, a negative window_size, or (with n_points > 0) positions that do
// not span a positive range throw std::invalid_argument.
std::tuple<std::vector<double>, std::vector<double>> project_to_line(const std::vector<double>& x,
                                                                     const std::vector<double>& data, double b,
                                                                     double power_a, int n_points, int window_size);

// The value at each target t from the sources in [t - dr, t + dr) and the first
// source at or after t + dr, h = dr > 0; 0 when the window is empty or its
// weights sum to 0 (all targets 0 without sources), NaN at a NaN target.
std::vector<double> project_back_to_source(const std::vector<double>& target_x, const std::vector<double>& source_x,
                                           const std::vector<double>& source_data, double dr, double b,
                                           double power_a);

}  // namespace quorvane
