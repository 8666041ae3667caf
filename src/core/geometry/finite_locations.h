#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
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

// How an error names the value at an index: "data[7]", "folds[1][1][3]".
using ValueName = std::function<std::string(std::size_t)>;

// "<name>[<i>]", as the checks above name the values of a list.
ValueName indexed_name(const std::string& name);

// For a spread of finite data (a standard deviation, a variogram: sums of
// their squared deviations from their mean) that its caller computed and
// found not finite: huge finite values whose squares overflow the double
// range. Divided by such a spread every datum would become 0, a perfect
// score, or NaN. Unless spread_is_finite, throws std::invalid_argument
// "<name_of(i)> = <value> is too large: <overflowing>", naming the value of
// largest magnitude (whose square is the first to overflow); NaN values,
// missing ones, take no part.
void check_finite_spread(bool spread_is_finite, const double* values, std::size_t n, const ValueName& name_of,
                         const std::string& overflowing = "the squares of the data overflow");

// For values about to be standardised: distinct values that all lie below the
// normal range of doubles (subnormal or 0) have lost their digits already, and
// their mean and spread, themselves subnormal, would lose the rest (fourteen 0
// and one 5e-324 have a mean of 0 and a spread of 0). Throws
// std::invalid_argument "<name_of(i)> = <value> is too small: ...", naming
// the value of largest magnitude. Equal values (a constant has no spread at
// any scale) and NaN values, missing ones, are let through.
void check_normal_range(const double* values, std::size_t n, const ValueName& name_of);

}  // namespace quorvane
