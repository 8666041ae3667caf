"""The evaluation methods of the node classes: what each class computes and
stores, the kind it leaves, and the copies it returns."""
import numpy as np
import pytest

from quorvane import algebra, ast
from quorvane.jet import ast as jet_ast
from expression_values import number, value, vector
from isolated import bad_input_test

MODULES = [ast, jet_ast]


@pytest.mark.parametrize("module", MODULES)
def test_variable_evaluation_sets_and_flips_the_kind(module):
    x = module.Variable("x", 2.0)
    twice = x * 2.0
    assert number(x.eval()) == 2.0
    assert number(x.eval(5.0)) == 5.0 and number(twice.eval()) == 10.0 and number(x.eval()) == 5.0
    assert vector(x.eval_vector()) == [0.0] and x.type() == 1
    assert vector(x.eval([1.0, 2.0])) == [1.0, 2.0] and x.type() == 0
    assert number(x.eval()) == 5.0 and x.type() == 1  # the last scalar it was given
    assert vector(x.eval_vector()) == [1.0, 2.0] and x.type() == 1

    v = module.Variable("v", [1.0, 2.0])
    assert number(v.eval()) == 0.0 and v.type() == 1 and v.type_name() == "scalar"
    assert vector(v.eval_vector()) == [1.0, 2.0] and v.type() == 1


@pytest.mark.parametrize("module", MODULES)
def test_results_are_copies(module):
    v = module.Variable("v", [1.0, 2.0])
    first = v.eval_vector()
    v.eval(vector=[7.0])
    assert vector(first) == [1.0, 2.0] and vector(v.eval_vector()) == [7.0]
    x = module.Variable("x", 1.0)
    a, b = x.eval(), x.eval()
    assert a is not b and str(a) == str(b)


@pytest.mark.parametrize("module", MODULES)
def test_values_answer_in_their_own_kind_only(module):
    s, v = module.Value(3.0), module.Value([1.0, 2.0])
    assert number(s.eval()) == 3.0 and number(s.eval(9.0)) == 3.0 and number(s.eval(scalar=9.0)) == 3.0
    assert vector(v.eval_vector()) == [1.0, 2.0] and vector(v.eval([5.0])) == [1.0, 2.0]
    for call in (s.eval_vector, lambda: s.eval([1.0]), v.eval, lambda: v.eval(1.0)):
        with pytest.raises(RuntimeError, match=r"^invalid eval call!!!$"):
            call()
    assert s.type() == 1 and v.type() == 0


@pytest.mark.parametrize("module", MODULES)
def test_transformations_evaluate_their_one_form(module):
    x, v = module.Variable("x", 2.0), module.Variable("v", [1.0, 2.0])
    t, u = x * 3.0, v * 3.0
    assert number(t.eval(100.0)) == number(t.eval()) == 6.0 and number(t.scalar()) == 6.0
    assert vector(u.eval([9.0])) == vector(u.eval_vector()) == [3.0, 6.0] and vector(u.vec()) == [3.0, 6.0]
    assert number(module.Expression.eval(t)) == 6.0
    for call in (t.eval_vector, lambda: t.eval([1.0]), u.eval, lambda: u.eval(1.0)):
        with pytest.raises(RuntimeError, match="bad_function_call"):
            call()
    assert t.type() == 1 and u.type() == 0


@pytest.mark.parametrize("module", MODULES)
def test_function_evaluation_passes_its_argument_to_the_body(module):
    x, y = module.Variable("x", 2.0), module.Variable("y", 3.0)
    identity = module.Function.Scalar([x], x)
    assert number(identity.eval(7.0)) == 7.0 and number(x.scalar()) == 7.0
    assert vector(identity.eval([1.0, 4.0])) == [1.0, 4.0] and x.type() == 0 and identity.type() == 0
    x.eval(2.0)
    product = module.Function.Vector([x, y], x * y)
    assert product.type() == 1  # a Function takes its body's kind, whatever its name
    assert number(product.eval(100.0)) == 6.0 and number(product.scalar()) == 6.0
    assert number(module.Expression.eval(product)) == 6.0


def test_arguments_convert_by_module_and_keyword():
    x = ast.Variable("x", 1.0)
    assert x.eval(3) == 3.0 and x.eval(scalar=1.5) == 1.5 and vector(x.eval(vector=[2.0])) == [2.0]
    assert vector(x.eval(np.array([1.0, 2.0]))) == [1.0, 2.0]
    jx = jet_ast.Variable("x", 1.0)
    assert isinstance(jx.eval(2.0), algebra.Jet) and number(jx.eval()) == 2.0
    assert isinstance(jx.eval_vector(), algebra.JetVector)
    with pytest.raises(TypeError):
        jx.eval(2)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
@pytest.mark.parametrize("shape", [(), (1,), (1, 1), (1, 1, 1)])
def test_a_numpy_array_of_one_element_evaluates_as_a_number_in_ast(dtype, shape):
    x = ast.Variable("x", 2.0)
    assert x.eval(np.full(shape, 3, dtype=dtype)) == 3.0 and x.type() == 1
    identity = ast.Function.Scalar([x], x)  # passes its argument on to x
    assert identity.eval(np.full(shape, 4, dtype=dtype)) == 4.0 and x.scalar() == 4.0
    assert ast.Expression.eval(x, np.ones(shape, dtype)) == 1.0


BAD_SETUP = """
from quorvane import ast
from quorvane.jet import ast as jet_ast
x, jx = ast.Variable("x", 1.0), jet_ast.Variable("x", 1.0)
t, f = x + x, ast.Function.Scalar([x], x)
"""

BAD_CALLS = {
    "Variable.eval(None)": "x.eval(None)",
    "jet Variable.eval(None)": "jx.eval(None)",
    "Transformation.eval(None)": "t.eval(None)",
    "Function.eval(None)": "f.eval(None)",
    "Value.eval(None)": "ast.Value(1.0).eval(None)",
    "eval(str)": "x.eval('1')",
    "eval(wrong keyword)": "x.eval(x=1.5)",
    "eval_vector(argument)": "x.eval_vector([1.0])",
    "eval(two arguments)": "x.eval(1.0, 2.0)",
    "eval(jet.ast node)": "x.eval(jx)",
    "class call, None self": "ast.Variable.eval(None)",
    "class call, None self, vector": "ast.Variable.eval_vector(None)",
    "class call, None self, Function": "ast.Function.eval_vector(None)",
    "class call, None self, argument": "ast.Function.eval(None, 1.0)",
    "class call, None self, Expression": "jet_ast.Expression.eval_vector(None)",
    "class call, wrong class": "ast.Variable.eval(t)",
    "class call, other module": "jet_ast.Expression.eval(x)",
}

test_bad_evaluation_calls = bad_input_test(BAD_SETUP, BAD_CALLS)
