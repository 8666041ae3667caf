#include "fitting/least_squares.h"

#include <iostream>
#include <limits>
#include <stdexcept>

namespace quorvane {

namespace {

bool evaluates_at_start(ceres::Problem& problem, int n_threads) {
    ceres::Problem::EvaluateOptions options;
    options.num_threads = n_threads;
    double cost;
    std::vector<double> gradient;  // asks for the derivatives too, as the solver's first step does
    return problem.Evaluate(options, &cost, nullptr, &gradient, nullptr);
}

}  // namespace

FitReport solve_least_squares(ceres::Problem& problem, std::vector<double>& block, const std::vector<Bound>& bounds,
                              int n_iterations, int n_threads, bool debug, const ExceptionCollector& errors) {
    if (problem.NumResidualBlocks() == 0 || !problem.HasParameterBlock(block.data()))
        throw std::invalid_argument("the fit has no residual: nothing to fit");
    if (n_iterations < 0) throw std::invalid_argument("n_iterations must not be negative");
    for (const Bound& b : bounds) {
        problem.SetParameterLowerBound(block.data(), b.index, b.lower);
        problem.SetParameterUpperBound(block.data(), b.index, b.upper);
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = n_iterations;
    options.num_threads = check_n_threads(n_threads);
    options.minimizer_progress_to_stdout = debug;
    // Without debug the solver writes nothing: its minimizer would otherwise log
    // why it stopped (a failed evaluation, a rejected step) on standard error.
    if (!debug) options.logging_type = ceres::SILENT;
    std::string why;
    if (!options.IsValid(&why)) throw std::invalid_argument(why);
    // A start where the cost cannot be evaluated ends the solve at once, and the
    // solver then logs why through its process-wide logger whatever the options
    // say. Without debug that case is found here, and the solver not started:
    // the block is left as it is, as the solver would leave it.
    if (!debug && !evaluates_at_start(problem, options.num_threads)) {
        errors.rethrow();
        return {std::numeric_limits<double>::quiet_NaN(), false,
                "the cost or its derivatives are not finite at the starting values"};
    }
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    errors.rethrow();
    if (debug) std::cerr << summary.FullReport() << "\n";
    return {summary.final_cost, summary.IsSolutionUsable(),
            summary.BriefReport() + ": " + summary.message};
}

}  // namespace quorvane
