import math
import multiprocessing
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import quorvane
from quorvane import algebra
from algebra_text import jet, jet_vector, numbers, real_vector, rows
from expression_values import number, vector

Real, Jet = algebra.Real, algebra.Jet
RealVector, JetVector = algebra.RealVector, algebra.JetVector
RealMatrix, JetMatrix = algebra.RealMatrix, algebra.JetMatrix

VECTORS = [RealVector, JetVector]
MATRICES = [RealMatrix, JetMatrix]


def test_submodules_and_classes():
    import quorvane.algebra
    from quorvane.jet import ast as jet_ast

    assert jet_ast is quorvane.jet.ast
    assert quorvane.ast is not quorvane.jet.ast
    public = sorted(name for name in dir(algebra) if not name.startswith("_"))
    assert public == ["EmptyMatrixError", "Jet", "JetMatrix", "JetVector", "Real", "RealMatrix", "RealVector"]
    assert [n for n in dir(quorvane.jet) if not n.startswith("_")] == ["ast"]
    assert RealVector.__name__ == "RealVector" and JetMatrix.__name__ == "JetMatrix"


@pytest.mark.parametrize(
    "x, text",
    [(2.5, "2.5"), (1.0, "1"), (0.1, "0.1"), (1 / 3, "0.333333"), (123456.0, "123456"),
     (1234567.0, "1.23457e+06"), (999999.5, "1e+06"), (1e6, "1e+06"), (1e-4, "0.0001"),
     (1e-5, "1e-05"), (-0.0, "-0"), (math.inf, "inf"), (-math.inf, "-inf"), (math.nan, "nan")],
)
def test_number_texts(x, text):
    assert Real.__str__(x) == text and Real.__repr__(x) == text


@pytest.mark.parametrize(
    "value, str_text, repr_text",
    [
        (Jet(1.5), "[1.5 ; 0, 0, 0, 0, 0, 0, 0]", "[1.5 ; 0, 0, 0, 0, 0, 0, 0]"),
        (RealVector([1.0, 2.5]), "[1,2.5,]", "[1,2.5,]"),
        (JetVector([1.0, 2.0]), "[[1 ; 0, 0, 0, 0, 0, 0, 0][2 ; 0, 0, 0, 0, 0, 0, 0]]",
         "[[1 ; 0, 0, 0, 0, 0, 0, 0],[2 ; 0, 0, 0, 0, 0, 0, 0],]"),
        (RealVector([]), "[]", "[]"),
        (JetVector([]), "[]", "[]"),
        (RealMatrix([[1.0, 2.0], [3.0, 4.0]]), "[[1,2,],[3,4,],]", "[[1,2,],[3,4,],]"),
        (RealMatrix([[1.0, 2.0], [3.0]]), "[[1,2,],[3,],]", "[[1,2,],[3,],]"),
        (RealMatrix([]), "[]", "[]"),
        (RealMatrix([[]]), "[[],]", "[[],]"),
        (JetMatrix([[1.0]]), "[[[1 ; 0, 0, 0, 0, 0, 0, 0],],]", "[[[1 ; 0, 0, 0, 0, 0, 0, 0],],]"),
    ],
)
def test_text_forms(value, str_text, repr_text):
    assert str(value) == str_text
    assert repr(value) == repr_text


def test_real_methods_take_and_return_floats():
    assert Real.__sub__(1.0, 3.0) == -2.0
    assert Real.__rsub__(1.0, 3.0) == 2.0
    assert Real.__rtruediv__(4.0, 2.0) == 0.5
    assert Real.__truediv__(1.0, 0.0) == math.inf
    assert Real.__add__(1.0, 2.0) == 3.0 and Real.__mul__(2.0, 3.0) == 6.0
    r = Real(2.5)  # an object of its own, which is not a float
    for refused in (lambda: r + 1.0, lambda: 1.0 + r, lambda: repr(r), lambda: Real()):
        with pytest.raises(TypeError):
            refused()


def test_jet_arithmetic_and_conversions():
    assert jet(Jet(2.0) * Jet(3.0)) == (6.0, [0.0] * 7)
    assert jet(Jet(1.0) + 2.0)[0] == 3.0  # a float converts to a Jet
    assert jet(2.0 - Jet(3.0))[0] == -1.0  # reflected: other - self
    assert jet(2.0 / Jet(4.0))[0] == 0.5
    assert jet(Jet(value=True))[0] == 1.0 and jet(Jet(2))[0] == 2.0
    value, derivatives = jet(Jet(1.0) / Jet(0.0))
    assert value == math.inf and all(math.isnan(d) for d in derivatives)
    for refused in (lambda: Jet(1.0) + 2, lambda: Jet(1.0) * None, lambda: Jet()):
        with pytest.raises(TypeError):
            refused()


