/*
 * Runs one bounded Ceres solve in a fixed order. run_least_squares checks the problem and the
 * iteration count, builds and validates the solver options, and sets the bounds. It may then probe
 * the cost at the start, solves, and finally rethrows a kept exception and writes the report in
 * the order the options ask. Because check_problem and solver_options both run before set_bounds,
 * any refusal leaves the problem's bounds untouched.
 */
#include "core/least_squares/least_squares.h"

#include <iostream>
#include <limits>
#include <stdexcept>

#include "core/parallel/threads.h"

namespace quorvane {

namespace {

void check_problem(ceres::Problem& problem, const std::vector<BlockBounds>& bounds, int n_iterations) {
    // held starts false for a problem with no residual blocks, and every listed block must be in
    // the problem; one message covers both cases.
    bool held = problem.NumResidualBlocks() > 0;
    for (const BlockBounds& b : bounds) held = held && problem.HasParameterBlock(b.block);
    if (!held) throw std::invalid_argument("the fit has no residual: nothing to fit");
    // Tested after the emptiness check, so an empty problem reports nothing to fit even when
    // n_iterations is negative too.
    if (n_iterations < 0) throw std::invalid_argument("n_iterations must not be negative");
}

ceres::Solver::Options solver_options(const LeastSquaresOptions& o) {
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = o.n_iterations;
    // The resolved count is reused by the start probe through solver.num_threads.
    options.num_threads = check_n_threads(o.n_threads);
    options.minimizer_progress_to_stdout = o.debug;
    // Without debug the minimizer would otherwise log why it stopped (a failed
    // evaluation, a rejected step) on standard error.
    if (o.quiet && !o.debug) options.logging_type = ceres::SILENT;
    if (o.callback) {
        options.update_state_every_iteration = true;
        options.callbacks.push_back(o.callback);
    }
    std::string why;
    // IsValid writes its reason into why, which is thrown unchanged.
    if (!options.IsValid(&why)) throw std::invalid_argument(why);
    return options;
}

void set_bounds(ceres::Problem& problem, const std::vector<BlockBounds>& bounds) {
    for (const BlockBounds& b : bounds)
        for (const Bound& bound : b.bounds) {
            // Each Bound sets both sides at once; a block listed with no bounds sets nothing.
            problem.SetParameterLowerBound(b.block, bound.index, bound.lower);
            problem.SetParameterUpperBound(b.block, bound.index, bound.upper);
        }
}

bool evaluates_at_start(ceres::Problem& problem, int n_threads) {
    ceres::Problem::EvaluateOptions options;
    options.num_threads = n_threads;
    double cost;
    std::vector<double> gradient;  // asks for the derivatives too, as the solver's first step does
    // Evaluate returns false when any cost evaluation fails, including one that fails on
    // non-finite derivatives.
    return problem.Evaluate(options, &cost, nullptr, &gradient, nullptr);
}

void rethrow(const LeastSquaresOptions& options) {
    // With no collector there is nothing to rethrow.
    if (options.errors) options.errors->rethrow();
}

void write_report(const ceres::Solver::Summary& summary, const LeastSquaresOptions& options) {
    if (!options.debug) return;
    std::ostream& out = options.report_stream == ReportStream::standard_output ? std::cout : std::cerr;
    out << summary.FullReport() << "\n" << std::flush;
}

}  // namespace

LeastSquaresReport unsolved_report(const std::string& why) {
    // NaN cost, not usable, the same text as both message and reason, and FAILURE as termination.
    return {std::numeric_limits<double>::quiet_NaN(), false, why, why, ceres::FAILURE};
}

LeastSquaresReport run_least_squares(ceres::Problem& problem, const std::vector<BlockBounds>& bounds,
                                     const LeastSquaresOptions& options) {
    check_problem(problem, bounds, options.n_iterations);
    const ceres::Solver::Options solver = solver_options(options);
    set_bounds(problem, bounds);
    // The solver, started where the cost cannot be evaluated, stops at once and
    // logs why through its process-wide logger whatever its options say.
    if (options.quiet && !options.debug && !evaluates_at_start(problem, solver.num_threads)) {
        // An exception kept during the probe's evaluations leaves before the unsolved report is
        // returned.
        rethrow(options);
        return unsolved_report("the cost or its derivatives are not finite at the starting values");
    }
    ceres::Solver::Summary summary;
    ceres::Solve(solver, &problem, &summary);
    if (options.report_before_errors) {
        write_report(summary, options);
        rethrow(options);
    } else {
        rethrow(options);
        write_report(summary, options);
    }
    // The message joins the brief report and the solver's reason with ": ".
    return {summary.final_cost, summary.IsSolutionUsable(), summary.BriefReport() + ": " + summary.message,
            summary.message, summary.termination_type};
}

ceres::LossFunction* make_cauchy_loss(double scale, double smallest) {
    // A scale equal to smallest still gets a loss; the caller takes ownership of the new object.
    return scale < smallest ? nullptr : new ceres::CauchyLoss(scale);
}

}  // namespace quorvane
