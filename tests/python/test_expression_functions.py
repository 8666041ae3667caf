"""Functions over named variables: their construction, their application to
expressions and values, their callables and costs, deep expressions, and a
fit written in Python and minimised by ceres.solve."""
import gc
import math

import numpy as np
import pytest
from scipy.optimize import least_squares

import quorvane
from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
from expression_values import number, vector
from isolated import bad_input_test, run_isolated

MODULES = [ast, jet_ast]


def product_of_two(module):
    x, y = module.Variable("x", 2.0), module.Variable("y", 3.0)
    return x, y, module.Function.Scalar([x, y], x * y)


@pytest.mark.parametrize("module", MODULES)
def test_both_factories_make_the_same_function(module):
    x, v = module.Variable("x", 2.0), module.Variable("v", [1.0, 2.0])
    for factory in (module.Function.Scalar, module.Function.Vector):
        scalar, vector_valued, empty = factory([x], x * x), factory([v], v * 2.0), factory([], module.Value(1.0))
        assert scalar.object_type_name() == "function" and scalar.type() == 1 and vector_valued.type() == 0
        assert number(scalar.eval()) == 4.0 and number(empty.eval()) == 1.0
        assert number(module.ScalarCost(empty)([])) == 1.0


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda m, f: f([m.Value(4.0), m.Value(5.0)]), 20.0),
        (lambda m, f: f((m.Value(4.0), m.Variable("z", 0.5))), 2.0),
        (lambda m, f: f([4.0, 5.0]), 20.0),
        (lambda m, f: f(np.array([4.0, 5.0])), 20.0),
        (lambda m, f: f(m.Value([4.0, 5.0]).vec()), 20.0),
        (lambda m, f: f([m.Value(4.0)]), 12.0),  # y keeps its value
        (lambda m, f: f([]), 6.0),
    ],
)
def test_calling_a_function_binds_arguments_in_order(module, call, expected):
    x, y, f = product_of_two(module)
    node = call(module, f)
    assert isinstance(node, module.Transformation) and node.type() == 1
    assert number(node.eval()) == expected and number(node.eval(-1.0)) == expected


@pytest.mark.parametrize("module", MODULES)
def test_calls_bind_lazily_at_each_evaluation(module):
    x, y, f = product_of_two(module)
    a = module.Variable("a", 1.0)
    node = f([a + 1.0, a * a])
    assert number(x.scalar()) == 2.0  # nothing evaluated when the node was made
    a.eval(3.0)
    assert number(node.eval()) == 36.0 and number(x.scalar()) == 4.0 and number(y.scalar()) == 9.0
    v = module.Variable("v", [1.0, 2.0])
    doubled = module.Function.Vector([v], v * 2.0)
    for node in (doubled([module.Value([3.0, 4.0])]), doubled([[3.0, 4.0]])):  # a matrix: rows as vectors
        assert node.type() == 0 and vector(node.eval_vector()) == [6.0, 8.0]
    v.eval(1.0)
    scalar_then = module.Function.Scalar([v], v)  # scalar when made, its body a vector once bound
    node = scalar_then([module.Value([3.0, 4.0])])
    assert node.type() == 1 and number(node.eval()) == 5.0 and v.type() == 0  # the vector's norm


@pytest.mark.parametrize("module", MODULES)
def test_callables_write_the_shared_variables(module):
    x, y, f = product_of_two(module)
    scalar_function, other = f.ScalarFunction(), f.ScalarFunction()
    assert scalar_function is not other
    assert number(scalar_function([2.0, 3.0])) == 6.0 and number(x.scalar()) == 2.0
    assert number(other([5.0])) == 15.0 and number(x.scalar()) == 5.0 and number(y.scalar()) == 3.0
    assert number(module.ScalarCost(f)([2.0, 3.0])) == 6.0
    assert vector(f.Transformation()([[2.0, 99.0], [4.0]])) == [8.0]  # a scalar Function: one element
    assert number(f.Kernel()(np.array([[1.0, 0.0], [7.0, 0.0]]))) == 7.0
    del f
    gc.collect()
    assert number(scalar_function([3.0, 3.0])) == 9.0  # callables keep the Function's nodes alive


@pytest.mark.parametrize("module", MODULES)
def test_callables_of_vector_functions(module):
    v, w = module.Variable("v", [1.0, 2.0]), module.Variable("w", [3.0, 5.0])
    f = module.Function.Vector([v, w], v + w)
    assert number(f.ScalarFunction()([10.0])) == pytest.approx(math.hypot(13.0, 7.0), rel=1e-5)  # v[0] only
    assert vector(v.eval_vector()) == [10.0, 2.0]
    assert vector(f.Transformation()([[1.0, 1.0], [2.0, 3.0]])) == [3.0, 4.0]
    assert number(f.Kernel()([[3.0, 0.0], [0.0, 4.0]])) == pytest.approx(5.0)
    assert isinstance(jet_ast.Function.Scalar([], jet_ast.Value(1.0)).ScalarFunction()([]), algebra.Jet)


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f, v: f([1.0, 2.0, 3.0]), "called with 3 arguments"),
        (lambda f, v: f([[1.0], [2.0], [3.0]]), "called with 3 arguments"),
        (lambda f, v: f.ScalarFunction()([1.0, 2.0, 3.0]), "called with 3 values"),
        (lambda f, v: f.Transformation()([[1.0], [2.0], [3.0]]), "called with 3 rows"),
        (lambda f, v: f.Kernel()([[5.0], []]), "row 1 is empty"),
        (lambda f, v: v.ScalarFunction()([5.0]), "holds no element"),
    ],
)
def test_too_many_values_are_refused_before_anything_is_written(module, call, message):
    x, y, f = product_of_two(module)
    empty = module.Variable("e", [])
    with pytest.raises(ValueError, match=message):
        call(f, module.Function.Scalar([empty], empty * empty))
    assert number(x.scalar()) == 2.0 and number(y.scalar()) == 3.0 and vector(empty.vec()) == []


