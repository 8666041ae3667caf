"""The expression classes of ast and jet.ast: the classes themselves, the
constructors of the leaves and what the inspection methods show."""
import ctypes
import re

import numpy as np
import pytest

import quorvane
from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
from expression_values import number, vector
from isolated import bad_input_test

MODULES = [ast, jet_ast]
NODE_CLASSES = ["Variable", "Value", "Transformation", "Kernel", "Function"]
CLASSES = ["ScalarFunction", "TransFunction", "KernelFunction", "ExpressionPtr", "Expression", "VariablePtr",
           "Variable", "ValuePtr", "Value", "TransformationPtr", "Transformation", "KernelPtr", "Kernel",
           "FunctionPtr", "Function", "ScalarCost"]


def test_both_submodules_hold_the_same_classes_but_share_none():
    for module in MODULES:
        assert sorted(n for n in dir(module) if not n.startswith("_")) == sorted(CLASSES)
        for name in NODE_CLASSES:
            assert getattr(module, name).__bases__ == (module.Expression,)
    assert not any(getattr(ast, name) is getattr(jet_ast, name) for name in CLASSES)
    assert ast.Variable.__module__ == "quorvane.ast" and jet_ast.Variable.__module__ == "quorvane.jet.ast"


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("name", [n for n in CLASSES if n not in ("Variable", "Value", "ScalarCost")])
def test_classes_without_constructors(module, name):
    with pytest.raises(TypeError):
        getattr(module, name)()


def docstrings(module):
    for name in CLASSES:
        for attribute in vars(getattr(module, name)).values():
            doc = getattr(attribute, "__doc__", None)
            if doc:
                yield doc


def test_signatures_name_python_classes():
    assert "quorvane.algebra.RealVector" in ast.Variable.__init__.__doc__
    assert "quorvane.algebra.Jet" in jet_ast.Value.__init__.__doc__
    assert "quorvane.algebra.JetVector" in jet_ast.Value.__init__.__doc__
    assert "quorvane.algebra.JetMatrix" in jet_ast.TransFunction.__call__.__doc__
    for module in MODULES:
        for doc in docstrings(module):
            assert not re.search(r"JetList|ceres|std::|shared_ptr", doc), doc


def overloads(method):
    return re.findall(r"^\d+\. \w+\((.*)\) -> ", method.__doc__, re.M)


@pytest.mark.parametrize("module", MODULES)
def test_overload_chains_of_the_node_classes(module):
    scalar = "float" if module is ast else "quorvane.algebra.Jet"
    vector_class = "quorvane.algebra.RealVector" if module is ast else "quorvane.algebra.JetVector"
    for name in ["Expression"] + [n for n in NODE_CLASSES if n != "Value"]:
        cls = getattr(module, name)
        for method in ["__add__", "__radd__", "__mul__", "__rmul__", "__sub__"]:
            assert len(overloads(getattr(cls, method))) == 15
        assert len(overloads(cls.__truediv__)) == 10
        assert len(overloads(cls.eval)) == 6 and len(overloads(cls.eval_vector)) == 2
        assert not hasattr(cls, "__rsub__") and not hasattr(cls, "__rtruediv__") and not hasattr(cls, "__neg__")
    operands = [o.split(", ")[1].split(": ")[1] for o in overloads(module.Variable.__add__)]
    here = module.__name__
    assert operands[:6] == [f"{here}.Expression", scalar, vector_class, f"{here}.Variable", scalar, vector_class]
    assert "__add__" not in vars(module.Value) and "eval" not in vars(module.Value)
    assert len(overloads(module.Variable.__init__)) == 3


def test_value_and_function_results_are_expressions_without_dynamic_attributes():
    x = ast.Variable("x", 1.0)
    nodes = [x, ast.Value(1.0), x + x, ast.Function.Scalar([x], x)]
    assert all(isinstance(node, ast.Expression) for node in nodes)
    with pytest.raises(AttributeError):
        x.weight = 2.0


def test_two_variables_of_one_name_are_two_nodes():
    a, b = ast.Variable("x", 1.0), ast.Variable("x", 2.0)
    a.eval(5.0)
    assert b.eval() == 2.0


