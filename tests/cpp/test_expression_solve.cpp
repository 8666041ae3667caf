/*
 * Checks quorvane::solve, which fits Jet variables so that the half-squared sum of the cost
 * residuals is smallest, under optional bounds, a per-iteration callback and a thread count. Each
 * test builds variables, wraps residual expressions into costs over a leading run of the solve's
 * variables, and compares the returned name-to-value map and final cost with values worked out by
 * hand. ScalarSolve and VectorSolve fix most of solve's arguments and are each instantiated at 1
 * and 4 threads, so every expectation must hold at both counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "expression/solve.h"
#include "error_text.h"

namespace {

using quorvane::Jet;
using quorvane::JetFunction;
using quorvane::JetVariable;
using Tree = quorvane::Ast<Jet>;
using List = quorvane::JetList<Jet>;
using Variables = std::vector<std::shared_ptr<JetVariable>>;
using Costs = std::vector<std::shared_ptr<JetFunction>>;
using ScalarBounds = std::map<std::string, std::tuple<double, double>>;
using VectorBounds = std::map<std::string, std::tuple<std::vector<double>, std::vector<double>>>;

// The name is the key under which solve reports the variable's result.
std::shared_ptr<JetVariable> variable(const char* name, double x) { return std::make_shared<JetVariable>(name, Jet(x)); }
// One Jet per element; an empty list gives a variable with no elements, which VectorSolve expects
// solve to refuse.
std::shared_ptr<JetVariable> vector_variable(const char* name, std::vector<double> values) {
    List l;
    for (double x : values) l.push_back(Jet(x));
    return std::make_shared<JetVariable>(name, l);
}
// The variables given here must be the solve's first variables in the same order;
// CostVariablesMustBeTheSolvesInOrder pins that rule.
std::shared_ptr<JetFunction> cost(Variables variables, Tree::ExpressionPtr body) {
    return std::make_shared<JetFunction>(std::move(variables), std::move(body));
}

// Callbacks that never stop the solver; solve hands them the current values, one double per scalar
// variable or one list per variable.
bool accept_all(std::vector<double>&) { return true; }
bool accept_all_lists(std::vector<std::vector<double>>&) { return true; }

using quorvane::testing::error_of;

// Every solve runs at one thread and at several: the costs share their
// variables, and results must not depend on the thread count.
class ScalarSolve : public ::testing::TestWithParam<int> {
protected:
    // The fifth argument to solve is 0.0 here, while CauchyLossDownweightsAnOutlier passes 1.0 in
    // that place to get a robust loss; the thread count comes from the test parameter.
    std::tuple<std::map<std::string, double>, double> run(const Costs& costs, const Variables& variables,
                                                          const ScalarBounds& bounds = {},
                                                          std::function<bool(std::vector<double>&)> cb = accept_all,
                                                          int n_iterations = 1000) {
        return quorvane::solve(costs, variables, bounds, n_iterations, 0.0, GetParam(), false, std::move(cb));
    }
};

TEST_P(ScalarSolve, LinearResidual) {
    auto x = variable("x", 0.0);
    // The reported cost is half the squared residual, so at x = 3 both the residual and the cost
    // are zero.
    const auto [values, final_cost] = run({cost({x}, x - Jet(3.0))}, {x});
    EXPECT_NEAR(values.at("x"), 3.0, 1e-8);
    EXPECT_NEAR(final_cost, 0.0, 1e-12);
    EXPECT_EQ(x->variable_type, quorvane::scalar_kind);
}

TEST_P(ScalarSolve, BoundedSolutionLiesOnItsBound) {
    auto x = variable("x", 0.0);
    // The bound holds x at 1, which leaves a residual of -2 and a cost of 0.5 * 2^2 = 2; a bound
    // for a name that no variable has ('nobody') is accepted.
    const auto [values, final_cost] = run({cost({x}, x - Jet(3.0))}, {x}, {{"x", {-1.0, 1.0}}, {"nobody", {5, 6}}});
    EXPECT_NEAR(values.at("x"), 1.0, 1e-8);
    EXPECT_NEAR(final_cost, 2.0, 1e-8);
}

TEST_P(ScalarSolve, RosenbrockFromTheClassicStart) {
    auto x = variable("x", -1.2), y = variable("y", 1.0);
    auto one = std::make_shared<Tree::Value>(Jet(1.0));
    // Rosenbrock as two residuals, 10 (y - x^2) and 1 - x, whose half-squared sum is zero only at
    // (1, 1); the constant 1 is a Tree::Value node so that it can stand on the left of the
    // subtraction.
    const Costs costs{cost({x, y}, (y - x * x) * Jet(10.0)), cost({x}, one - x)};
    const auto [values, final_cost] = run(costs, {x, y});
    EXPECT_NEAR(values.at("x"), 1.0, 1e-6);
    EXPECT_NEAR(values.at("y"), 1.0, 1e-6);
    EXPECT_LT(final_cost, 1e-12);
}

TEST_P(ScalarSolve, ManyCostsSharingVariablesGiveTheLeastSquaresLine) {
    // r_i = a t_i + b - y_i with y_i = 2 t_i - 1 + noise: the normal equations
    // give the answer; unguarded concurrent evaluations would corrupt it.
    auto a = variable("a", 0.0), b = variable("b", 0.0);
    Costs costs;
    double st = 0, sy = 0, stt = 0, sty = 0;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        // t runs from 0 to 9.975 in steps of 0.025, and the sine term is fixed noise of size 0.1,
        // so the fit lies near slope 2 and intercept -1 but not on it.
        const double t = i / 40.0, yi = 2 * t - 1 + 0.1 * std::sin(7.0 * i);
        costs.push_back(cost({a, b}, (a * Jet(t) + b) - Jet(yi)));
        st += t, sy += yi, stt += t * t, sty += t * yi;
    }
    const double slope = (n * sty - st * sy) / (n * stt - st * st), intercept = (sy - slope * st) / n;
    const auto [values, final_cost] = run(costs, {a, b});
    // Within the solver's default function tolerance (1e-6 relative change).
    EXPECT_NEAR(values.at("a"), slope, 1e-5);
    EXPECT_NEAR(values.at("b"), intercept, 1e-5);
}

TEST_P(ScalarSolve, CauchyLossDownweightsAnOutlier) {
    auto x = variable("x", 0.0);
    Costs costs;
    for (double d : {1.0, 1.1, 0.9, 1.05, 50.0}) costs.push_back(cost({x}, x - Jet(d)));
    // Plain least squares gives the mean of the data: (1 + 1.1 + 0.9 + 1.05 + 50) / 5 = 54.05 / 5
    // = 10.81; with the loss set to 1.0 the outlier 50 hardly counts.
    const auto plain = std::get<0>(run(costs, {x})).at("x");
    const auto robust = std::get<0>(quorvane::solve(costs, {x}, {}, 1000, 1.0, GetParam(), false, accept_all)).at("x");
    EXPECT_NEAR(plain, 10.81, 1e-2);
    EXPECT_LT(std::abs(robust - 1.0), 0.1);
}

TEST_P(ScalarSolve, CallbackSeesEveryIterationAndCanStop) {
    auto x = variable("x", 0.0);
    std::vector<std::vector<double>> seen;
    // Returning false stops the solve after its first call, which sees the start value 0, so the
    // cost stays at 0.5 * 3^2 = 4.5.
    const auto [values, final_cost] = run({cost({x}, x - Jet(3.0))}, {x}, {}, [&](std::vector<double>& v) {
        seen.push_back(v);
        return false;
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::vector<double>{0.0});
    EXPECT_EQ(values.at("x"), 0.0);
    EXPECT_NEAR(final_cost, 4.5, 1e-12);

    int calls = 0;
    // Returning true lets the solver go on, so the callback is called more than once.
    run({cost({x}, x - Jet(3.0))}, {x}, {}, [&](std::vector<double>& v) { return ++calls < 1000; });
    EXPECT_GT(calls, 1);
}

TEST_P(ScalarSolve, ErrorsOfCostsAndCallbacksReachTheCaller) {
    auto x = variable("x", 0.0), v = vector_variable("v", {1, 2});
    // The cost fails on whatever solver thread evaluates it.
    auto failing = cost({x}, x * ((v - Jet(1.0)) * v));
    Costs costs{cost({x}, x - Jet(1.0))};
    // Twenty-one working costs come before the failing one, so at 4 threads the failure can arise
    // away from the calling thread and must still be rethrown to the caller.
    for (int i = 0; i < 20; ++i) costs.push_back(cost({x}, x - Jet(1.0 * i)));
    costs.push_back(failing);
    EXPECT_EQ(error_of([&] { run(costs, {x}); }), "Invalid rhs!!!");

    auto fine = cost({x}, x - Jet(3.0));
    EXPECT_THROW(run({fine}, {x}, {}, [](std::vector<double>&) -> bool { throw std::out_of_range("from the callback"); }),
                 std::out_of_range);
    // An empty callback, too, ends in an exception rather than a crash.
    EXPECT_THROW(run({fine}, {x}, {}, nullptr), std::bad_function_call);
}

TEST_P(ScalarSolve, CostVariablesMustBeTheSolvesInOrder) {
    auto x = variable("x", 0.0), y = variable("y", 0.0), z = variable("z", 0.0);
    // The two variables are given in swapped order; the message names both variables and their
    // positions.
    auto f = cost({y, x}, x - y);
    EXPECT_EQ(error_of([&] { run({f}, {x, y}); }),
              "variable 0 of cost 0 is 'y' but variable 0 of the solve is 'x': a cost's variables must be the "
              "solve's first variables, in the same order");
    // z is not a variable of the solve, so this cost is refused; the check after it shows x still
    // at its start value.
    EXPECT_THROW(run({cost({x, z}, x - z)}, {x}), std::invalid_argument);
    EXPECT_EQ(x->eval().a, 0.0);
    // A shorter list is fine: the cost reads the first variables.
    const auto [values, final_cost] = run({cost({x}, x - Jet(1.0)), cost({x, y}, y - x)}, {x, y});
    EXPECT_NEAR(values.at("y"), 1.0, 1e-8);
}

TEST_P(ScalarSolve, InvalidInputIsRefusedBeforeSolving) {
    auto x = variable("x", 0.0);
    auto f = cost({x}, x - Jet(3.0));
    // Each of these is refused before any iteration: no costs, no variables, a null cost, a
    // negative iteration count, a NaN bound, and a NaN in the fifth argument.
    EXPECT_THROW(run({}, {x}), std::invalid_argument);
    EXPECT_THROW(run({f}, {}), std::invalid_argument);
    EXPECT_THROW(run({nullptr}, {x}), std::invalid_argument);
    EXPECT_THROW(run({f}, {x}, {}, accept_all, -1), std::invalid_argument);
    EXPECT_THROW(run({f}, {x}, {{"x", {NAN, 1.0}}}), std::invalid_argument);
    EXPECT_THROW(quorvane::solve(Costs{f}, {x}, {}, 10, NAN, 1, false, accept_all), std::invalid_argument);
    // What the solver would refuse, named before it runs.
    EXPECT_EQ(error_of([&] { run({f}, {x}, {{"x", {2.0, 1.0}}}); }),
              "boundary: 'x' has the lower bound 2 and the upper bound 1: the lower bound must be below the upper "
              "bound");
    EXPECT_EQ(error_of([&] { run({f}, {x, x}); }),
              "variables: 'x' is given twice, as items 0 and 1: each variable may appear once");
    // eval with an argument sets the variable's value, which gives the solve a non-finite start.
    x->eval(Jet(NAN));
    EXPECT_EQ(error_of([&] { run({f}, {x}); }), "variables: 'x' starts at nan: a solve starts from finite values");
}

TEST_P(ScalarSolve, NoIterationsReturnsTheStart) {
    auto x = variable("x", 0.5);
    // With zero iterations x stays at 0.5 and the cost is 0.5 * (0.5 - 3)^2 = 0.5 * 6.25 = 3.125.
    const auto [values, final_cost] = run({cost({x}, x - Jet(3.0))}, {x}, {}, accept_all, 0);
    EXPECT_EQ(values.at("x"), 0.5);
    EXPECT_NEAR(final_cost, 3.125, 1e-12);
}

TEST_P(ScalarSolve, RepeatedNamesKeepTheLaterVariable) {
    auto first = variable("x", 0.0), second = variable("x", 0.0);
    // Two distinct variables share the name x; the result map holds one entry, and it has the
    // later variable's value 2.
    const auto [values, final_cost] = run({cost({first, second}, first - Jet(1.0)), cost({first, second}, second - Jet(2.0))},
                                          {first, second});
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values.at("x"), 2.0, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, ScalarSolve, ::testing::Values(1, 4));

// Bounds here are per-element lower and upper lists, and the callback sees one list per variable;
// the iteration count is fixed at 1000.
class VectorSolve : public ::testing::TestWithParam<int> {
protected:
    std::tuple<std::map<std::string, std::vector<double>>, double> run(
        const Costs& costs, const Variables& variables, const VectorBounds& bounds = {},
        std::function<bool(std::vector<std::vector<double>>&)> cb = accept_all_lists) {
        return quorvane::solve(costs, variables, bounds, 1000, 0.0, GetParam(), false, std::move(cb));
    }
};

TEST_P(VectorSolve, ElementsOfAVectorVariableHaveTheirOwnBounds) {
    auto v = vector_variable("v", {0.5, 0.5, 0.5});
    const List target{Jet(2.0), Jet(-1.0), Jet(0.25)};
    auto f = cost({v}, v - target);
    // The targets 2 and -1 lie outside [0, 1], so those elements stop at 1 and 0 with residuals of
    // -1 and 1, while 0.25 is reachable; the cost is therefore 0.5 * (1 + 1) = 1.
    const auto [values, final_cost] = run({f}, {v}, {{"v", {{0, 0, 0}, {1, 1, 1}}}});
    const std::vector<double> expected{1.0, 0.0, 0.25};
    ASSERT_EQ(values.at("v").size(), 3u);
    // The bounded elements dominate the cost: the free one stops at the
    // solver's default function tolerance.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(values.at("v")[j], expected[j], 1e-3);
    EXPECT_NEAR(final_cost, 0.5 * (1.0 + 1.0), 1e-6);
    EXPECT_EQ(f->variable_type, quorvane::vector_kind);
}

TEST_P(VectorSolve, ScalarVariablesAndScalarCosts) {
    auto s = variable("s", 0.0), v = vector_variable("v", {0, 0});
    std::vector<std::vector<double>> seen;
    const Costs costs{cost({s}, s - Jet(4.0)), cost({s, v}, v - List{Jet(1.0), Jet(2.0)})};
    // s has one value, so only the first bound elements apply to it: s is held within [-10, 3] and
    // stops at 3, although its cost pulls it to 4.
    const auto [values, final_cost] = run(costs, {s, v}, {{"s", {{-10, 99}, {3, 99}}}}, [&](auto& current) {
        seen = current;
        return true;
    });
    ASSERT_EQ(values.at("s").size(), 1u);
    EXPECT_NEAR(values.at("s")[0], 3.0, 1e-8);
    EXPECT_NEAR(values.at("v")[1], 2.0, 1e-3);
    // The callback gets one list per variable, of size 1 for s and of size 2 for v.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[1].size(), 2u);
}

TEST_P(VectorSolve, WhatCeresCannotTakeIsRefused) {
    auto v = vector_variable("v", {1, 2}), empty = vector_variable("e", {});
    auto f = cost({v}, v - List{Jet(0.0), Jet(0.0)});
    EXPECT_THROW(run({f}, {v}, {{"v", {{0}, {1}}}}), std::invalid_argument);  // bounds too short
    // A variable with no elements is refused, even with a cost that reads it.
    EXPECT_THROW(run({cost({empty}, empty * Jet(2.0))}, {empty}), std::invalid_argument);
    auto w = vector_variable("w", {1, 2});
    EXPECT_THROW(run({cost({w}, w - List{})}, {w}), std::invalid_argument);  // evaluation fails: list too short
    auto u = vector_variable("u", {});
    EXPECT_THROW(run({cost({w}, u * Jet(1.0))}, {w}), std::invalid_argument);  // no residual
    EXPECT_THROW(run({}, {v}), std::invalid_argument);
    // Evaluating this cost binds a list of three to the scalar s, whose block holds one value.
    auto s = variable("s", 0.0), three = vector_variable("three", {1, 2, 3});
    auto h = cost({s}, three);
    // Applying h to the list three binds three values to h's scalar s, and the error names that
    // count.
    EXPECT_NE(error_of([&] { run({cost({s}, (*h)({three}))}, {s}); }).find("takes 3 values for 's'"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, VectorSolve, ::testing::Values(1, 4));

}  // namespace