@pytest.mark.parametrize("cls", VECTORS)
def test_vector_arithmetic(cls):
    a, b = cls([1.0, 2.0]), cls([10.0, 20.0, 30.0])
    assert vector(a + b) == [11.0, 22.0]  # the left operand's length
    assert vector(cls([1.0, 2.0, 3.0]) - cls([1.0])) == [0.0, 2.0, 3.0]
    assert vector([1.0, 2.0, 3.0] + cls([10.0, 20.0])) == [11.0, 22.0]
    assert vector([5.0, 5.0, 5.0] - cls([1.0, 2.0])) == [4.0, 3.0, 5.0]  # the list's length
    assert vector(cls([0.5, 0.5]) - [1.0, 2.0]) == [-0.5, -1.5]
    assert vector(2.0 * a) == [2.0, 4.0] and vector(a / 2.0) == [0.5, 1.0]
    c, d = cls([1.0, 2.0]), cls([3.0, 4.0])
    for product in (c * d, c.dot(d), [1.0, 2.0] * d, c * [3.0, 4.0]):
        assert number(product) == 11.0
    assert number(cls([1.0, 2.0, 3.0]) * cls([1.0])) == 1.0
    assert number(cls([3.0, 4.0]).norm()) == 5.0
    assert number(cls([]).norm()) == 0.0
    assert vector(cls([]) + cls([])) == []
    assert vector(cls([1.0]) / 0.0) == [math.inf]
    for refused in (lambda: a + None, lambda: a * "2", lambda: [1, 2] - a, lambda: a.dot(other=b), lambda: cls()):
        with pytest.raises(TypeError):
            refused()


def test_int_scalars_convert_for_reals_only():
    v = RealVector([1.0, 2.0])
    assert real_vector(v * 2) == [2.0, 4.0] and real_vector(RealVector([2.0, 4.0]) / 1) == [2.0, 4.0]
    assert real_vector(RealVector([1, 2])) == [1.0, 2.0]
    j = JetVector([1.0, 2.0])
    assert jet_vector(j * Jet(2.0)) == [2.0, 4.0]
    assert jet_vector(JetVector([Jet(1.0), 2.5])) == [1.0, 2.5]
    for refused in (lambda: j * 2, lambda: 2 * j, lambda: Jet(2.0) * j):
        with pytest.raises(TypeError):
            refused()


def test_jet_norm_at_zero_has_nan_derivatives():
    value, derivatives = jet(JetVector([0.0, 0.0]).norm())
    assert value == 0.0 and all(math.isnan(d) for d in derivatives)
    value, derivatives = jet(JetMatrix([[]]).norm())
    assert value == 0.0 and all(math.isnan(d) for d in derivatives)


@pytest.mark.parametrize("cls", MATRICES)
def test_matrix_elementwise_arithmetic_keeps_the_left_shape(cls):
    assert rows(cls([[1.0, 2.0, 3.0]]) + cls([[10.0], [20.0]])) == [[11.0, 2.0, 3.0]]
    assert rows(cls([[10.0], [20.0]]) + cls([[1.0, 2.0, 3.0]])) == [[11.0], [20.0]]
    assert rows(cls([[1.0, 2.0, 3.0]]) - cls([[10.0], [20.0]])) == [[-9.0, 2.0, 3.0]]
    assert rows([[5.0, 5.0]] - cls([[1.0, 2.0]])) == [[4.0, 3.0]]
    assert rows([[1.0], [2.0]] - cls([[10.0, 20.0]])) == [[-9.0], [2.0]]
    assert rows([[1.0], [2.0]] + cls([[10.0, 20.0]])) == [[11.0, 20.0]]
    assert rows(cls([]) + cls([[1.0]])) == [] and rows(cls([[1.0]]) + cls([])) == [[1.0]]
    assert rows(2.0 * cls([[1.0, 2.0]])) == [[2.0, 4.0]]
    assert rows(cls([[3.0, 6.0]]) / 3.0) == [[1.0, 2.0]]
    (quotients,) = rows(RealMatrix([[1.0, -2.0, 0.0]]) / 0.0)
    assert quotients[:2] == [math.inf, -math.inf] and math.isnan(quotients[2])


def test_real_matrix_true_division_by_a_scalar():
    # Each element divided by 3.0, which differs from a product with 1/3.
    x = 0.1 * 3
    assert numbers(str(RealMatrix([[x]]) / 3.0)) == numbers(Real.__str__(x / 3.0))


