#include "fitting/least_squares.h"

#include <iostream>
#include <stdexcept>

namespace quorvane {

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
    std::string why;
    if (!options.IsValid(&why)) throw std::invalid_argument(why);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    errors.rethrow();
    if (debug) std::cerr << summary.FullReport() << "\n";
    return {summary.final_cost, summary.IsSolutionUsable(),
            summary.BriefReport() + ": " + summary.message};
}

}  // namespace quorvane
