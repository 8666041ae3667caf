#pragma once

#include <ceres/problem.h>

#include <vector>

#include "core/least_squares/least_squares.h"
#include "core/parallel/parallel_loop.h"

// How the covariance fits run the core's least-squares runner
// (core/least_squares) on their one parameter block: the options they share.

namespace quorvane {

// Solves a fit's problem over its one block with the fits' conventions: at
// most n_iterations iterations on n_threads solver threads; with debug the
// solver's progress on standard output and its full report on standard error,
// unless an exception raised in a cost functor on a solver thread (kept in
// errors) is rethrown first; without debug nothing of the solver's at all (the
// fits' costs are made by make_cost_function). std::invalid_argument, before
// the solver runs, for a problem without residuals or a negative n_iterations.
LeastSquaresReport solve_least_squares(ceres::Problem& problem, std::vector<double>& block, std::vector<Bound> bounds,
                                       int n_iterations, int n_threads, bool debug, const ExceptionCollector& errors);

}  // namespace quorvane
