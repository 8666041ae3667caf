/*
 * Runs the scalar solve. It validates every input, copies each variable's real part into one
 * shared parameter block, adds one guarded automatic-differentiation residual per cost over that
 * block, places the requested box bounds by index, and runs the shared solver launch. One
 * SolveGuard is handed to every cost wrapper, to the callback and to the run. The returned values
 * and cost are read from the callback, not from the block.
 */
#include "core/least_squares/autodiff_cost.h"
#include "expression/cost_functors.h"
#include "expression/detail/solve_support.h"
#include "expression/solve.h"

namespace quorvane {

std::tuple<std::map<std::string, double>, double> solve(
    const std::vector<std::shared_ptr<JetFunction>>& costs, const std::vector<std::shared_ptr<JetVariable>>& variables,
    const std::map<std::string, std::tuple<double, double>>& boundary, int n_iterations, double cauchy_loss,
    int n_threads, bool debug, std::function<bool(std::vector<double>&)> validation_cb) {
    using Cost = detail::GuardedCost<AbstractScalarCost<Jet>>;
    // Every check runs before the problem is built, so a refused input throws before any residual
    // or block exists.
    detail::check_solve_inputs(costs, variables, n_iterations, cauchy_loss);
    detail::check_scalar_variables(variables);
    for (const auto& variable : variables) {
        // Element 0 only shapes the message: for a scalar variable value_name prints just the
        // quoted name.
        detail::check_start(*variable, 0, variable->scalar_value->a);
        const auto bound = boundary.find(variable->name);
        if (bound != boundary.end())
            detail::check_bound(*variable, 0, std::get<0>(bound->second), std::get<1>(bound->second));
    }

    // The dense Jacobian has one row per cost and one column per variable, so 3 costs over 4
    // variables give 12 doubles; its size is checked before the solver allocates it.
    detail::check_jacobian_size(costs.size(), variables.size());

    // One parameter block holds every variable.
    std::vector<double> values;
    values.reserve(variables.size());
    // Only the real part of each Jet seeds the solver, in the variables' order, which is the order
    // the costs read parameters in.
    for (const auto& variable : variables) values.push_back(variable->scalar_value->a);

    // The guard is declared before the problem, so it is destroyed after it and after every cost
    // wrapper the problem owns.
    detail::SolveGuard guard;
    ceres::Problem problem;
    // Each cost becomes a residual block of one residual over the single block of values.size()
    // parameters, with the same loss settings for all.
    for (const auto& cost : costs)
        problem.AddResidualBlock(
            make_autodiff_cost(std::make_unique<Cost>(std::make_unique<AbstractScalarCost<Jet>>(cost), guard),
                               {static_cast<int>(values.size())}, 1),
            make_cauchy_loss(cauchy_loss), values.data());
    // All bounds go on the one block, indexed by the variable's position; a variable with no entry
    // stays unbounded.
    BlockBounds bounds{values.data(), {}};
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const auto bound = boundary.find(variables[i]->name);
        if (bound == boundary.end()) continue;
        bounds.bounds.push_back({static_cast<int>(i), std::get<0>(bound->second), std::get<1>(bound->second)});
    }

    // values is never resized after this point, so the pointer given to the callback and the
    // data() given to the problem stay valid for the whole run.
    detail::ScalarCallback callback(std::move(validation_cb), &values, guard);
    const double solver_final_cost =
        detail::run_solve(problem, {std::move(bounds)}, n_iterations, n_threads, debug, callback, guard);

    // The callback's values are used because a stop by validation_cb must return the values it was
    // shown last, not whatever the solver left in the block.
    const std::vector<double>& final_values = callback.final_values();
    std::map<std::string, double> result;
    for (std::size_t i = 0; i < variables.size(); ++i) result[variables[i]->name] = final_values[i];
    return {result, callback.final_cost(solver_final_cost)};
}

}  // namespace quorvane
