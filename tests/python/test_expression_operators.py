"""Arithmetic on expression nodes: + - * / with nodes, numbers and vectors,
the reflected + and *, the kinds of the nodes built and the refusals."""
import gc

import numpy as np
import pytest

from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
from expression_values import value
from isolated import bad_input_test

MODULES = [ast, jet_ast]


def leaves(module):
    """x = 2, y = 3, v = [1, 2], w = [3, 5], and a Function of x and y."""
    x, y = module.Variable("x", 2.0), module.Variable("y", 3.0)
    v, w = module.Variable("v", [1.0, 2.0]), module.Variable("w", [3.0, 5.0])
    return x, y, v, w, module.Function.Scalar([x, y], x * y)


def evaluated(node):
    return value(node.eval() if node.type() == 1 else node.eval_vector())


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize(
    "build, kind, expected",
    [
        (lambda m, x, y, v, w, f: x - y, 1, -1.0),
        (lambda m, x, y, v, w, f: y / x, 1, 1.5),
        (lambda m, x, y, v, w, f: x + y * x, 1, 8.0),
        (lambda m, x, y, v, w, f: (x + y) * (x - y), 1, -5.0),
        (lambda m, x, y, v, w, f: x + 1.5, 1, 3.5),
        (lambda m, x, y, v, w, f: 1.5 + x, 1, 3.5),
        (lambda m, x, y, v, w, f: x - 0.5, 1, 1.5),
        (lambda m, x, y, v, w, f: 4.0 * x, 1, 8.0),
        (lambda m, x, y, v, w, f: x / 4.0, 1, 0.5),
        (lambda m, x, y, v, w, f: x / 0.0, 1, np.inf),
        (lambda m, x, y, v, w, f: x.__radd__(y), 1, 5.0),
        (lambda m, x, y, v, w, f: x.__rmul__(y) - y, 1, 3.0),
        (lambda m, x, y, v, w, f: m.Value(10.0) - x, 1, 8.0),
        (lambda m, x, y, v, w, f: x - m.Value(10.0), 1, -8.0),
        (lambda m, x, y, v, w, f: f - y, 1, 3.0),
        (lambda m, x, y, v, w, f: y - f, 1, -3.0),
        (lambda m, x, y, v, w, f: f / f, 1, 1.0),
        (lambda m, x, y, v, w, f: v + w, 0, [4.0, 7.0]),
        (lambda m, x, y, v, w, f: v - w, 0, [-2.0, -3.0]),
        (lambda m, x, y, v, w, f: v * w, 1, 13.0),
        (lambda m, x, y, v, w, f: v * 2.0, 0, [2.0, 4.0]),
        (lambda m, x, y, v, w, f: 2.0 * v, 0, [2.0, 4.0]),
        (lambda m, x, y, v, w, f: v / 2.0, 0, [0.5, 1.0]),
        (lambda m, x, y, v, w, f: v + [1.0, 1.0], 0, [2.0, 3.0]),
        (lambda m, x, y, v, w, f: [1.0, 1.0] + v, 0, [2.0, 3.0]),
        (lambda m, x, y, v, w, f: v - (1.0, 0.5), 0, [0.0, 1.5]),
        (lambda m, x, y, v, w, f: v - np.array([1.0, 0.5]), 0, [0.0, 1.5]),
        (lambda m, x, y, v, w, f: v - np.array([[1.0], [0.5]]), 0, [0.0, 1.5]),
        (lambda m, x, y, v, w, f: v * [1.0, 10.0], 1, 21.0),
        (lambda m, x, y, v, w, f: x * [1.0, 10.0], 0, [2.0, 20.0]),
        (lambda m, x, y, v, w, f: [1.0, 10.0] * x, 0, [2.0, 20.0]),
        (lambda m, x, y, v, w, f: x * algebra.RealVector([3.0]) if m is ast else x * algebra.JetVector([3.0]), 0,
         [6.0]),
        (lambda m, x, y, v, w, f: (v + w) * (v - w), 1, -29.0),
        (lambda m, x, y, v, w, f: v * w * x, 1, 26.0),
    ],
)
def test_values_and_kinds_of_built_expressions(module, build, kind, expected):
    x, y, v, w, f = leaves(module)
    node = build(module, x, y, v, w, f)
    assert isinstance(node, module.Transformation) and node.type() == kind
    assert evaluated(node) == pytest.approx(expected)


