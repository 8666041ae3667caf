"""Conditional simulation by kriging of residuals."""
import math

import numpy as np
import pytest

import quorvane as q

ISO = q.Ellipsoid(1, 1, 1, 90, 0, 0)
COVS = [q.Covariance.spherical(1.0, q.Ellipsoid(2, 2, 2, 90, 0, 0))]
RNG = np.random.default_rng(3)
DATA_LOCS = [np.array(p) for p in RNG.uniform(0, 4, size=(12, 3))]
DATA = list(RNG.normal(size=12))
CORNERS = [np.zeros(3), np.full(3, 4.0)]


def test_data_locations_return_the_data():
    nb = q.Neighborhood(DATA_LOCS)
    for estimator in (q.OrdinaryKriging(COVS, 20), q.SimpleKriging(COVS, 0.0, 20)):
        for sim in (q.TBSIM(CORNERS, COVS, 3, 100), q.FIM(CORNERS, COVS, 3, 24, 2)):
            result = q.simulate(sim, estimator, DATA_LOCS, nb, DATA_LOCS, DATA, 2)
            np.testing.assert_allclose(result, DATA, rtol=0, atol=1e-8)


def test_zero_realisation_gives_the_interpolation_of_the_data():
    nb = q.Neighborhood(DATA_LOCS)
    targets = [np.array(p) for p in RNG.uniform(0, 4, size=(7, 3))]
    ok = q.OrdinaryKriging(COVS, 20)
    np.testing.assert_allclose(q.simulate(q.simulator([]), ok, targets, nb, DATA_LOCS, DATA),
                               ok(targets, nb, DATA_LOCS, DATA), rtol=0, atol=1e-12)


def test_empty_lists():
    nb = q.Neighborhood(DATA_LOCS)
    sim = q.TBSIM(CORNERS, COVS, 3, 20)
    ok = q.OrdinaryKriging(COVS, 20)
    assert q.simulate(sim, ok, [], nb, DATA_LOCS, DATA) == []
    # No data: no neighbour, so the kriged residual and the result are NaN.
    result = q.simulate(sim, ok, DATA_LOCS[:2], q.Neighborhood([]), [], [])
    assert len(result) == 2 and all(math.isnan(v) for v in result)


@pytest.mark.parametrize("call, error, message", [
    (lambda nb, sim, ok: q.simulate(sim, ok, DATA_LOCS, nb, DATA_LOCS, DATA[:-1]), ValueError, None),
    (lambda nb, sim, ok: q.simulate(sim, None, DATA_LOCS, nb, DATA_LOCS, DATA), TypeError,
     r"^simulate\(\): incompatible function arguments"),
    (lambda nb, sim, ok: q.simulate(sim, sim, DATA_LOCS, nb, DATA_LOCS, DATA), TypeError,
     r"^simulate\(\): estimator must be an Estimator, not SpatialFunction$"),
    (lambda nb, sim, ok: q.simulate(sim, ok, DATA_LOCS, None, DATA_LOCS, DATA), TypeError, None),
    (lambda nb, sim, ok: q.simulate(None, ok, DATA_LOCS, nb, DATA_LOCS, DATA), TypeError, None),
    (lambda nb, sim, ok: q.simulate(sim, ok, DATA_LOCS, nb, DATA_LOCS, "abc"), TypeError, None),
])
def test_bad_input(call, error, message):
    with pytest.raises(error, match=message):
        call(q.Neighborhood(DATA_LOCS), q.TBSIM(CORNERS, COVS, 3, 20), q.OrdinaryKriging(COVS, 20))


def test_conditional_moments_are_the_simple_kriging_ones():
    # With the exact model and a known zero mean, conditional values at a target
    # have the simple-kriging estimate as mean and its variance as variance.
    locs = [np.array([0.0, 0, 0]), np.array([1.0, 0, 0]), np.array([0.0, 1.2, 0])]
    data = [0.8, -0.5, 1.1]
    target = np.array([0.6, 0.5, 0.2])
    cov = COVS[0]
    K = np.array([[cov(a - b) for b in locs] for a in locs])
    k = np.array([cov(target - a) for a in locs])
    w = np.linalg.solve(K, k)
    mean, var = w @ data, cov(np.zeros(3)) - w @ k
    nb = q.Neighborhood(locs)
    sk = q.SimpleKriging(COVS, 0.0, 10)
    corners = [np.full(3, -1.0), np.full(3, 2.0)]
    values = np.array([q.simulate(q.TBSIM(corners, COVS, s, 100), sk, [target], nb, locs, data, 1)[0]
                       for s in range(800)])
    n = len(values)
    assert abs(values.mean() - mean) < 4 * math.sqrt(var / n)
    assert abs(values.var(ddof=1) - var) < 4 * var * math.sqrt(2 / (n - 1)) + 0.01
