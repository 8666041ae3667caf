#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace quorvane {

// Throws std::invalid_argument "<name>[<i>] is not finite" for the first
// location with a NaN or infinite coordinate. Where locations fix an extent, a
// NaN would drop out of the bounding box (which ignores it) and an infinity
// would stretch it without end: both are refused before any work.
void check_finite_locations(const std::vector<Eigen::Vector3d>& locations, const std::string& name);

// The same rule for a list of numbers (positions on a line, ranges, angles).
void check_finite_values(const std::vector<double>& values, const std::string& name);

// Throws std::invalid_argument "<name>[<i>] is infinite" for the first value
// of plus or minus infinity. For data values where NaN means "missing": an
// infinite datum is no missing value, yet it would otherwise be taken for one
// by a finiteness test, or spread through every sum it enters.
void check_no_infinite_values(const std::vector<double>& values, const std::string& name);

}  // namespace quorvane