def test_numbers_convert_as_their_module_allows():
    x = ast.Variable("x", 2.0)
    assert (x - 2).eval() == 0.0 and (x * True).eval() == 2.0 and (x + np.int64(1)).eval() == 3.0
    assert (x - np.array([3.0])).eval() == -1.0
    assert sum([x, x, x]).eval() == 6.0
    jx = jet_ast.Variable("x", 2.0)
    assert value(sum([jx, jx, jx], 0.0).eval()) == 6.0
    assert value((jx - np.float64(0.5)).eval()) == 1.5
    assert value((jx + algebra.Jet(1.0)).eval()) == 3.0
    one = jx - np.array([3.0])  # and a vector in jet.ast: scalar minus a constant vector
    assert one.type() == 0
    with pytest.raises(RuntimeError, match=r"^Invalid rhs!!!$"):
        one.eval_vector()


# x = 2 with an operand of 3, and what the node evaluates to.
SCALAR_OPERATORS = [
    (lambda x, a: x + a, 5.0),
    (lambda x, a: x.__radd__(a), 5.0),
    (lambda x, a: x - a, -1.0),
    (lambda x, a: x * a, 6.0),
    (lambda x, a: x.__rmul__(a), 6.0),
    (lambda x, a: x / a, 2.0 / 3.0),
]
ONE_ELEMENT_SHAPES = [(), (1,), (1, 1), (1, 1, 1)]


@pytest.mark.parametrize("operator, expected", SCALAR_OPERATORS)
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.float16, np.longdouble, np.int64, np.int32, np.int8,
                                   np.uint8, np.uint64])
@pytest.mark.parametrize("shape", ONE_ELEMENT_SHAPES)
def test_a_numpy_array_of_one_element_is_a_number_in_ast(operator, expected, dtype, shape):
    x = ast.Variable("x", 2.0)
    node = operator(x, np.full(shape, 3, dtype=dtype))
    assert node.type() == 1 and node.eval() == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    "operand",
    [np.array([True]), np.array([1 + 2j]), np.array(["3"]), np.array([3], dtype=object), np.array([1, 2]),
     np.array([1.0, 2.0], dtype=np.float32), np.array([[1, 2]])],
)
def test_other_arrays_are_no_numbers_in_ast(operand):
    # Not of a float or integer type, or not of one element: neither a number
    # nor (not being float64) a vector.
    x = ast.Variable("x", 2.0)
    for call in [lambda a, operator=operator: operator(x, a) for operator, _ in SCALAR_OPERATORS] + [x.eval]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(operand)


@pytest.mark.parametrize("shape", [(1,), (1, 1)])
def test_a_float64_array_of_one_element_is_a_vector_in_jet_ast(shape):
    x, v = jet_ast.Variable("x", 2.0), jet_ast.Variable("v", [2.0])
    a = np.full(shape, 3.0)
    assert (v - a).type() == 0 and value((v - a).eval_vector()) == [-1.0]
    assert value((v + a).eval_vector()) == [5.0] and value(v.__radd__(a).eval_vector()) == [5.0]
    assert (v * a).type() == 1 and value((v * a).eval()) == 6.0
    assert value((x * a).eval_vector()) == [6.0] and value(x.__rmul__(a).eval_vector()) == [6.0]
    assert value(x.eval(a)) == [3.0] and x.type() == 0
    with pytest.raises(TypeError, match="incompatible function arguments"):
        x / a


