"""Least-squares fits: a variogram map, k-fold partitions of folds, local fits."""
import math

import numpy as np
import pytest

import quorvane as q

NESTED = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.6, q.Ellipsoid(30, 15, 8, 90, 0, 0)),
          q.Covariance.spherical(0.3, q.Ellipsoid(80, 40, 20, 90, 0, 0))]


def exact_map(model, half=7, step=6.0):
    cov = q.covariance_computer(model)
    g = np.arange(-half, half + 1) * step
    lags = np.array(np.meshgrid(g, g, g, indexing="ij")).reshape(3, -1).T
    c0 = cov(np.zeros(3))
    return lags, [c0 - cov(h) for h in lags]


@pytest.fixture(scope="module")
def varmap():
    return exact_map(NESTED)


def fit(lags, values, **changes):
    args = dict(n_structures=2, cov_kernel="spherical", min_r1=1, min_r2=1, min_r3=1, max_r1=120, max_r2=60,
                max_r3=30, total_sill=1.0, n_iterations=200, b=0.0, cauchy_loss=0.0, regularization_const=0.0,
                threshold=10.0, seed=1, n_threads=2, debug=False)
    args.update(changes)
    return q.extract_covariance_from_varmap(lags, values, [1.0] * len(lags), **args)


def test_varmap_fit_recovers_a_nested_model(varmap):
    # The map includes the zero lag at its centre: without a residual there the
    # solver moves (a NaN Jacobian used to stop it at the starting model).
    lags, values = varmap
    result = fit(*varmap)
    assert [c.type() for c in result] == ["spherical", "spherical", "nugget"]
    short, long_ = sorted(result[:2], key=lambda c: c.ellipsoid().info().r1())
    for got, want in ((short, (30, 15, 8)), (long_, (80, 40, 20))):
        info = got.ellipsoid().info()
        assert (info.r1(), info.r2(), info.r3()) == pytest.approx(want, rel=0.05)
    assert short.sill() == pytest.approx(0.6, abs=0.03) and long_.sill() == pytest.approx(0.3, abs=0.03)
    assert sum(c.sill() for c in result) == pytest.approx(1.0, rel=1e-12)
    # seed is not used; total_sill scales the sills.
    again = fit(lags, [2 * v for v in values], seed=99, total_sill=2.0)
    assert [c.sill() for c in again] == pytest.approx([2 * c.sill() for c in result], rel=1e-6)


@pytest.mark.parametrize(
    "changes",
    [dict(n_structures=0), dict(min_r1=50, max_r1=10), dict(max_r2=math.nan), dict(threshold=-1.0),
     dict(total_sill=0.0)],
)
def test_varmap_fit_rejects_what_would_crash_the_solver(varmap, changes):
    # No residual (every lag above the threshold) or no structure would make the
    # solver abort the process: ValueError before it runs.
    with pytest.raises(ValueError):
        fit(*varmap, **changes)
    with pytest.raises(ValueError):
        q.extract_covariance_from_varmap(varmap[0], varmap[1][:-1], [1.0] * len(varmap[0]), 1, "spherical", 1, 1, 1,
                                         10, 10, 10, 1.0, 10, 0.0, 0.0, 0.0, 10.0, 1)


@pytest.fixture(scope="module")
def folds():
    rng = np.random.default_rng(1)
    locs = rng.uniform(0, 100, (400, 3))
    values = np.sin(locs[:, 0] / 10) + 0.1 * rng.normal(size=400)
    return locs, values, q.create_folds(locs, values, 40.0, 100, 4, 1)


def test_kfold_fit_is_reproducible_and_bounded(folds):
    _, _, f = folds
    a = q.optimize_ellipsoid_using_kfold(f, "spherical", 60, 40, 20, n_iterations=50, n_threads=1)
    b = q.optimize_ellipsoid_using_kfold(f, "spherical", 60, 40, 20, n_iterations=50, n_threads=1)
    assert np.array_equal(a.matrix(), b.matrix())
    info = a.info()
    assert 60 * (1 + 1e-9) >= info.r1() >= info.r2() >= info.r3() >= 0.001 * 20 * (1 - 1e-9)


@pytest.mark.parametrize(
    "changes",
    [dict(min_partition_size=20, max_partition_size=20), dict(min_partition_size=20, max_partition_size=10),
     dict(n_partitions=0), dict(r1_max=0.0)],
)
def test_kfold_fit_rejects_what_would_crash_the_solver(folds, changes):
    args = dict(folds=folds[2], cov_type="spherical", r1_max=60, r2_max=40, r3_max=20, n_iterations=5)
    args.update(changes)
    with pytest.raises(ValueError):
        q.optimize_ellipsoid_using_kfold(**args)


def test_kfold_fit_keeps_a_test_point_in_every_partition():
    # A fold of exactly max_partition_size - 1 points can draw k = n known points;
    # it keeps one test point instead of a NaN residual.
    rng = np.random.default_rng(2)
    small = [(list(rng.uniform(0, 10, (6, 3))), list(rng.normal(size=6))) for _ in range(3)]
    e = q.optimize_ellipsoid_using_kfold(small, "gaussian", 10, 10, 10, min_partition_size=5, max_partition_size=7,
                                         n_partitions=10, n_iterations=20, n_threads=1)
    assert np.isfinite(e.matrix()).all()


def test_local_lsq_fits_label_their_type_and_normalise_errors(folds):
    locs, values, _ = folds
    lc = q.optimize_local_ellipsoids_using_lbfgs(locs, values, "gaussian", 3, 3, 1.0, 150, 50, 60.0,
                                                 q.EllipsoidLBFGSParameters(n_iterations=20, n_threads=2))
    assert len(lc.centers) == len(lc.errors) == 3
    assert sum(lc.errors) == pytest.approx(1.0)
    assert all(m[0].type() == "gaussian" and m[0].sill() == 1.0 for m in lc.covariances)
    est = q.ensemble_estimation(locs[:5] + 0.5, locs, values, lc, q.Ellipsoid(30, 30, 30, 90, 0, 0), 12, 3.0, -1,
                                -1, 3.0, 0.5)
    assert np.isfinite(est).all()
    with pytest.raises(TypeError):
        q.optimize_local_ellipsoids_using_lbfgs(locs, values, "gaussian", 3, 3, 1.0, 150, 50, 60.0, None)
