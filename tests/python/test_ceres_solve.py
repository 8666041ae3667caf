import math
import sys

import numpy as np
import pytest
from scipy.optimize import least_squares

import quorvane
from quorvane import ceres
from isolated import outcomes

jet_ast = quorvane.jet.ast


def test_empty_cost_and_variable_lists_are_refused():
    with pytest.raises(ValueError, match="costs"):
        ceres.solve([], [])
    with pytest.raises(ValueError, match="costs"):
        ceres.vec.solve([], [])


@pytest.mark.parametrize(
    "call",
    [
        lambda: ceres.solve([], [], boundary={"x": (1.0, 2.0, 3.0)}),
        lambda: ceres.solve([], [], boundary={"x": 1.0}),
        lambda: ceres.solve([], [], boundary=[("x", (1.0, 2.0))]),
        lambda: ceres.vec.solve([], [], boundary={"x": (1.0, 2.0)}),
        lambda: ceres.solve([], [], n_iterations=1.5),
        lambda: ceres.solve("ab", []),
        lambda: ceres.solve([None], []),
    ],
)
def test_arguments_that_do_not_convert(call):
    with pytest.raises(TypeError):
        call()


def line_fit():
    x = jet_ast.Variable("x", 0.0)
    return x, jet_ast.Function.Scalar([x], x - 3.0)


@pytest.mark.fit
def test_linear_residual_with_defaults_and_bounds():
    x, f = line_fit()
    values, cost = ceres.solve([f], [x])
    assert list(values) == ["x"]
    assert values["x"] == pytest.approx(3.0, abs=1e-8) and cost == pytest.approx(0.0, abs=1e-12)
    for bounds in ({"x": (-1, 1)}, {"x": [-1.0, 1.0], "elsewhere": (5.0, 6.0)}):
        x, f = line_fit()
        values, cost = ceres.solve([f], [x], boundary=bounds, n_threads=2)
        assert values["x"] == pytest.approx(1.0, abs=1e-8) and cost == pytest.approx(2.0, abs=1e-8)


@pytest.mark.fit
def test_rosenbrock_from_the_classic_start():
    x, y = jet_ast.Variable("x", -1.2), jet_ast.Variable("y", 1.0)
    costs = [jet_ast.Function.Scalar([x, y], (y - x * x) * 10.0), jet_ast.Function.Scalar([x], x * -1.0 + 1.0)]
    values, cost = ceres.solve(costs, [x, y], n_threads=1)
    assert values == pytest.approx({"x": 1.0, "y": 1.0}, abs=1e-6)
    assert cost < 1e-12


@pytest.mark.fit
def test_results_come_by_name_in_name_order():
    b, a = jet_ast.Variable("b", 0.0), jet_ast.Variable("a", 0.0)
    costs = [jet_ast.Function.Scalar([b], b - 2.0), jet_ast.Function.Scalar([b, a], a - 1.0)]
    values, _ = ceres.solve(costs, [b, a])
    assert list(values) == ["a", "b"]
    assert values == pytest.approx({"a": 1.0, "b": 2.0}, abs=1e-6)


@pytest.mark.fit
@pytest.mark.parametrize(
    "result, continues",
    [(True, True), (1, True), (2.5, True), (np.True_, True), (False, False), (None, False), (0, False),
     (np.False_, False)],
)
def test_callback_truth_values(result, continues):
    x, f = line_fit()
    seen = []

    def callback(values):
        seen.append(values)
        return result

    values, _ = ceres.solve([f], [x], validation_cb=callback)
    assert seen[0] == [0.0]
    if continues:
        assert values["x"] == pytest.approx(3.0, abs=1e-8) and len(seen) > 1
    else:
        assert values["x"] == 0.0 and len(seen) == 1


def rosenbrock_costs(x, y):
    return [jet_ast.Function.Scalar([x, y], (y - x * x) * 10.0), jet_ast.Function.Scalar([x], x * -1.0 + 1.0)]


def rosenbrock_cost(x, y, cauchy_loss):
    squares = np.array([(10.0 * (y - x * x)) ** 2, (1.0 - x) ** 2])
    if cauchy_loss:
        squares = cauchy_loss**2 * np.log1p(squares / cauchy_loss**2)
    return 0.5 * squares.sum()