@pytest.mark.parametrize(
    "dtype, shape",
    [(np.float64, ()), (np.float32, ()), (np.float32, (1,)), (np.int64, ()), (np.int64, (1,)), (np.int64, (1, 1)),
     (np.bool_, (1,))],
)
def test_other_arrays_of_one_element_are_refused_in_jet_ast(dtype, shape):
    x = jet_ast.Variable("x", 2.0)
    for call in [lambda a, operator=operator: operator(x, a) for operator, _ in SCALAR_OPERATORS] + [x.eval]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(np.full(shape, 3, dtype=dtype))


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize(
    "build, message",
    [
        (lambda x, v: x + v, "Invalid variable types"),
        (lambda x, v: v - x, "Invalid variable types"),
        (lambda x, v: x * v, "Invalid variable types"),
        (lambda x, v: v / x, "Invalid variable types"),
        (lambda x, v: v + 1.0, "Invalid rhs!!!"),
        (lambda x, v: 1.0 + v, "Invalid rhs!!!"),
    ],
)
def test_builds_refused_at_once(module, build, message):
    x, _, v, _, _ = leaves(module)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        build(x, v)


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize(
    "build, kind, error, message",
    [
        (lambda x, v, w: v - 1.0, 0, RuntimeError, "^Invalid rhs!!!$"),
        (lambda x, v, w: x + [1.0, 2.0], 0, RuntimeError, "^Invalid lhs!!!$"),
        (lambda x, v, w: x - [1.0, 2.0], 0, RuntimeError, "^Invalid rhs!!!$"),
        (lambda x, v, w: v / w, 1, RuntimeError, "^Invalid variable types$"),
        (lambda x, v, w: v + [1.0], 0, ValueError, "combined element by element"),
        (lambda x, v, w: v * [1.0, 2.0, 3.0], 1, ValueError, "dot product"),
        (lambda x, v, w: (v - 1.0) * 2.0, 0, RuntimeError, "^Invalid rhs!!!$"),
    ],
)
def test_nodes_that_refuse_when_evaluated(module, build, kind, error, message):
    x, _, v, w, _ = leaves(module)
    node = build(x, v, w)
    assert node.type() == kind
    before = value(node.vec())
    with pytest.raises(error, match=message):
        evaluated(node)
    assert node.type() == kind and value(node.vec()) == before


def test_kinds_are_read_when_a_node_is_built():
    x = ast.Variable("v", [1.0, 2.0])
    vector_sum = x + x
    assert x.eval() == 0.0 and x.type() == 1  # eval() makes the variable scalar...
    assert (x + x).type() == 1 and x.eval_vector() is not None and x.type() == 1
    assert vector_sum.type() == 0  # ...but nodes built before keep their kind
    with pytest.raises(RuntimeError, match="Invalid variable types"):
        x + ast.Value([1.0])


def test_nodes_keep_their_operands_alive():
    x, y = ast.Variable("x", 5.0), ast.Variable("y", 3.0)
    z = x - y
    del x, y
    gc.collect()
    assert z.eval() == 2.0
    x = ast.Variable("x", 1.0)
    old = x
    x -= ast.Value(1.0)
    assert isinstance(old, ast.Variable) and isinstance(x, ast.Transformation)
    old.eval(4.0)
    assert x.eval() == 3.0


BAD_SETUP = """
import numpy as np
from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
x, y, v = ast.Variable("x", 1.0), ast.Variable("y", 2.0), ast.Variable("v", [1.0, 2.0])
jx, jy = jet_ast.Variable("x", 1.0), jet_ast.Variable("y", 2.0)
t = x + y
"""

BAD_CALLS = {
    "number - node": "1.0 - x",
    "number / node": "1.0 / x",
    "negation": "-x",
    "unary plus": "+x",
    "abs": "abs(x)",
    "power": "x ** 2",
    "ordering": "x < y",
    "node / list": "x / [1.0, 2.0]",
    "node / vector": "v / algebra.RealVector([1.0, 2.0])",
    "node - None": "x - None",
    "node + None": "x + None",
    "node / None": "x / None",
    "None * node": "None * x",
    "None + node": "None + x",
    "explicit None self": "ast.Expression.__add__(None, x)",
    "explicit None self and operand": "ast.Variable.__mul__(None, None)",
    "explicit wrong self": "ast.Variable.__sub__(t, x)",
    "radd None": "x.__radd__(None)",
    "list of ints": "x - [1, 2]",
    "list of Jets": "jx * [algebra.Jet(1.0)]",
    "int array": "jx + np.array([1, 2])",
    "matrix array": "v + np.array([[1.0, 2.0], [3.0, 4.0]])",
    "string": "x + 'a'",
    "ast + jet.ast": "x + jx",
    "jet.ast + ast": "jx + x",
    "ast + JetVector": "v + algebra.JetVector([1.0, 2.0])",
    "jet.ast + Real list object": "jx * algebra.RealVector([1.0])",
    "RealVector + node": "algebra.RealVector([1.0]) + x",
    "RealVector * node": "algebra.RealVector([1.0]) * x",
    "Jet + node": "algebra.Jet(1.0) + jx",
    "Jet * node": "algebra.Jet(1.0) * jx",
    "jet int": "jx - 2",
    "jet int reflected": "2 * jx",
    "jet sum from 0": "sum([jx, jy])",
    "jet number - node": "1.0 - jx",
}

test_bad_operands = bad_input_test(BAD_SETUP, BAD_CALLS)