@pytest.mark.fit
def test_a_deep_sum_evaluates_solves_and_is_freed():
    words = run_isolated("""
        import quorvane
        from quorvane import ast
        from quorvane.jet import ast as jet_ast
        x = ast.Variable("x", 0.5)
        total = sum(x for _ in range(100000))
        print(total.eval())
        jx = jet_ast.Variable("x", 0.5)
        cost = jet_ast.Function.Scalar([jx], sum((jx for _ in range(100000)), 0.0) - 1000.0)
        values, final = quorvane.ceres.solve([cost], [jx], n_threads=2)
        print(values["x"], final)
        del total, cost
        print("freed")
    """)
    assert float(words[0]) == 50000.0
    assert float(words[1]) == pytest.approx(0.01, abs=1e-12) and float(words[2]) < 1e-12
    assert words[3] == "freed"


def hyperbolic(h, nugget, sill, reach):
    return nugget + sill * h / (reach + h)


@pytest.mark.fit
def test_a_variogram_fit_written_in_python_agrees_with_scipy():
    rng = np.random.default_rng(3)
    lags = np.linspace(5.0, 200.0, 30)
    gamma = hyperbolic(lags, 0.1, 1.2, 40.0) + 0.01 * rng.standard_normal(lags.size)

    nugget, sill, reach = (jet_ast.Variable(name, start) for name, start in [("nugget", 0.0), ("sill", 1.0),
                                                                             ("reach", 10.0)])
    parameters = [nugget, sill, reach]
    costs = [jet_ast.Function.Scalar(parameters, nugget + sill * h / (reach + h) - g)
             for h, g in zip(lags.tolist(), gamma.tolist())]
    values, cost = quorvane.ceres.solve(costs, parameters, boundary={"nugget": (0.0, 1.0)}, n_threads=1)

    reference = least_squares(lambda p: hyperbolic(lags, *p) - gamma, [0.0, 1.0, 10.0],
                              bounds=([0.0, -np.inf, -np.inf], [1.0, np.inf, np.inf]), xtol=1e-14, ftol=1e-14)
    # The solver stops once the cost changes by less than 1e-6 of itself.
    assert [values["nugget"], values["sill"], values["reach"]] == pytest.approx(reference.x, rel=1e-3)
    assert cost == pytest.approx(reference.cost, rel=1e-7)
    assert number(jet_ast.ScalarCost(costs[0])([values["nugget"], values["sill"], values["reach"]])) == \
        pytest.approx(reference.fun[0], abs=1e-4)


BAD_SETUP = """
from quorvane import ast
from quorvane.jet import ast as jet_ast
x, y = ast.Variable("x", 1.0), ast.Variable("y", 2.0)
f = ast.Function.Scalar([x, y], x * y)
jx = jet_ast.Variable("x", 1.0)
"""

BAD_CALLS = {
    "Scalar(None body)": "ast.Function.Scalar([x], None)",
    "Vector(None body)": "ast.Function.Vector([x], None)",
    "Scalar(None variable)": "ast.Function.Scalar([None], x)",
    "Vector(None variable)": "ast.Function.Vector([x, None], x)",
    "Scalar(None list)": "ast.Function.Scalar(None, x)",
    "Scalar(str list)": "ast.Function.Scalar('xy', x)",
    "Scalar(Value as variable)": "ast.Function.Scalar([ast.Value(1.0)], x)",
    "Scalar(other module)": "ast.Function.Scalar([jx], x)",
    "call(None element)": "f([None])",
    "call(None)": "f(None)",
    "call(int list)": "f([1, 2])",
    "call(other module)": "f([jx])",
    "ScalarCost(None)": "ast.ScalarCost(None)",
    "ScalarCost(Variable)": "ast.ScalarCost(x)",
    "ScalarCost(other module)": "jet_ast.ScalarCost(f)",
    "ScalarFunction(None self)": "ast.Function.ScalarFunction(None)",
    "Transformation(None self)": "ast.Function.Transformation(None)",
    "Kernel(None self)": "ast.Function.Kernel(None)",
    "call through class, None self": "ast.Function.__call__(None, [x])",
    "ScalarFunction call(None)": "f.ScalarFunction()(None)",
    "TransFunction call(None)": "f.Transformation()(None)",
    "KernelFunction call(vector)": "f.Kernel()([1.0, 2.0])",
    "ScalarCost call(None)": "ast.ScalarCost(f)(None)",
    "ScalarCost call, class, None self": "ast.ScalarCost.__call__(None, [1.0])",
}

test_bad_function_calls = bad_input_test(BAD_SETUP, BAD_CALLS)