def first_move(shown):
    return shown[-1] != shown[0]


def second_call(shown):
    return len(shown) == 2


def sixth_call(shown):
    return len(shown) == 6


# The second call follows a rejected step: the values are still the start.
@pytest.mark.fit
@pytest.mark.parametrize("stop_at", [first_move, second_call, sixth_call])
@pytest.mark.parametrize("cauchy_loss", [0.0, 0.5])
@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_a_stopped_solve_returns_the_values_the_callback_stopped_at(solve, cauchy_loss, stop_at):
    # The solver itself puts the start back when a callback stops it.
    x, y = jet_ast.Variable("x", -1.2), jet_ast.Variable("y", 1.0)
    shown = []

    def callback(values):
        shown.append(list(np.ravel(values)))
        return not stop_at(shown)

    values, cost = solve(rosenbrock_costs(x, y), [x, y], cauchy_loss=cauchy_loss, n_threads=1, validation_cb=callback)
    stopped_at = shown[-1]
    assert stop_at(shown) and len(shown) > 1
    assert list(np.ravel([values["x"], values["y"]])) == stopped_at
    assert cost == pytest.approx(rosenbrock_cost(*stopped_at, cauchy_loss), rel=1e-12)
    assert (stopped_at == [-1.2, 1.0]) == (stop_at is second_call)


@pytest.mark.parametrize(
    "callback, error",
    [(lambda values: [1], RuntimeError), (lambda values: "yes", RuntimeError), (lambda values: 1 / 0, ZeroDivisionError),
     (5, TypeError)],
)
@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_callback_errors_reach_the_caller(callback, error, solve):
    x, f = line_fit()
    with pytest.raises(error):
        solve([f], [x], validation_cb=callback, n_threads=2)


@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_cost_errors_on_solver_threads_reach_the_caller(solve):
    x, v = jet_ast.Variable("x", 0.0), jet_ast.Variable("v", [1.0, 2.0])
    costs = [jet_ast.Function.Scalar([x], x - float(i)) for i in range(20)]
    costs.append(jet_ast.Function.Scalar([x], x * ((v - 1.0) * v)))
    with pytest.raises(RuntimeError, match="Invalid rhs!!!"):
        solve(costs, [x], n_threads=4)


def rational_fit_data():
    rng = np.random.default_rng(5)
    t = np.linspace(0.0, 3.0, 25)
    y = 2.0 / (1.6 * t + 1.0) + 0.02 * rng.standard_normal(t.size)
    y[[4, 17]] += [1.5, -2.0]  # two outliers
    return t, y


@pytest.mark.fit
@pytest.mark.parametrize("scale", [0.0, 0.1])
def test_plain_and_cauchy_fits_agree_with_scipy(scale):
    t, y = rational_fit_data()
    a, k = jet_ast.Variable("a", 1.0), jet_ast.Variable("k", 0.1)
    costs = [jet_ast.Function.Scalar([a, k], a / (k * ti + 1.0) - yi) for ti, yi in zip(t.tolist(), y.tolist())]
    values, cost = ceres.solve(costs, [a, k], cauchy_loss=scale, n_threads=1)
    reference = least_squares(lambda p: p[0] / (p[1] * t + 1.0) - y, [1.0, 0.1],
                              loss="cauchy" if scale else "linear", f_scale=scale or 1.0,
                              xtol=1e-15, ftol=1e-15, gtol=1e-15)
    # The solver stops once the cost changes by less than 1e-6 of itself.
    assert [values["a"], values["k"]] == pytest.approx(reference.x, rel=1e-2)
    assert cost == pytest.approx(reference.cost, rel=1e-5)


@pytest.mark.fit
def test_vector_solve_agrees_with_numpy_least_squares():
    a = np.array([[3.0, 1.0], [1.0, 2.0], [0.5, -1.0]])
    b = np.array([1.0, 2.0, 0.5])
    v = jet_ast.Variable("v", [0.0, 0.0])
    rows = [jet_ast.Function.Scalar([v], v * row.tolist() - bi) for row, bi in zip(a, b.tolist())]
    values, cost = ceres.vec.solve(rows, [v], n_threads=1)
    x, residual, *_ = np.linalg.lstsq(a, b, rcond=None)
    assert values["v"] == pytest.approx(x, abs=1e-4)  # within the solver's tolerances
    assert cost == pytest.approx(0.5 * residual[0], rel=1e-6)

