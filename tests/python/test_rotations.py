import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937, uniform


def cayley_from_draws(N, min_v, max_v, seed):
    """The orthogonal matrix recomputed with NumPy from the engine's draws, row by row over the upper triangle."""
    engine, draw = MT19937(seed), uniform(min_v, max_v)
    K = np.zeros((N, N))
    for i in range(N - 1):
        for j in range(i + 1, N):
            K[i, j] = draw(engine)
            K[j, i] = -K[i, j]
    I = np.eye(N)
    return (I - K) @ np.linalg.inv(I + K)


@pytest.mark.parametrize("N, min_v, max_v, seed", [(2, -10.0, 10.0, 5), (3, -1.0, 1.0, 5), (5, 0.0, 3.0, 77),
                                                   (8, -10.0, 10.0, 2**31 + 5 - 2**32), (4, 2.0, 2.0, 1)])
def test_random_matrices_are_rotations_from_the_engine_draws(N, min_v, max_v, seed):
    Q = q.create_random_orthogonal_matrix(N, min_v, max_v, seed)
    R = q.create_random_rotation(N, min_v, max_v, seed)
    assert Q.shape == R.shape == (N, N) and Q.dtype == np.float64
    np.testing.assert_allclose(Q, cayley_from_draws(N, min_v, max_v, seed % 2**32), atol=1e-12)
    np.testing.assert_allclose(R, Q @ Q, atol=1e-14)
    for M in (Q, R):
        np.testing.assert_allclose(M @ M.T, np.eye(N), atol=1e-12)
        assert np.linalg.det(M) == pytest.approx(1.0, abs=1e-12)
    np.testing.assert_array_equal(Q, q.create_random_orthogonal_matrix(N, min_v, max_v, seed))


def test_one_by_one_rotation_is_one():
    assert q.create_random_rotation(1, -10.0, 10.0, 5).tolist() == [[1.0]]
    assert q.create_random_orthogonal_matrix(1, -10.0, 10.0, 5).tolist() == [[1.0]]


@pytest.mark.parametrize("call, match", [
    (lambda: q.create_random_rotation(0, -1.0, 1.0, 1), "N must be at least 1"),
    (lambda: q.create_random_orthogonal_matrix(-3, -1.0, 1.0, 1), "N must be at least 1"),
    (lambda: q.create_random_rotation(3, float("nan"), 1.0, 1), "min_v and max_v must be finite"),
    (lambda: q.create_random_orthogonal_matrix(3, -1.0, float("inf"), 1), "min_v and max_v must be finite"),
    # Finite ends whose distance overflows would make every entry NaN.
    (lambda: q.create_random_orthogonal_matrix(3, -1e308, 1e308, 1), "max_v - min_v must be finite"),
    (lambda: q.create_random_rotation(2, 1.5e308, -1.5e308, 1), "max_v - min_v must be finite"),
])
def test_random_matrices_refuse_bad_arguments(call, match):
    with pytest.raises(ValueError, match=match):
        call()


def test_random_matrices_take_no_defaults():
    with pytest.raises(TypeError):
        q.create_random_rotation(3, -1.0, 1.0)


@pytest.mark.parametrize("shape", [(5, 3), (4, 2), (3, 2), (2, 5), (40, 20), (1, 1)])
def test_svd_reconstructs_and_matches_numpy(shape):
    A = np.random.default_rng(sum(shape)).normal(size=shape)
    m, n = shape
    k = min(shape)
    s, U, V, t = q.compute_svd_decomposition(A)
    assert (s.shape, U.shape, V.shape, t.shape) == ((k,), (m, k), (n, k), (k,))
    np.testing.assert_allclose(s, np.linalg.svd(A, compute_uv=False), rtol=1e-12)
    assert np.all(np.diff(s) <= 0)
    np.testing.assert_allclose(U @ np.diag(s) @ V.T, A, atol=1e-12)
    np.testing.assert_allclose(U.T @ U, np.eye(k), atol=1e-12)
    np.testing.assert_allclose(V.T @ V, np.eye(k), atol=1e-12)
    np.testing.assert_allclose(t, s * n / np.sqrt(m), rtol=1e-15)
    _, _, _, t_surface = q.compute_svd_decomposition(A, is_surface=True)
    np.testing.assert_allclose(t_surface, s * n / np.sqrt(m * n), rtol=1e-15)


