/*
 * Runs the vector solve, in which each variable is its own parameter block: a vector variable's
 * block has its list's length, any other variable's block has one entry. It checks the inputs and
 * copies the real parts of the Jets into per-variable blocks. It then evaluates each vector cost
 * once to learn its residual count and registers a guarded residual block per cost over all the
 * blocks. Per-element bounds are attached and the shared solver launch runs. As in the scalar
 * solve, the returned values and cost come from the callback.
 */
#include <stdexcept>
#include <string>

#include "core/least_squares/autodiff_cost.h"
#include "expression/cost_functors.h"
#include "expression/detail/solve_support.h"
#include "expression/solve.h"

namespace quorvane {

namespace {

// The length of a variable's block: its list's for a vector variable, else 1.
std::size_t block_size(const JetVariable& variable) {
    // An empty vector variable gives 0, which the solve refuses before building any block.
    return variable.variable_type == vector_kind ? variable.vector_value->size() : 1;
}

void check_vector_bounds(const JetVariable& variable, const std::vector<double>& lower,
                         const std::vector<double>& upper) {
    const std::size_t n = block_size(variable);
    // Bounds beyond the block's length are allowed and never read; too few are refused, as for a
    // list of 3 with 2 lower bounds.
    if (lower.size() < n || upper.size() < n)
        throw std::invalid_argument("boundary: '" + variable.name + "' holds " + std::to_string(n) +
                                    " values but has " + std::to_string(lower.size()) + " lower and " +
                                    std::to_string(upper.size()) + " upper bounds");
    for (std::size_t j = 0; j < n; ++j) detail::check_bound(variable, j, lower[j], upper[j]);
}

void check_vector_start(const JetVariable& variable) {
    // A non-vector variable checks only its scalar cache; a vector variable checks each element,
    // so the message can name the element.
    if (variable.variable_type != vector_kind) return detail::check_start(variable, 0, variable.scalar_value->a);
    for (std::size_t j = 0; j < variable.vector_value->size(); ++j)
        detail::check_start(variable, j, (*variable.vector_value)[j].a);
}

}  // namespace

std::tuple<std::map<std::string, std::vector<double>>, double> solve(
    const std::vector<std::shared_ptr<JetFunction>>& costs, const std::vector<std::shared_ptr<JetVariable>>& variables,
    const std::map<std::string, std::tuple<std::vector<double>, std::vector<double>>>& boundary, int n_iterations,
    double cauchy_loss, int n_threads, bool debug,
    std::function<bool(std::vector<std::vector<double>>&)> validation_cb) {
    using Cost = detail::GuardedCost<AbstractVectorCost<Jet>>;
    detail::check_solve_inputs(costs, variables, n_iterations, cauchy_loss);
    for (const auto& variable : variables) {
        // Refused first, so an empty list is reported as such instead of passing the per-element
        // start and bound loops with nothing to check.
        if (block_size(*variable) == 0)
            throw std::invalid_argument("variables: '" + variable->name + "' holds an empty list");
        check_vector_start(*variable);
        const auto bound = boundary.find(variable->name);
        if (bound != boundary.end())
            check_vector_bounds(*variable, std::get<0>(bound->second), std::get<1>(bound->second));
    }

    // One block per variable; the outer list never grows, so the blocks stay put.
    std::vector<std::vector<double>> values(variables.size());
    std::vector<double*> blocks;
    for (std::size_t k = 0; k < variables.size(); ++k) {
        auto& variable = *variables[k];
        // Any kind other than vector_kind, unknown codes included, is rewritten to scalar_kind
        // here, so the variable is handled as one number from now on.
        if (variable.variable_type != vector_kind) {
            variable.variable_type = scalar_kind;
            values[k] = {variable.scalar_value->a};
        } else {
            // Only real parts are copied; the blocks are the solver's own arrays, and this loop
            // does not write the variables' caches.
            for (const Jet& x : *variable.vector_value) values[k].push_back(x.a);
        }
        // data() is taken only after the block is filled, since push_back may move the storage; no
        // block changes size afterwards.
        blocks.push_back(values[k].data());
    }

    // n_values counts every number across the blocks: blocks of sizes 3, 1 and 2 give 6 columns,
    // the width each cost's derivative count is checked against.
    std::size_t n_values = 0;
    std::vector<int> block_sizes;
    for (const auto& block : values) {
        n_values += block.size();
        block_sizes.push_back(static_cast<int>(block.size()));
    }
    std::size_t all_residuals = 0;

    detail::SolveGuard guard;
    ceres::Problem problem;
    for (std::size_t c = 0; c < costs.size(); ++c) {
        const auto& cost = costs[c];
        // A cost of any kind other than vector_kind gives one residual.
        std::size_t n_residuals = 1;
        if (cost->variable_type == vector_kind) {
            *cost->vector_value = cost->body->eval_vector();
            n_residuals = cost->vector_value->size();
            if (n_residuals == 0)
                throw std::invalid_argument("costs: cost " + std::to_string(c) + " gives an empty list: no residual");
        }
        // Each cost's count must fit in an int by itself; the total over all costs is checked
        // after the loop.
        detail::check_cost_derivatives(c, n_residuals, n_values);
        all_residuals += n_residuals;
        // The residual count found above is fixed into both the functor and its residual block.
        auto functor = std::make_unique<AbstractVectorCost<Jet>>(cost, static_cast<std::int32_t>(n_residuals));
        // Evaluating the body may have bound other values to the variables:
        // a functor must never read more of a block than the block holds.
        for (std::size_t k = 0; k < functor->variable_sizes.size(); ++k)
            if (static_cast<std::size_t>(functor->variable_sizes[k]) > values[k].size())
                throw std::invalid_argument("costs: cost " + std::to_string(c) + " takes " +
                                            std::to_string(functor->variable_sizes[k]) + " values for '" +
                                            variables[k]->name + "', which holds " +
                                            std::to_string(values[k].size()));
        // Every cost is registered over all the blocks in variable order, with the same block
        // sizes, even blocks its Function does not name.
        problem.AddResidualBlock(make_autodiff_cost(std::make_unique<Cost>(std::move(functor), guard), block_sizes,
                                                    static_cast<int>(n_residuals)),
                                 make_cauchy_loss(cauchy_loss), blocks);
    }
    // The whole Jacobian is all residuals by all values: costs of 3 and 1 residuals over 6 values
    // give 24 entries.
    detail::check_jacobian_size(all_residuals, n_values);
    std::vector<BlockBounds> bounds;
    for (std::size_t k = 0; k < variables.size(); ++k) {
        const auto bound = boundary.find(variables[k]->name);
        if (bound == boundary.end()) continue;
        bounds.push_back({blocks[k], {}});
        // Only elements up to the block's length are read, which check_vector_bounds has
        // guaranteed exist.
        for (std::size_t j = 0; j < values[k].size(); ++j)
            bounds.back().bounds.push_back(
                {static_cast<int>(j), std::get<0>(bound->second)[j], std::get<1>(bound->second)[j]});
    }

    // values is not resized from here on, so the callback's pointer and every block pointer stay
    // valid through the run.
    detail::VectorCallback callback(std::move(validation_cb), &values, guard);
    const double solver_final_cost =
        detail::run_solve(problem, bounds, n_iterations, n_threads, debug, callback, guard);

    // Read from the callback because a stop by validation_cb must return the values it was shown
    // last.
    const std::vector<std::vector<double>>& final_values = callback.final_values();
    std::map<std::string, std::vector<double>> result;
    for (std::size_t k = 0; k < variables.size(); ++k) result[variables[k]->name] = final_values[k];
    return {result, callback.final_cost(solver_final_cost)};
}

}  // namespace quorvane
