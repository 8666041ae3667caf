"""Lists of values (data, values, weights) may be given as Python lists or as 1-D
NumPy arrays, read in one pass; every form gives the same results."""
import numpy as np
import pytest

import quorvane as q

RNG = np.random.default_rng(8)
LOCS = RNG.uniform(0, 50, (60, 3))
VALUES = RNG.normal(size=60)
COVS = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
NB = q.Neighborhood(LOCS)
TARGETS = RNG.uniform(0, 50, (10, 3))

# Every kind of binding that takes a list of floats, called with the values.
CALLS = {
    "ordinary kriging": lambda v: q.compute_ordinary_kriging(TARGETS, LOCS, v, COVS, NB, 12),
    "simple kriging": lambda v: q.compute_simple_kriging(TARGETS, LOCS, v, COVS, 0.2, NB, 12),
    "estimator": lambda v: q.OrdinaryKriging(COVS, 12)(TARGETS, NB, LOCS, v, 1),
    "k-fold": lambda v: q.kfold_cross_validation_using_ok(LOCS, v, COVS, 30.0, n_partition_size=3, n_threads=1),
    "folds": lambda v: q.create_folds(LOCS, v, 20.0, 10, 3),
    "variogram": lambda v: q.compute_exp_variogram(LOCS, v, n_centers=10, n_lags=5, n_directions=4,
                                                   n_threads=1).variogram(),
    "data distribution": lambda v: q.data_distribution(v, np.abs(v) + 1.0)(q.RNG(3)),
    "normal scores": lambda v: q.NScore(q.data_distribution(VALUES.tolist()), q.gaussian_distribution(), 2000,
                                        5).forward(v, 1),
}

FORMS = {
    "float64": lambda a: a,
    "strided view": lambda a: np.repeat(a, 2)[::2],
    "float32": lambda a: a.astype(np.float32),
    "list": lambda a: a.tolist(),
    "list of NumPy floats": lambda a: list(a),
}


def normalise(result):
    """Results as nested lists of floats, NaN kept, arrays as lists."""
    if isinstance(result, (list, tuple)):
        return [normalise(r) for r in result]
    if isinstance(result, np.ndarray):
        return result.tolist()
    return result


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("call", CALLS)
def test_every_form_gives_the_same_result(call, form):
    values = VALUES.astype(np.float32).astype(np.float64) if form == "float32" else VALUES
    expected = normalise(CALLS[call](values.tolist()))
    got = normalise(CALLS[call](FORMS[form](values)))
    np.testing.assert_equal(got, expected)


def test_integer_and_boolean_arrays_are_converted():
    ints = np.arange(60) % 7
    expected = q.compute_ordinary_kriging(TARGETS, LOCS, [float(i) for i in ints], COVS, NB, 12)
    assert q.compute_ordinary_kriging(TARGETS, LOCS, ints, COVS, NB, 12) == expected
    flags = ints > 3
    assert q.compute_ordinary_kriging(TARGETS, LOCS, flags, COVS, NB, 12) == \
        q.compute_ordinary_kriging(TARGETS, LOCS, flags.astype(float).tolist(), COVS, NB, 12)


@pytest.mark.parametrize("bad", [VALUES.reshape(20, 3), VALUES.astype(str), VALUES.astype(object).reshape(20, 3),
                                 np.float64(1.0), "values"])
def test_wrong_shapes_and_types_raise_type_error(bad):
    with pytest.raises(TypeError):
        q.compute_ordinary_kriging(TARGETS, LOCS, bad, COVS, NB, 12)


def test_a_wrong_length_is_refused_as_with_a_list():
    with pytest.raises(ValueError):
        q.compute_ordinary_kriging(TARGETS, LOCS, VALUES[:-1], COVS, NB, 12)
    assert q.compute_ordinary_kriging([], LOCS, VALUES, COVS, NB, 12) == ([], [])


def test_results_are_lists_of_floats():
    e, v = q.compute_ordinary_kriging(TARGETS, LOCS, VALUES, COVS, NB, 12)
    assert isinstance(e, list) and all(type(x) is float for x in e + v)