def test_svd_scaled_values_for_4_by_2():
    A = np.arange(8.0).reshape(4, 2) ** 1.5
    s, _, _, t = q.compute_svd_decomposition(A)
    np.testing.assert_allclose(t, s, rtol=1e-15)
    np.testing.assert_allclose(q.compute_svd_decomposition(A, True)[3], s * 2 / np.sqrt(8), rtol=1e-15)


@pytest.mark.parametrize("shape", [(6, 3), (3, 3), (50, 5)])
def test_optimum_rotation_whitens_and_inverts(shape):
    A = np.random.default_rng(3).normal(size=shape) @ np.triu(np.ones((shape[1], shape[1])))
    R, R_inv, Rt_inv, Rt = q.compute_optimum_rotation(A)
    n = shape[1]
    for M in (R, R_inv, Rt_inv, Rt):
        assert M.shape == (n, n)
    np.testing.assert_allclose(R @ R_inv, np.eye(n), atol=1e-10)
    np.testing.assert_allclose(Rt_inv @ Rt, np.eye(n), atol=1e-10)
    np.testing.assert_allclose(Rt, R_inv.T, atol=1e-12)
    np.testing.assert_allclose(Rt_inv, R.T, atol=1e-12)
    # Turned onto the principal axes and divided by the scaled singular values, the
    # columns are uncorrelated with equal sums of squares m / n^2.
    Z = A @ R
    m = shape[0]
    np.testing.assert_allclose(Z.T @ Z, np.eye(n) * m / n**2, atol=1e-9)


def test_optimum_rotation_keeps_unit_scale_without_spread():
    zeros = np.zeros((3, 2))
    _, _, V, _ = q.compute_svd_decomposition(zeros)
    R, R_inv, Rt_inv, Rt = q.compute_optimum_rotation(zeros)
    for got, want in ((R, V), (R_inv, V.T), (Rt_inv, V.T), (Rt, V)):
        np.testing.assert_array_equal(got, want)
    flat = np.array([[1.0, 0.0], [2.0, 0.0], [4.0, 0.0]])
    results = q.compute_optimum_rotation(flat)
    assert all(np.all(np.isfinite(r)) for r in results)
    np.testing.assert_allclose(results[0] @ results[1], np.eye(2), atol=1e-12)


def test_matrix_arguments_convert_and_are_not_changed():
    A = [[1, 2], [3, 4], [5, 7]]
    s, _, _, _ = q.compute_svd_decomposition(A)
    np.testing.assert_allclose(s, np.linalg.svd(np.array(A, float), compute_uv=False))
    column = np.array([3.0, 4.0])
    s, U, V, _ = q.compute_svd_decomposition(column)  # one-dimensional: a (2, 1) matrix
    assert s.tolist() == [5.0] and U.shape == (2, 1) and V.shape == (1, 1)
    B = np.random.default_rng(1).normal(size=(4, 3))
    B_copy = B.copy()
    q.compute_optimum_rotation(B)
    np.testing.assert_array_equal(B, B_copy)


@pytest.mark.parametrize("f", [q.compute_svd_decomposition, q.compute_optimum_rotation])
@pytest.mark.parametrize("A", [np.zeros((0, 3)), np.zeros((3, 0)), np.array([[1.0, np.nan], [2.0, 3.0]]),
                               np.array([[1.0, 2.0], [np.inf, 3.0]])])
def test_decompositions_refuse_empty_or_non_finite_matrices(f, A):
    with pytest.raises(ValueError, match="A must"):
        f(A)


def test_optimum_rotation_needs_as_many_rows_as_columns():
    A = np.random.default_rng(2).normal(size=(2, 3))
    assert q.compute_svd_decomposition(A)[2].shape == (3, 2)
    with pytest.raises(ValueError, match="at least as many rows as columns"):
        q.compute_optimum_rotation(A)
    with pytest.raises(TypeError):
        q.compute_optimum_rotation(None)
