/*
 * Runs the core least-squares runner on a fit's single parameter block, with its bounds and with
 * the output and error options that the covariance fits share.
 */
#include "fitting/fit_solver.h"

#include <utility>

namespace quorvane {

LeastSquaresReport solve_least_squares(ceres::Problem& problem, std::vector<double>& block, std::vector<Bound> bounds,
                                       int n_iterations, int n_threads, bool debug, const ExceptionCollector& errors) {
    LeastSquaresOptions options;
    options.n_iterations = n_iterations;
    options.n_threads = n_threads;
    options.debug = debug;
    options.report_stream = ReportStream::standard_error;
    // With debug, an exception from a cost functor is rethrown before the full report is written.
    options.report_before_errors = false;
    options.quiet = true;
    options.errors = &errors;
    return run_least_squares(problem, {{block.data(), std::move(bounds)}}, options);
}

}  // namespace quorvane
