#pragma once

#include <tuple>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/folds.h"
#include "core/geometry/ellipsoid.h"
#include "core/least_squares/least_squares.h"

namespace quorvane {

// The known-point counts of the partitions: std::invalid_argument naming
// min_partition_size when it is negative, or max_partition_size when it does
// not exceed it.
void check_partition_sizes(int min_partition_size, int max_partition_size);

// Options of a k-fold least-squares ellipsoid fit, in the order of
// optimize_ellipsoid_using_kfold's Python arguments after the maximum ranges.
// The local fits by least squares take the same record (their Python
// constructor EllipsoidLBFGSParameters has these defaults) and pass it on to
// each fold's fit.
struct ellipsoid_lbfgs_parameters {
    double regularization_const = 1;
    double cauchy_loss = 0;
    int min_partition_size = 15;
    int max_partition_size = 30;
    int n_partitions = 7;
    int n_iterations = 1000;
    int seed = 123151;
    int n_threads = 0;
    bool debug = false;
};

// The ellipsoid of one structure of cov_type fitted by least squares so that
// inverse-variogram interpolation (power 3) of the standardised data predicts
// held-out points: every fold is split options.n_partitions times at random (a
// std::mt19937 seeded with options.seed) into min_partition_size to
// max_partition_size - 1 known points and at least one test point. Ranges are
// bounded by [0.001 ri_max, ri_max]; regularization_const > 0 pulls them down,
// cauchy_loss >= 1e-10 bounds outlying partitions. final_cost, when given,
// receives the solver's final cost. std::invalid_argument for no folds,
// partition sizes that check_partition_sizes refuses, a maximum range that is
// not positive, and then what fit_ellipsoid_using_kfold refuses;
// std::runtime_error with the solver's message when it leaves no usable solution.
Ellipsoid optimize_ellipsoid_using_kfold(const std::vector<Fold>& folds, const Covariance::Type& cov_type,
                                         double r1_max, double r2_max, double r3_max,
                                         const ellipsoid_lbfgs_parameters& options, double* final_cost);

// The same fit, reporting a solution the solver calls unusable instead of
// raising: the ellipsoid of the block the solver left, and its report. For
// folds, partition sizes and maximum ranges that the caller has checked, as
// optimize_ellipsoid_using_kfold does (once per call of the local fits):
// std::invalid_argument for a non-finite cauchy_loss or regularization_const, a
// fold with a non-finite location or value or a value count other than its
// location count, values whose squares overflow (standardize, named as
// folds[f][1][i]), or nothing to fit; std::length_error for a fold of fewer than
// two points that a partition cannot split; ResultTooLarge when the partitions'
// copies of the folds cannot fit in memory.
std::tuple<Ellipsoid, LeastSquaresReport> fit_ellipsoid_using_kfold(const std::vector<Fold>& folds,
                                                                    const Covariance::Type& cov_type, double r1_max,
                                                                    double r2_max, double r3_max,
                                                                    const ellipsoid_lbfgs_parameters& options);

}  // namespace quorvane
