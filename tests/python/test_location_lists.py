"""Lists of locations may be given as Python lists of 3-vectors or as (n, 3) arrays."""
import numpy as np
import pytest

import quorvane as q


@pytest.fixture
def locs():
    return np.random.default_rng(3).uniform(-10, 10, (50, 3))


@pytest.mark.parametrize("convert", [
    lambda a: a,                            # float64, C order
    np.asfortranarray,                      # float64, Fortran order
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],  # a strided view
    lambda a: a.astype(np.float32),         # converted
    lambda a: list(a),                      # list of (3,) arrays
    lambda a: [list(r) for r in a],         # list of lists
    lambda a: [r.reshape(3, 1) for r in a], # list of (3, 1) arrays
])
def test_every_form_gives_the_same_result(locs, convert):
    e = q.Ellipsoid(5, 2, 1, 30, 10, 0)
    expected = locs @ e.matrix().T
    given = convert(locs)
    if isinstance(given, np.ndarray) and given.dtype == np.float32:
        expected = given.astype(np.float64) @ e.matrix().T
    result = e.forward(given)
    assert isinstance(result, list) and all(r.shape == (3,) for r in result)
    np.testing.assert_allclose(np.array(result), expected, rtol=1e-14, atol=1e-14)


def test_integer_array_is_converted():
    result = q.Ellipsoid(1, 1, 1, 90, 0, 0).forward(np.arange(6).reshape(2, 3))
    np.testing.assert_array_equal(np.array(result), [[0, 1, 2], [3, 4, 5]])


@pytest.mark.parametrize("bad", [np.zeros((4, 2)), np.zeros((2, 4, 1)), np.array(["a", "b", "c"]),
                                 np.array([["a", "b", "c"]], dtype=object), "xyz"])
def test_wrong_shapes_and_types_raise_type_error(bad):
    with pytest.raises(TypeError):
        q.Ellipsoid(1, 1, 1, 90, 0, 0).forward(bad)


def test_empty_array_gives_empty_list():
    assert q.Ellipsoid(1, 1, 1, 90, 0, 0).forward(np.zeros((0, 3))) == []


def test_result_arrays_are_independent_and_own_their_data(locs):
    result = q.Ellipsoid(1, 1, 1, 90, 0, 0).forward(locs)
    assert all(r.flags.owndata and r.flags.writeable and r.dtype == np.float64 for r in result)
    result[0][:] = 0
    np.testing.assert_array_equal(result[1], locs[1])
    np.testing.assert_array_equal(locs[0], q.Ellipsoid(1, 1, 1, 90, 0, 0).forward(locs)[0])
