/*
 * Holds the input checks and the solver launch shared by the scalar and the vector solve. Both
 * solves call the checks before building a problem. Each check throws std::invalid_argument with a
 * message naming the cost, the variable or the element at fault. Derivative counts are formed in
 * 64 bits and saturate on overflow, so size limits are compared without wrapping. run_solve fills
 * the solver options, runs the least-squares problem with per-block bounds and turns a solver
 * failure into std::runtime_error.
 */
#include "expression/detail/solve_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/geometry/element_count.h"
#include "expression/text.h"

namespace quorvane::detail {

namespace {

std::string quoted(const JetVariable& variable) { return "'" + variable.name + "'"; }

// n_residuals x n_values in 64 bits, the largest value when the product leaves them.
std::uint64_t derivative_count(std::size_t n_residuals, std::size_t n_values) {
    std::uint64_t count;
    // Saturating keeps an overflowed product above any limit it is compared with, so a huge size
    // is refused instead of wrapping to a small one; 2^33 by 2^33 overflows and yields 2^64-1.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(n_residuals), static_cast<std::uint64_t>(n_values),
                               &count))
        return std::numeric_limits<std::uint64_t>::max();
    return count;
}

// 'x' for a scalar variable, "element j of 'v'" for a value of a vector one.
std::string value_name(const JetVariable& variable, std::size_t element) {
    // Any code other than vector_kind, unknown ones included, is named as a whole variable with no
    // element index.
    if (variable.variable_type != vector_kind) return quoted(variable);
    return "element " + std::to_string(element) + " of " + quoted(variable);
}

}  // namespace

void check_solve_inputs(const std::vector<std::shared_ptr<JetFunction>>& costs,
                        const std::vector<std::shared_ptr<JetVariable>>& variables, int n_iterations,
                        double cauchy_loss) {
    // Emptiness is refused before the null checks, so the messages for a missing list and for a
    // missing item differ.
    if (costs.empty()) throw std::invalid_argument("costs: a solve needs at least one cost");
    if (variables.empty()) throw std::invalid_argument("variables: a solve needs at least one variable");
    // A null item in either list is caught here, before any loop below dereferences it; the
    // message gives its position.
    for (std::size_t k = 0; k < costs.size(); ++k)
        if (!costs[k]) throw std::invalid_argument("costs: item " + std::to_string(k) + " is empty");
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (!variables[i]) throw std::invalid_argument("variables: item " + std::to_string(i) + " is empty");
    // Costs read parameter i into their variable i: of two entries for one
    // variable, only the first would be fitted and the result map would take
    // the second, untouched one.
    std::unordered_map<const JetVariable*, std::size_t> first_item;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        // Identity is by pointer, so two distinct variables with the same name both pass; items 0
        // and 2 holding one variable fail, naming items 0 and 2.
        const auto [first, inserted] = first_item.emplace(variables[i].get(), i);
        if (!inserted)
            throw std::invalid_argument("variables: " + quoted(*variables[i]) + " is given twice, as items " +
                                        std::to_string(first->second) + " and " + std::to_string(i) +
                                        ": each variable may appear once");
    }
    // Zero iterations passes this check.
    if (n_iterations < 0) throw std::invalid_argument("n_iterations must not be negative");
    // A scale below 1e-10 means no Cauchy loss, so negative and tiny scales pass and only NaN and
    // infinities are refused.
    if (!std::isfinite(cauchy_loss)) throw std::invalid_argument("cauchy_loss must be a finite number");

    // Each cost's variables must be a prefix of the solve's list, compared by pointer: cost
    // variables [a, b] fit solve variables [a, b, c] but not [b, a]; a cost may use fewer
    // variables than the solve.
    for (std::size_t k = 0; k < costs.size(); ++k) {
        const auto& own = costs[k]->variables;
        for (std::size_t i = 0; i < own.size(); ++i) {
            // Tested first, so own[i] is never compared with an index past the end of variables.
            if (i >= variables.size())
                throw std::invalid_argument("variable " + quoted(*own[i]) + " of cost " + std::to_string(k) +
                                            " is not among the solve's " + std::to_string(variables.size()) +
                                            " variables: a cost's variables must be the solve's first "
                                            "variables, in the same order");
            if (own[i] != variables[i])
                throw std::invalid_argument("variable " + std::to_string(i) + " of cost " + std::to_string(k) +
                                            " is " + quoted(*own[i]) + " but variable " + std::to_string(i) +
                                            " of the solve is " + quoted(*variables[i]) +
                                            ": a cost's variables must be the solve's first variables, in the "
                                            "same order");
        }
    }
}

