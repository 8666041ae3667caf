#pragma once

// Expression Functions as costs that Ceres' automatic differentiation
// (DynamicAutoDiffCostFunction, stride 7) can evaluate. Parameter i (or block
// i) goes to variable i of the Function, by position. Each functor holds a
// mutex around its evaluation, which writes the Function's variables and the
// caches of its tree; the solve adds one lock over all its costs, since they
// share their variables.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "expression/nodes.h"

namespace quorvane {

namespace detail {

template <class U, class T>
U residual_part(const T& r) {
    if constexpr (std::is_same_v<U, T>)
        return r;
    else
        return r.a;
}

}  // namespace detail

// One residual: the Function's value at the parameters (the norm of its list
// when the body is vector-valued), through its scalar_function().
template <class T>
class AbstractScalarCost {
public:
    using Function = typename Ast<T>::Function;

    explicit AbstractScalarCost(std::shared_ptr<Function> cost)
        : function(cost->scalar_function()),
          cost(std::move(cost)),
          n_variables(static_cast<std::int32_t>(this->cost->variables.size())) {}
    AbstractScalarCost(const AbstractScalarCost&) = delete;
    AbstractScalarCost& operator=(const AbstractScalarCost&) = delete;

    // Reads the first n_variables entries of parameter block 0. U is double
    // (residuals only: Jets with zero derivatives) or T itself.
    template <class U>
    bool operator()(U const* const* parameters, U* residuals) const {
        std::lock_guard<std::mutex> lock(mutex);
        JetList<T> x;
        x.reserve(static_cast<std::size_t>(n_variables));
        for (std::int32_t i = 0; i < n_variables; ++i) x.push_back(T(parameters[0][i]));
        const T r = function(x);
        residuals[0] = detail::residual_part<U>(r);
        return true;
    }

    typename Ast<T>::ScalarFunction function;
    std::shared_ptr<Function> cost;
    std::int32_t n_variables;
    mutable std::mutex mutex;
};

// One residual per element of the Function's list (one for a scalar
// Function), through its transformation_function(). Block i holds variable i:
// one value for a scalar variable, its whole list for a vector variable.
template <class T>
class AbstractVectorCost {
public:
    using Function = typename Ast<T>::Function;

    // n_residuals is the count declared to Ceres: an evaluation that gives
    // another count throws rather than write past Ceres' residual array.
    AbstractVectorCost(const std::shared_ptr<Function>& cost, std::int32_t n_residuals)
        : function(cost->transformation_function()), cost(cost), n_residuals(n_residuals) {
        for (const auto& variable : cost->variables)
            variable_sizes.push_back(variable->variable_type == scalar_kind
                                         ? 1
                                         : static_cast<std::int32_t>(variable->vector_value->size()));
    }
    AbstractVectorCost(const AbstractVectorCost&) = delete;
    AbstractVectorCost& operator=(const AbstractVectorCost&) = delete;

    template <class U>
    bool operator()(U const* const* parameters, U* residuals) const {
        std::lock_guard<std::mutex> lock(mutex);
        JetMatrix<T> rows(variable_sizes.size());
        for (std::size_t i = 0; i < variable_sizes.size(); ++i)
            for (std::int32_t j = 0; j < variable_sizes[i]; ++j) rows[i].push_back(T(parameters[i][j]));
        const JetList<T> r = function(rows);
        if (static_cast<std::int32_t>(r.size()) != n_residuals)
            throw std::runtime_error("a vector cost gave " + std::to_string(r.size()) +
                                     " residuals after declaring " + std::to_string(n_residuals));
        for (std::size_t k = 0; k < r.size(); ++k) residuals[k] = detail::residual_part<U>(r[k]);
        return true;
    }

    typename Ast<T>::TransFunction function;
    std::shared_ptr<Function> cost;
    std::vector<std::int32_t> variable_sizes;
    std::int32_t n_residuals;
    mutable std::mutex mutex;
};

}  // namespace quorvane
