#pragma once

#include <ceres/ceres.h>

#include <string>
#include <vector>

#include "core/parallel/parallel_loop.h"

namespace quorvane {

// What a least-squares fit did: the solver's final cost, whether its solution
// can be used, and its one-line report with the reason it stopped (which path
// it took and why).
struct FitReport {
    double final_cost = 0;
    bool usable = false;
    std::string message;
};

// A bound of the parameter at index: lower <= value <= upper.
struct Bound {
    int index;
    double lower, upper;
};

// Solves problem over block with dense QR, at most n_iterations iterations and
// n_threads solver threads (progress to standard output and the full report to
// standard error with debug; nothing of the solver's without). A problem without residuals is refused before
// the solver runs (std::invalid_argument; bounds on a block the problem never
// saw would end the process), and an exception raised in a cost functor on a
// solver thread is rethrown here.
FitReport solve_least_squares(ceres::Problem& problem, std::vector<double>& block, const std::vector<Bound>& bounds,
                              int n_iterations, int n_threads, bool debug, const ExceptionCollector& errors);

}  // namespace quorvane
