#pragma once

// What the scalar and the vector solve share: the input checks, the guard
// around every cost evaluation, the validation callback and the run of a
// solve.

#include <ceres/ceres.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/least_squares/least_squares.h"
#include "core/parallel/parallel_loop.h"
#include "expression/solve.h"

namespace quorvane::detail {

// A lock for evaluations that are short and that Ceres' threads queue for: a
// waiting thread spins briefly, then yields, rather than sleep in the kernel
// and make every hand-over pay a wake-up.
class EvaluationLock {
public:
    void lock() {
        int spins = 0;
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins > 100) std::this_thread::yield();
            }
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

// Shared by the costs of one solve.
struct SolveGuard {
    // The costs share their variables (and maybe other nodes), and evaluation
    // writes them: one lock keeps every evaluation of the solve apart.
    EvaluationLock mutex;
    // An exception must never leave a solver thread: the first one is kept,
    // the solve is stopped, and the exception is rethrown on the caller.
    ExceptionCollector errors;
};

// What Ceres calls in place of a cost functor.
template <class Cost>
class GuardedCost {
public:
    GuardedCost(std::unique_ptr<Cost> cost, SolveGuard& guard) : cost_(std::move(cost)), guard_(guard) {}

    template <class U>
    bool operator()(U const* const* parameters, U* residuals) const {
        if (guard_.errors.failed()) return false;
        std::lock_guard<EvaluationLock> lock(guard_.mutex);
        try {
            return (*cost_)(parameters, residuals);
        } catch (...) {
            guard_.errors.capture();
            return false;
        }
    }

private:
    std::unique_ptr<Cost> cost_;
    SolveGuard& guard_;
};

// Called by Ceres on the solving thread after the starting point and after
// every iteration, once Ceres has written its current point into values.
// Ceres puts the starting point back into values when a callback aborts the
// solve: the callback keeps the point it last showed, and its cost, so that a
// stopped solve returns what the caller stopped at. After a rejected step the
// summary's cost is the rejected candidate's, while the point stays where it
// was: the cost is taken from the start and from accepted steps only.
template <class Values>
class ValidationCallback final : public ceres::IterationCallback {
public:
    ValidationCallback(std::function<bool(Values&)> callback, Values* values, SolveGuard& guard)
        : callback(std::move(callback)), values(values), guard_(guard) {}

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        if (guard_.errors.failed()) return ceres::SOLVER_ABORT;
        try {
            shown = *values;
            if (summary.iteration == 0 || summary.step_is_successful) shown_cost = summary.cost;
            if (callback(*values)) return ceres::SOLVER_CONTINUE;
            stopped = true;
            return ceres::SOLVER_ABORT;
        } catch (...) {
            guard_.errors.capture();
            return ceres::SOLVER_ABORT;
        }
    }

    // The values and cost a solve returns: the point the callback stopped at,
    // else what Ceres ended with.
    const Values& final_values() const { return stopped ? shown : *values; }
    double final_cost(double solver_final_cost) const { return stopped ? shown_cost : solver_final_cost; }

    std::function<bool(Values&)> callback;
    Values* values;

private:
    SolveGuard& guard_;
    Values shown;
    double shown_cost = 0.0;
    bool stopped = false;
};

using ScalarCallback = ValidationCallback<std::vector<double>>;
using VectorCallback = ValidationCallback<std::vector<std::vector<double>>>;

// Refuses what Ceres would stop the process on, and costs whose variables are
// not the solve's: a cost reads parameter i into its variable i.
void check_solve_inputs(const std::vector<std::shared_ptr<JetFunction>>& costs,
                        const std::vector<std::shared_ptr<JetVariable>>& variables, int n_iterations,
                        double cauchy_loss);

// The scalar solve's variables: a vector variable would become a number that
// the costs built over its vector never read.
void check_scalar_variables(const std::vector<std::shared_ptr<JetVariable>>& variables);

// The bounds of value `element` of a variable (0 for a scalar variable): a
// bound may be infinite (no bound on that side), never NaN, and the lower one
// must be below the upper one. A start outside the bounds is allowed: the
// solver's first step moves it inside.
void check_bound(const JetVariable& variable, std::size_t element, double lower, double upper);

// Value `element` of a variable starts finite: the solver refuses any other.
void check_start(const JetVariable& variable, std::size_t element, double start);

// Every cost depends on every value of the solve (n_values in all). Ceres
// indexes the derivatives of one cost, its residuals times the values it
// depends on, in int: a cost with more would write outside its Jacobian.
// std::invalid_argument naming the cost.
void check_cost_derivatives(std::size_t cost, std::size_t n_residuals, std::size_t n_values);

// The solver holds the Jacobian dense, n_residuals x n_values doubles: refused
// (ResultTooLarge) before the solve when the process cannot hold it.
void check_jacobian_size(std::size_t n_residuals, std::size_t n_values);

// Runs the solve within the bounds, the callback called after the start and
// after every iteration. With debug the solver's progress goes to standard
// output and its full report to standard error; then the exception kept from a
// cost or the callback, or the solver's failure (std::runtime_error with its
// message), is thrown. Returns the solver's final cost.
double run_solve(ceres::Problem& problem, const std::vector<BlockBounds>& bounds, int n_iterations, int n_threads,
                 bool debug, ceres::IterationCallback& callback, const SolveGuard& guard);

}  // namespace quorvane::detail