@pytest.fixture
def matrices():
    rng = np.random.default_rng(7)
    return rng.normal(size=(3, 3)) + 3 * np.eye(3), rng.normal(size=(3, 3)), rng.normal(size=3)


def close(got, expected):
    np.testing.assert_allclose(np.array(got, dtype=float), expected, rtol=2e-5, atol=2e-5)


@pytest.mark.parametrize("cls, vector_cls", [(RealMatrix, RealVector), (JetMatrix, JetVector)])
def test_linear_algebra_agrees_with_numpy(cls, vector_cls, matrices):
    a, b, v = matrices
    A, B, V = cls(a.tolist()), cls(b.tolist()), vector_cls(v.tolist())
    close(vector(A * V), a @ v)
    close(rows(A * B), a @ b)
    close(rows(b.tolist() * A), b @ a)  # a list of lists on the left: its own product
    close(vector(v.tolist() * A), v @ a)  # a row vector on the left: v^T A
    close(rows(B / A), b @ np.linalg.inv(a))
    close(rows(A / V), (np.linalg.inv(a) @ v)[:, None])
    close(rows(A.inverse()), np.linalg.inv(a))
    close([number(A.norm())], [np.linalg.norm(a)])


def test_matrix_products_worked_examples():
    m = RealMatrix([[1.0, 2.0], [3.0, 4.0]])
    assert real_vector(m * RealVector([1.0, 1.0])) == [3.0, 7.0]
    assert real_vector(RealMatrix([[1.0, 2.0, 3.0]]) * RealVector([1.0, 1.0, 1.0])) == [6.0]
    assert real_vector(RealMatrix([[]]) * RealVector([])) == [0.0]
    assert rows(RealMatrix([[1.0, 2.0, 3.0]]) * RealMatrix([[1.0], [1.0], [1.0]])) == [[6.0]]
    assert rows(RealMatrix([[2.0, 0.0], [0.0, 4.0]]) / RealVector([2.0, 4.0])) == [[1.0], [1.0]]
    assert rows(RealMatrix([[0.0, 1.0], [1.0, 0.0]]).inverse()) == [[0.0, 1.0], [1.0, 0.0]]
    assert rows(RealMatrix([[1.0, 2.0, 3.0], [4.0]])) == [[1.0, 2.0, 3.0], [4.0]]
    assert math.isclose(RealMatrix([[1.0, 2.0], [3.0]]).norm(), math.sqrt(14))
    singular = rows(RealMatrix([[1.0, 2.0], [2.0, 4.0]]).inverse())
    assert not all(math.isfinite(x) for row in singular for x in row)


@pytest.mark.parametrize("cls", MATRICES)
@pytest.mark.parametrize(
    "operation, error",
    [
        (lambda M: M([[1.0, 2.0], [3.0, 4.0]]) * [1.0, 1.0, 1.0], ValueError),
        (lambda M: M([[1.0, 2.0, 3.0]]).inverse(), ValueError),
        (lambda M: M([[1.0, 2.0], [3.0, 4.0]]) / M([[1.0, 2.0, 3.0]]), ValueError),
        (lambda M: M([[1.0, 2.0, 3.0]]) / M([[2.0]]), ValueError),
        (lambda M: M([[]]) * M([[1.0]]), ValueError),
        (lambda M: M([[1.0], [2.0, 3.0]]).norm(), ValueError),
        (lambda M: [1.0, 2.0, 3.0] * M([[1.0, 2.0], [3.0, 4.0]]), ValueError),
        (lambda M: M([]).norm(), IndexError),
        (lambda M: M([]) * M([[1.0]]), IndexError),
        (lambda M: M([]).inverse(), IndexError),
        (lambda M: M([[1.0]]) / None, TypeError),
    ],
)
def test_matrix_shape_errors(cls, operation, error):
    with pytest.raises(error):
        operation(cls)


@pytest.mark.parametrize("cls", MATRICES)
@pytest.mark.parametrize(
    "operation, operand",
    [
        (lambda M: M([]).norm(), "the matrix"),
        (lambda M: M([]).inverse(), "the inverted matrix"),
        (lambda M: M([]) * M([[1.0]]), "the left matrix"),
        (lambda M: M([[1.0]]) * M([]), "the right matrix"),
        (lambda M: [[1.0]] * M([]), "the right matrix"),
        (lambda M: M([]) * [1.0], "the matrix"),
        (lambda M: [1.0] * M([]), "the matrix"),
        (lambda M: M([]) / M([[1.0]]), "the divided matrix"),
        (lambda M: M([[1.0]]) / M([]), "the divisor matrix"),
        (lambda M: M([]) / [1.0], "the matrix"),
    ],
)
def test_an_empty_matrix_is_named_where_its_shape_is_needed(cls, operation, operand):
    # A matrix without rows has no column count, so no dense form; the error is
    # a ValueError and an IndexError as well, for callers that catch the range check.
    text = f"^{operand} is empty: a matrix without rows has no column count$"
    with pytest.raises(algebra.EmptyMatrixError, match=text) as raised:
        operation(cls)
    assert isinstance(raised.value, ValueError) and isinstance(raised.value, IndexError)