void check_scalar_variables(const std::vector<std::shared_ptr<JetVariable>>& variables) {
    // Any code other than scalar_kind is refused, so an unknown kind counts as a vector here.
    for (const auto& variable : variables)
        if (variable->variable_type != scalar_kind)
            throw std::invalid_argument("variable " + quoted(*variable) +
                                        " holds a vector: the scalar solve gives each variable one number, "
                                        "which costs over the vector would not read; use ceres.vec.solve");
}

void check_bound(const JetVariable& variable, std::size_t element, double lower, double upper) {
    // NaN fails every comparison, so it is named here before the ordering test, which it would
    // otherwise fail with a less precise message.
    if (std::isnan(lower) || std::isnan(upper))
        throw std::invalid_argument("boundary: a bound of " + value_name(variable, element) + " is not a number");
    // Ceres keeps a bound beyond the largest double as that double, and
    // refuses a value whose bounds leave no room between them.
    constexpr double largest = std::numeric_limits<double>::max();
    // After clamping, (-inf, +inf) passes as (-max, max), (+inf, +inf) becomes (max, max) and is
    // refused, and the negated test also refuses equal bounds such as (1, 1).
    if (!(std::max(lower, -largest) < std::min(upper, largest)))
        throw std::invalid_argument("boundary: " + value_name(variable, element) + " has the lower bound " +
                                    text(lower) + " and the upper bound " + text(upper) +
                                    ": the lower bound must be below the upper bound");
}

void check_start(const JetVariable& variable, std::size_t element, double start) {
    // Refuses both NaN and infinities; element only shapes the message.
    if (!std::isfinite(start))
        throw std::invalid_argument("variables: " + value_name(variable, element) + " starts at " +
                                    text(start) + ": a solve starts from finite values");
}

void check_cost_derivatives(std::size_t cost, std::size_t n_residuals, std::size_t n_values) {
    // The limit is the largest int; 50000 residuals over 50000 values give 2.5e9 derivatives,
    // above 2147483647, and are refused.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (derivative_count(n_residuals, n_values) > largest)
        throw std::invalid_argument("costs: cost " + std::to_string(cost) + " gives " + std::to_string(n_residuals) +
                                    " residuals over the solve's " + std::to_string(n_values) +
                                    " values, more derivatives than the solver can index (" +
                                    std::to_string(largest) + ")");
}

void check_jacobian_size(std::size_t n_residuals, std::size_t n_values) {
    // Counts one double per residual-value pair; the limit and the refusal belong to
    // check_result_size.
    check_result_size(derivative_count(n_residuals, n_values), sizeof(double),
                      "solve: the Jacobian of every residual by every value");
}

double run_solve(ceres::Problem& problem, const std::vector<BlockBounds>& bounds, int n_iterations, int n_threads,
                 bool debug, ceres::IterationCallback& callback, const SolveGuard& guard) {
    // Only the fields set here are chosen by this function; every other option keeps the defaults
    // of LeastSquaresOptions.
    LeastSquaresOptions options;
    options.n_iterations = n_iterations;
    options.n_threads = n_threads;
    options.debug = debug;
    options.report_stream = ReportStream::standard_error;
    options.report_before_errors = true;
    // The solver keeps its own logging, as its defaults say.
    options.quiet = false;
    // The callback and the guard's error store are passed by address and are used only while
    // run_least_squares runs.
    options.callback = &callback;
    options.errors = &guard.errors;
    const LeastSquaresReport report = run_least_squares(problem, bounds, options);
    // Only a termination of FAILURE becomes an exception carrying the solver's reason; every other
    // termination returns the final cost.
    if (report.termination == ceres::FAILURE) throw std::runtime_error(report.reason);
    return report.final_cost;
}

}  // namespace quorvane::detail