@pytest.mark.parametrize(
    "make, kind, kind_name, scalar, vec",
    [
        (lambda: ast.Value(2.5), 1, "value", 2.5, [0.0]),
        (lambda: ast.Value(3), 1, "value", 3.0, [0.0]),
        (lambda: ast.Value(np.float32(0.5)), 1, "value", 0.5, [0.0]),
        (lambda: ast.Value([1.0, 2.0]), 0, "value", 0.0, [1.0, 2.0]),
        (lambda: ast.Value((1.0, 2.0)), 0, "value", 0.0, [1.0, 2.0]),
        (lambda: ast.Value(np.array([[1.0], [2.0]])), 0, "value", 0.0, [1.0, 2.0]),
        (lambda: ast.Value([]), 0, "value", 0.0, []),
        (lambda: ast.Variable("x", 3), 1, "variable", 3.0, [0.0]),
        (lambda: ast.Variable(b"x", 1.5), 1, "variable", 1.5, [0.0]),
        (lambda: ast.Variable("v", [1.0, 2.0]), 0, "variable", 0.0, [1.0, 2.0]),
        (lambda: ast.Variable("v", algebra.RealVector([4.0])), 0, "variable", 0.0, [4.0]),
        (lambda: jet_ast.Value(1.5), 1, "value", 1.5, [0.0]),
        (lambda: jet_ast.Value(algebra.Jet(-2.0)), 1, "value", -2.0, [0.0]),
        (lambda: jet_ast.Value(np.array([1.0, 2.0])), 0, "value", 0.0, [1.0, 2.0]),
        (lambda: jet_ast.Variable("x", 0.25), 1, "variable", 0.25, [0.0]),
        (lambda: jet_ast.Variable("x", algebra.Jet(7.0)), 1, "variable", 7.0, [0.0]),
        (lambda: jet_ast.Variable("v", [1.0, 2.0, 3.0]), 0, "variable", 0.0, [1.0, 2.0, 3.0]),
        (lambda: jet_ast.Variable("v", []), 0, "variable", 0.0, []),
    ],
)
def test_leaves_hold_what_they_were_made_with(make, kind, kind_name, scalar, vec):
    node = make()
    assert node.type() == kind and node.variable_type_name() == ("scalar" if kind == 1 else "vector")
    assert node.object_type_name() == kind_name
    assert number(node.scalar()) == scalar and vector(node.vec()) == vec
    if kind_name == "variable":
        assert node.type_name() == node.variable_type_name()


def test_jet_results_are_algebra_objects():
    x = jet_ast.Variable("x", 1.5)
    assert isinstance(x.scalar(), algebra.Jet) and isinstance(x.vec(), algebra.JetVector)
    assert str(x.scalar()) == "[1.5 ; 0, 0, 0, 0, 0, 0, 0]"


def test_a_vector_argument_is_copied_into_the_node():
    v = algebra.RealVector([1.0, 2.0])
    x = ast.Variable("v", v)
    x.eval([5.0])
    assert vector(v) == [1.0, 2.0] and vector(x.vec()) == [5.0]


def test_inspection_reads_caches_without_evaluating():
    x, y = ast.Variable("x", 2.0), ast.Variable("y", 3.0)
    total = x + y
    assert total.scalar() == 0.0 and total.object_type_name() == "transformation"
    seen = total.vec()
    assert total.eval() == 5.0 and total.scalar() == 5.0
    assert vector(seen) == [0.0]
    assert ast.Function.Scalar([x, y], total).object_type_name() == "function"


def flushed_stdout(capfd):
    ctypes.CDLL(None).fflush(None)  # print() writes through the C library's buffered stream
    return capfd.readouterr().out


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: ast.Value(2.5), "type = value variable_type = scalar value = 2.5\n"),
        (lambda: ast.Value([1.0, 2.0]), "type = value variable_type = vector value = [1, 2, ]"),
        (lambda: ast.Value([]), "type = value variable_type = vector value = []"),
        (lambda: ast.Variable("x", 1 / 3), "type = variable variable_type = scalar value = 0.333333\n"),
        (lambda: ast.Variable("x", 1.0) + 1.0, "type = transformation variable_type = scalar value = 0\n"),
        (lambda: jet_ast.Value([1.0]),
         "type = value variable_type = vector value = [[1 ; 0, 0, 0, 0, 0, 0, 0], ]"),
        (lambda: jet_ast.Variable("x", 2.0), "type = variable variable_type = scalar value = [2 ; 0, 0, 0, 0, 0, 0, 0]\n"),
    ],
)
def test_print_writes_one_record_to_the_process_stdout(capfd, make, text):
    flushed_stdout(capfd)
    node = make()
    node.print()
    node.print()
    assert flushed_stdout(capfd) == text * 2


BAD_SETUP = """
import numpy as np
from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
x = ast.Variable("x", 1.0)
"""

BAD_CALLS = {
    "Value(None)": "ast.Value(None)",
    "Value(int list)": "ast.Value([1, 2])",
    "Value(2-D array)": "ast.Value(np.array([[1.0, 2.0], [3.0, 4.0]]))",
    "Value(str)": "ast.Value('1.0')",
    "jet Value(int)": "jet_ast.Value(1)",
    "jet Value(None)": "jet_ast.Value(None)",
    "jet Value(Jet list)": "jet_ast.Value([algebra.Jet(1.0)])",
    "jet Value(RealVector)": "jet_ast.Value(algebra.RealVector([1.0]))",
    "Variable(int name)": "ast.Variable(1, 2.0)",
    "Variable(None name)": "ast.Variable(None, 2.0)",
    "Variable(None value)": "ast.Variable('x', None)",
    "jet Variable(None value)": "jet_ast.Variable('x', None)",
    "jet Variable(int)": "jet_ast.Variable('x', 2)",
    "Variable no value": "ast.Variable('x')",
    "type(None)": "ast.Expression.type(None)",
    "print(None)": "ast.Expression.print(None)",
    "vec(None)": "jet_ast.Expression.vec(None)",
    "type_name(Value)": "ast.Variable.type_name(ast.Value(1.0))",
    "jet scalar(ast node)": "jet_ast.Expression.scalar(x)",
}

test_bad_constructor_and_inspection_calls = bad_input_test(BAD_SETUP, BAD_CALLS)