def test_bad_inputs_are_refused():
    x, f = line_fit()
    y = jet_ast.Variable("y", 0.0)
    with pytest.raises(TypeError):
        ceres.solve([f, None], [x])
    with pytest.raises(TypeError):
        ceres.solve([f], [x, None])
    with pytest.raises(ValueError, match="'y'"):
        ceres.solve([jet_ast.Function.Scalar([y, x], x - y)], [x, y])
    with pytest.raises(ValueError, match="'y'"):
        ceres.solve([jet_ast.Function.Scalar([x, y], x - y)], [x])
    with pytest.raises(ValueError):
        ceres.solve([f], [x], boundary={"x": (math.nan, 1.0)})
    with pytest.raises(ValueError):
        ceres.solve([f], [x], cauchy_loss=math.inf)
    with pytest.raises(ValueError, match="'x'"):
        ceres.solve([f], [x], boundary={"x": (2.0, 1.0)})


def scalar_and_vector_solve(solve, costs, variables, bounds):
    if solve is ceres.vec.solve:
        bounds = {name: ([lower], [upper]) for name, (lower, upper) in bounds.items()}
    return solve(costs, variables, boundary=bounds, n_threads=1)


@pytest.mark.parametrize(
    "start, lower, upper, message",
    [
        (0.0, 2.0, 1.0, "'x' has the lower bound 2 and the upper bound 1: the lower bound must be below"),
        (0.0, 1.0, 1.0, "'x' has the lower bound 1 and the upper bound 1"),
        (1.0, 1.0, 1.0, "'x' has the lower bound 1 and the upper bound 1"),
        (0.0, math.inf, math.inf, "'x' has the lower bound inf"),
        (0.0, -math.inf, -sys.float_info.max, "'x' has the lower bound -inf"),  # both are the solver's -max
        (0.0, math.nan, 1.0, "a bound of 'x' is not a number"),
        (math.nan, 0.0, 1.0, "'x' starts at nan"),
        (math.inf, -math.inf, math.inf, "'x' starts at inf"),
    ],
)
@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_infeasible_bounds_and_starts_are_refused_before_solving(solve, start, lower, upper, message):
    x = jet_ast.Variable("x", start)
    calls = []
    with pytest.raises(ValueError, match=message):
        scalar_and_vector_solve(solve, [jet_ast.Function.Scalar([x], x - 3.0)], [x], {"x": (lower, upper)})
    v = jet_ast.Variable("v", [0.0, start])
    with pytest.raises(ValueError, match=message.replace("'x'", "element 1 of 'v'")):
        ceres.vec.solve([jet_ast.Function.Vector([v], v - [3.0, 3.0])], [v],
                        boundary={"v": ([-1.0, lower], [1.0, upper])}, validation_cb=calls.append)
    assert calls == []


@pytest.mark.fit
@pytest.mark.parametrize("start, lower, upper, solution", [(5.0, 0.0, 1.0, 1.0), (-50.0, 0.0, 4.0, 3.0),
                                                             (0.0, -math.inf, math.inf, 3.0)])
@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_a_start_outside_its_bounds_is_moved_inside(solve, start, lower, upper, solution):
    x = jet_ast.Variable("x", start)
    values, cost = scalar_and_vector_solve(solve, [jet_ast.Function.Scalar([x], x - 3.0)], [x],
                                           {"x": (lower, upper)})
    assert np.ravel(values["x"]) == pytest.approx([solution], abs=1e-7)
    assert cost == pytest.approx(0.5 * (solution - 3.0) ** 2, abs=1e-12)


