"""Realised first and second moments of simulations against the models.

Each estimate is a mean over seeds of per-seed averages over well separated
points, compared with the model within four standard errors (from the spread
of the per-seed averages) plus a small allowance for grid discretisation.
"""
import math

import numpy as np
import pytest

import quorvane as q

ISO = q.Ellipsoid(1, 1, 1, 90, 0, 0)


def spherical(h):
    return np.where(h < 1, 1 - 1.5 * h + 0.5 * h**3, 0.0)


def gaussian(h):
    return np.exp(-3 * h**2)


def exponential(h):
    return np.exp(-3 * h)


def grid_points(origin, spacing, n):
    i = np.arange(n)
    g = np.stack(np.meshgrid(i, i, i, indexing="ij"), axis=-1).reshape(-1, 3)
    return origin + spacing * g


def moments(make, base, lags, n_seeds):
    """Per lag: mean over seeds of mean z(x) z(x + lag); also the mean and the
    variance at the base points. Returns (estimates, standard errors)."""
    rows = []
    for s in range(n_seeds):
        z = make(1000 + 13 * s)
        v0 = np.array(z.simulate(list(base), 1))
        row = [v0.mean(), np.mean(v0 * v0)]
        for lag in lags:
            row.append(np.mean(v0 * np.array(z.simulate(list(base + lag), 1))))
        rows.append(row)
    rows = np.array(rows)
    return rows.mean(axis=0), rows.std(axis=0, ddof=1) / math.sqrt(n_seeds)


def check(est, se, expected, allowance):
    for e, s, x in zip(est, se, expected):
        assert abs(e - x) <= 4 * s + allowance, (e, s, x)


# Turning bands: isotropic structures at lags in several directions.
@pytest.mark.parametrize("make_cov, model", [
    (q.Covariance.spherical, spherical),
    (q.Covariance.exponential, exponential),
    (q.Covariance.gaussian, gaussian),
])
def test_turning_bands_moments(make_cov, model):
    cov = make_cov(2.0, ISO)
    base = grid_points(np.zeros(3), 3.0, 5)
    corners = [np.zeros(3), np.full(3, 13.0)]
    lags = [np.array([0.2, 0, 0]), np.array([0, 0.3, 0.4]), np.array([0.6, 0.6, 0.6]) / math.sqrt(3), np.array([0, 0, 1.2])]
    est, se = moments(lambda s: q.TBSIM(corners, cov, s, 100), base, lags, 150)
    h = np.array([np.linalg.norm(l) for l in lags])
    check(est, se, [0.0, 2.0, *(2.0 * model(h))], 0.01)


def test_anisotropic_gaussian_follows_its_ranges():
    # Ranges 4, 2, 1 along x, y, z: these lags are all half a range apart.
    cov = q.Covariance.gaussian(1.0, q.Ellipsoid(4, 2, 1, 90, 0, 0))
    base = grid_points(np.zeros(3), 5.0, 4)
    corners = [np.zeros(3), np.full(3, 17.0)]
    lags = [np.array([2.0, 0, 0]), np.array([0, 1.0, 0]), np.array([0, 0, 0.5]), np.array([2.0, 1.0, 0])]
    est, se = moments(lambda s: q.TBSIM(corners, cov, s, 100), base, lags, 150)
    check(est, se, [0, 1, *gaussian(np.array([0.5, 0.5, 0.5, math.sqrt(0.5)]))], 0.01)


def test_nugget_adds_variance_only():
    covs = [q.Covariance.spherical(1.0, ISO), q.Covariance.nugget(0.5)]
    # FIM cells of 0.15 from -0.3: points on cell centres, lags of 2 and 5 cells.
    corners = [np.zeros(3), np.full(3, 4.0)]
    base = grid_points(np.full(3, -0.3 + 0.075), 1.2, 4)
    lags = [np.array([0.3, 0, 0]), np.array([0, 0.75, 0])]
    for make in (lambda s: q.TBSIM(corners, covs, s, 100), lambda s: q.FIM(corners, covs, s, 40, 1)):
        est, se = moments(make, base, lags, 120)
        check(est, se, [0, 1.5, *spherical(np.array([0.3, 0.75]))], 0.03)


# Fourier integral method: points on cell centres, lags of whole cells, so the
# grid's own covariance is compared with the model at those lags.
@pytest.mark.parametrize("make_cov, model", [
    (q.Covariance.spherical, spherical),
    (q.Covariance.exponential, exponential),
    (q.Covariance.gaussian, gaussian),
])
def test_fim_moments(make_cov, model):
    cov = make_cov(1.5, ISO)
    n, length = 30, 4.0
    cell = 1.5 * length / n  # 0.2
    corners = [np.zeros(3), np.full(3, length)]
    base = grid_points(np.full(3, -2 * cell + 0.5 * cell), 6 * cell, 4)
    lags = [np.array([cell, 0, 0]), np.array([0, 2 * cell, 0]), np.array([0, 0, 5 * cell]), np.array([cell, cell, 0])]
    est, se = moments(lambda s: q.FIM(corners, cov, s, n, 1), base, lags, 200)
    h = np.array([np.linalg.norm(l) for l in lags])
    check(est, se, [0, 1.5, *(1.5 * model(h))], 0.03)


def test_fim_anisotropy_and_thread_pinning():
    cov = q.Covariance.exponential(1.0, q.Ellipsoid(3, 1.5, 1, 90, 0, 0))
    corners = [np.zeros(3), np.array([12.0, 6.0, 4.0])]
    base = [np.array([1.0 + 3 * i, 1.0 + 1.5 * j, 1.0 + k]) for i in range(3) for j in range(3) for k in range(3)]
    base = np.array(base)
    lags = [np.array([1.5, 0, 0]), np.array([0, 0.75, 0]), np.array([0, 0, 0.5])]
    est, se = moments(lambda s: q.FIM(corners, cov, s, 40, 2), base, lags, 200)
    check(est, se, [0, 1, *exponential(np.full(3, 0.5))], 0.04)


def test_generators_keep_the_model_far_from_the_origin():
    # A box far from the origin: every rotation must keep the locations on the
    # base grid and the realisations correlated as the model says.
    cov = q.Covariance.spherical(1.0, q.Ellipsoid(4, 2, 2, 90, 0, 0))
    lo = np.array([1000.0, -2000.0, 500.0])
    corners = [lo, lo + 12.0]
    base = lo + grid_points(np.zeros(3), 4.0, 3) + 0.5
    lags = [np.array([1.2, 0, 0]), np.array([0, 0.6, 0]), np.array([0, 0, 1.6])]
    expected = [0, 1, *spherical(np.array([0.3, 0.3, 0.8]))]

    def realisation(s):
        return q.SimulatorGenerator.TBSIM(corners, cov, s, 30, 2, 40)(s + 1)

    est, se = moments(realisation, base, lags, 80)
    check(est, se, expected, 0.06)

    # Many rotations of one base realisation also average to the model.
    gen = q.SimulatorGenerator.FIM(corners, [cov], 7, 40, 40, 40, 2, 50)
    est, se = moments(lambda s: gen(s), base, lags, 150)
    check(est, se, expected, 0.08)
