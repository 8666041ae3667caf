#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/geometry/finite_locations.h"

namespace quorvane {

// The member locations of one local group of data and their values.
using Fold = std::tuple<std::vector<Eigen::Vector3d>, std::vector<double>>;

// Folds of the data around n_centers centres: the first centre is the datum of
// largest value, the others are drawn from the upper half of the data ordered by
// value with a std::mt19937 seeded with seed. Members are the data within
// max_distance of the centre, at most max_size of them when 1 <= max_size < n.
// When no fold gets a member, the one fold holds all the data. data holds one
// value per location (std::invalid_argument otherwise, or for NaN or infinite
// values, a location that is not finite, or no data with n_centers > 0).
std::vector<Fold> create_folds(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                               double max_distance, int max_size, int n_centers, int seed);

// Replaces every value by its z-score (population standard deviation) and
// returns a copy of the standardised values, the mean and the standard
// deviation. A NaN value makes every z-score NaN, and so do values that are
// all equal (their sd is 0, their mean the common value) or equal up to the
// rounding of their mean (sd 0); distinct values get a positive sd however
// small their spread. Finite values whose squares overflow, and distinct
// values that all lie below the normal range of doubles, are refused before
// any is replaced (check_finite_spread, check_normal_range, the values named
// by name_of).
std::tuple<std::vector<double>, double, double> standardize(std::vector<double>& values, const ValueName& name_of);

// The z-score of value for the mean and standard deviation of standardize:
// NaN where sd is 0, values equal (up to rounding) having no spread to measure by.
double z_score(double value, double mean, double sd);

// What standardize refuses, refused without changing the values.
void check_standardizable(const std::vector<double>& values, const ValueName& name_of);

}  // namespace quorvane