@pytest.mark.fit
@pytest.mark.parametrize("solve", [ceres.solve, ceres.vec.solve])
def test_the_same_variable_twice_is_refused(solve):
    # A cost would fit the first entry while the result took the second.
    x, y = jet_ast.Variable("x", 3.0), jet_ast.Variable("y", 0.0)
    f = jet_ast.Function.Scalar([x], x - 1.0)
    for variables, items in (([x, x], "0 and 1"), ([x, y, x], "0 and 2")):
        with pytest.raises(ValueError, match=f"variables: 'x' is given twice, as items {items}"):
            solve([f], variables)
    # Distinct variables that share a name are no repeat: the later one's value is returned.
    first, second = jet_ast.Variable("x", 0.0), jet_ast.Variable("x", 0.0)
    costs = [jet_ast.Function.Scalar([first], first - 1.0), jet_ast.Function.Scalar([first, second], second - 2.0)]
    values, _ = solve(costs, [first, second], n_threads=1)
    assert list(values) == ["x"] and np.ravel(values["x"]) == pytest.approx([2.0], abs=1e-6)


@pytest.mark.fit
def test_scalar_solve_refuses_a_vector_variable():
    # Made scalar, it would be a number that a cost built over the vector never
    # reads: the solve would return its start value as the answer.
    v = jet_ast.Variable("v", [1.0, 2.0])
    f = jet_ast.Function.Scalar([v], v * [1.0, 1.0] - 10.0)
    with pytest.raises(ValueError, match=r"variable 'v' holds a vector.*ceres\.vec\.solve"):
        ceres.solve([f], [v])
    assert v.variable_type_name() == "vector"
    values, cost = ceres.vec.solve([f], [v], n_threads=1)
    assert sum(values["v"]) == pytest.approx(10.0, abs=1e-6) and cost == pytest.approx(0.0, abs=1e-10)


@pytest.mark.fit
def test_vector_solve_bounds_each_element():
    v = jet_ast.Variable("v", [0.5, 0.5, 0.5])
    s = jet_ast.Variable("s", 0.0)
    costs = [jet_ast.Function.Vector([v], v - [2.0, -1.0, 0.25]), jet_ast.Function.Scalar([v, s], s - 4.0)]
    seen = []
    values, cost = ceres.vec.solve(costs, [v, s], boundary={"v": ([0, 0, 0], [1, 1, 1]), "s": ([-1], [3])},
                                   validation_cb=lambda current: seen.append(current) or True)
    assert values["v"] == pytest.approx([1.0, 0.0, 0.25], abs=1e-3)
    assert values["s"] == pytest.approx([3.0], abs=1e-8)
    assert cost == pytest.approx(0.5 * (1 + 1 + 1), abs=1e-5)
    assert seen[0] == [[0.5, 0.5, 0.5], [0.0]]
    with pytest.raises(ValueError, match="'v'"):
        ceres.vec.solve(costs, [v, s], boundary={"v": ([0, 0], [1, 1])})


def test_debug_output_goes_to_the_process_streams(capfd):
    x, f = line_fit()
    ceres.solve([f], [x])
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    x, f = line_fit()
    ceres.solve([f], [x], debug=True)
    sys.stdout.flush()
    out, err = capfd.readouterr()
    assert "iter" in out and "Solver Summary" in err and err.endswith("\n")


def test_jacobians_beyond_the_solver_or_the_memory_are_refused_before_solving():
    # In a child held to 2 GiB: a regression fails the test instead of
    # exhausting the machine. Neither solve may evaluate anything.
    setup = """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        from quorvane import ceres
        from quorvane.jet import ast as jet_ast
        def refuse(values):
            raise AssertionError("the solve ran")
        v = jet_ast.Variable("v", [0.0] * 50000)
        xs = [jet_ast.Variable("x%d" % i, 0.0) for i in range(20000)]
        first = jet_ast.Function.Scalar([xs[0]], xs[0] - 1.0)
    """
    calls = {
        # 50000 residuals x 50000 values: more derivatives than an int indexes.
        "one cost": "ceres.vec.solve([jet_ast.Function.Vector([v], v - [1.0] * 50000)], [v], validation_cb=refuse)",
        # 20000 costs x 20000 values: a dense Jacobian of 3 GiB.
        "all costs": "ceres.solve([first] * 20000, xs, validation_cb=refuse)",
    }
    results = outcomes(setup, calls)
    assert results["one cost"] == [
        "ValueError", "costs: cost 0 gives 50000 residuals over the solve's 50000 values, more derivatives than the "
        "solver can index (2147483647)"]
    raised, message = results["all costs"]
    assert raised == "MemoryError" and message.startswith(
        "solve: the Jacobian of every residual by every value: the result needs 2.98 GiB (400000000 items of 8 bytes)")