EMPTY_NORM_TEXT = "the matrix is empty: a matrix without rows has no column count"


def empty_matrix_norm():
    return RealMatrix([]).norm()


def test_an_empty_matrix_error_pickles_with_its_message():
    with pytest.raises(algebra.EmptyMatrixError) as raised:
        empty_matrix_norm()
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        copy = pickle.loads(pickle.dumps(raised.value, protocol))
        assert type(copy) is algebra.EmptyMatrixError and str(copy) == EMPTY_NORM_TEXT


def test_an_empty_matrix_error_comes_back_from_a_process_pool():
    # A fresh interpreter, as any start method may give: the class is found by
    # its name there and here.
    with ProcessPoolExecutor(max_workers=1, mp_context=multiprocessing.get_context("spawn")) as pool:
        with pytest.raises(algebra.EmptyMatrixError, match=f"^{EMPTY_NORM_TEXT}$"):
            pool.submit(empty_matrix_norm).result()


@pytest.mark.parametrize("cls, vector_cls", list(zip(MATRICES, VECTORS)))
def test_a_matrix_of_empty_rows_is_r_by_0(cls, vector_cls):
    m = cls([[], []])
    assert vector(m * vector_cls([])) == [0.0, 0.0]
    assert vector([1.0, 2.0] * m) == []
    assert number(m.norm()) == 0.0


def test_implicit_conversions_follow_the_overload_order():
    m = RealMatrix([[1.0, 2.0], [3.0, 4.0]])
    assert isinstance(m * [1.0, 2.0], RealVector)  # a list of floats is a vector
    assert rows(m * [[1.0], [2.0]]) == [[5.0], [11.0]]  # a list of lists is a matrix, even of one column
    assert isinstance(m * np.ones((2, 2)), RealMatrix)
    assert isinstance(m * np.ones(2), RealVector)
    assert real_vector(m * np.ones((2, 1)).ravel()) == [3.0, 7.0]
    assert real_vector(RealVector([1.0, 1.0]) + np.array([[1.0], [2.0]])) == [2.0, 3.0]  # a column is a vector
    assert isinstance(m * np.ones((2, 1)), RealMatrix)
    assert real_vector(RealVector(vector=[1.0, 2.0])) == [1.0, 2.0]
    for refused in (lambda: m * [1, 2], lambda: m * np.ones((2, 2), dtype=np.int64), lambda: m * "ab",
                    lambda: RealVector([1.0]) + np.ones(1, dtype=np.float32), lambda: m * JetMatrix([[1.0]]),
                    lambda: JetMatrix([[1.0]]) * m, lambda: RealMatrix()):
        with pytest.raises(TypeError):
            refused()


def test_a_zero_dimensional_array_is_taken_as_a_number():
    # It claims to be a sequence but has no length: the conversions to a vector
    # or a matrix decline it, and the scalar overload after them takes it.
    assert real_vector(RealVector([1.0, 2.0]) * np.array(3.0)) == [3.0, 6.0]
    assert rows(RealMatrix([[1.0, 2.0]]) * np.array(2.0)) == [[2.0, 4.0]]
    for refused in (lambda: JetVector([1.0]) * np.array(3.0), lambda: JetMatrix([[1.0]]) * np.array(3.0),
                    lambda: quorvane.jet.ast.Variable("x", 1.0) + np.array(3.0)):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            refused()


def test_constructor_signatures_are_listed_in_registration_order():
    def listing(cls):
        with pytest.raises(TypeError) as raised:
            cls(None)
        return [line.split("(", 1)[1] for line in str(raised.value).splitlines() if line.strip()[:2] in ("1.", "2.", "3.", "4.")]

    assert listing(RealVector) == [
        "vector: list[float])", "vector: quorvane.algebra.RealVector)", "vector: list[float])", "vector: list[float])"]
    assert listing(JetVector) == [
        "vector: list[float])", "vector: quorvane.algebra.JetVector)", "vector: list[quorvane.algebra.Jet])",
        "vector: list[float])"]
    assert listing(JetMatrix) == [
        "matrix: list[list[float]])", "matrix: list[list[float]])", "matrix: list[list[quorvane.algebra.Jet]])"]
