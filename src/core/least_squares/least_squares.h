#pragma once

#include <ceres/loss_function.h>
#include <ceres/problem.h>
#include <ceres/solver.h>
#include <ceres/types.h>

#include <string>
#include <vector>

#include "core/parallel/parallel_loop.h"

// The one way the library runs a bounded nonlinear least-squares solve (Ceres,
// dense QR, Levenberg-Marquardt): the covariance fits, the projection fit and
// the expression solves build their problems and hand them here, where the
// solver's options are made and validated, the bounds set, the solve run and
// reported. What the callers differ in, each for a documented reason, is an
// option: where the report goes, whether it comes before an exception kept
// from a solver thread, and whether the solver may log without debug.

namespace quorvane {

// A bound of the value at index of a parameter block: lower <= value <= upper.
struct Bound {
    int index;
    double lower, upper;
};

// The bounds of one parameter block of a problem (a block may be listed without
// bounds: it is still checked to be part of the problem).
struct BlockBounds {
    double* block;
    std::vector<Bound> bounds;
};

// Where the solver's full report goes with debug; its progress lines always go
// to standard output.
enum class ReportStream { standard_output, standard_error };

struct LeastSquaresOptions {
    // At most this many iterations; negative is refused.
    int n_iterations = 0;
    // Solver threads, resolved by check_n_threads.
    int n_threads = 0;
    // The solver's progress on standard output, then its full report and a
    // newline on report_stream.
    bool debug = false;
    ReportStream report_stream = ReportStream::standard_error;
    // With debug, the report is written before an exception kept in errors is
    // rethrown (the report shows how far the solve came), else the exception
    // leaves first and no report is written.
    bool report_before_errors = false;
    // Without debug the solver writes nothing: its logging is off, and a start
    // where the cost cannot be evaluated, which it would log whatever its
    // options say, is found before it runs; it is then not run, and the blocks
    // stay as they are (as the solver leaves them when it fails). The costs
    // must fail non-finite evaluations themselves (make_checked_autodiff_cost)
    // or the solver still dumps them on standard error. Off, the solver logs
    // through its process-wide logger as its defaults say.
    bool quiet = false;
    // Called after the start and after every iteration; the solver then writes
    // its current point into the parameter blocks after every iteration, so
    // that the callback sees it there.
    ceres::IterationCallback* callback = nullptr;
    // Where the costs and the callback keep an exception raised during the
    // solve (never let out of a solver thread): rethrown once it has ended.
    const ExceptionCollector* errors = nullptr;
};

// What a solve did: the path it took and why it stopped.
struct LeastSquaresReport {
    // The solver's final cost; NaN when the solver was not run.
    double final_cost = 0;
    // Whether the parameter blocks hold a solution.
    bool usable = false;
    // One line: the solver's brief report (iterations, initial and final cost,
    // termination) and why it stopped; or why the solver was not run.
    std::string message;
    // Why it stopped, in the solver's words (or why it was not run).
    std::string reason;
    // FAILURE when the solver failed or was not run, USER_FAILURE when the
    // callback stopped it.
    ceres::TerminationType termination = ceres::FAILURE;
};

// The report of a solve that was not run, for the reason given.
LeastSquaresReport unsolved_report(const std::string& why);

// Solves problem within the bounds. Refused with std::invalid_argument before
// anything is set: a problem without residuals or a listed block it does not
// hold (the solver would end the process), a negative n_iterations, options
// the solver refuses (in its words). An exception kept in options.errors is
// rethrown once the solver has returned.
LeastSquaresReport run_least_squares(ceres::Problem& problem, const std::vector<BlockBounds>& bounds,
                                     const LeastSquaresOptions& options);

// Scales of a Cauchy loss below this mean no loss, for the covariance fits and
// the expression solves.
inline constexpr double smallest_cauchy_scale = 1e-10;

// A new ceres::CauchyLoss(scale), or none (nullptr) for a scale below smallest.
ceres::LossFunction* make_cauchy_loss(double scale, double smallest = smallest_cauchy_scale);

}  // namespace quorvane
