"""Infinite data values: wherever values at data locations enter an
estimator, a cross validation, a variogram or a conditional simulation, an
infinite datum is refused (ValueError naming the argument and its index)
instead of being dropped like a missing value or spreading through every
result. NaN keeps its own meaning: a missing datum in the gridded variogram,
refused where values must be ordered or compared, and passed on by the
estimators."""
import math

import numpy as np
import pytest

import quorvane as q

RNG = np.random.default_rng(20)
LOCS = [np.array(p) for p in RNG.uniform(0, 50, (30, 3))]
VALUES = RNG.normal(size=30).tolist()
BAD = 7
E = q.Ellipsoid(20, 20, 20, 90, 0, 0)
COVS = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
TARGETS = [np.array(p) for p in RNG.uniform(0, 50, (5, 3))]
CORNERS = [np.zeros(3), np.full(3, 50.0)]
NB = q.Neighborhood(LOCS)
GRID = q.CartesianGrid(np.array([50.0, 50, 50]), (3, 3, 3))
MASK = [i % 4 != 0 for i in range(27)]
N_ACTIVE = sum(MASK)


def local_models():
    return q.LocalCovariances([np.full(3, 25.0)], [COVS[1:]], [1.0])


def fft_variogram(form, data, mask=MASK):
    """compute_variogram over the scattered locations, every cell of GRID or
    the active cells of GRID under mask."""
    options = dict(n_directions=4, n_lags=5, bandwidth=1.5, n_threads=1)
    if form == "points":
        locs = [p for p, z in zip(LOCS, data) if z is not None]
        data = [z for z in data if z is not None]
        return q.compute_variogram(CORNERS, locs, data, 3, 3, 3, **options)
    model = GRID if form == "grid" else q.BlockModel(GRID, mask)
    return q.compute_variogram(model, data, nx=3, ny=3, nz=3, **options)


def without_bad(form, data):
    """The variogram of the same data with the datum at BAD left out: dropped
    from the points, or its cell made inactive."""
    if form == "points":
        return fft_variogram(form, data[:BAD] + [None] + data[BAD + 1:])
    active = [i for i, m in enumerate(MASK) if m] if form == "block_model" else list(range(27))
    mask = list(MASK) if form == "block_model" else [True] * 27
    mask[active[BAD]] = False
    return fft_variogram("block_model", data[:BAD] + data[BAD + 1:], mask)


# name: (argument holding the data, number of data, call, meaning of a NaN
# datum: "passed on", "refused", or the result without that datum)
ENTRIES = {
    "IDW": ("data", 30, lambda D: q.IDW(max_neighbors=8)(TARGETS, NB, LOCS, D), "passed on"),
    "IDW in covariance distance":
        ("data", 30, lambda D: q.IDW(COVS, max_neighbors=8)(TARGETS, NB, LOCS, D), "passed on"),
    "compute_simple_kriging":
        ("data", 30, lambda D: q.compute_simple_kriging(TARGETS, LOCS, D, COVS, 0.0, NB, 8), "passed on"),
    "compute_ordinary_kriging":
        ("data", 30, lambda D: q.compute_ordinary_kriging(TARGETS, LOCS, D, COVS, NB, 8), "passed on"),
    "SimpleKriging": ("data", 30, lambda D: q.SimpleKriging(COVS, 0.0, 8)(TARGETS, NB, LOCS, D), "passed on"),
    "OrdinaryKriging": ("data", 30, lambda D: q.OrdinaryKriging(COVS, 8)(TARGETS, NB, LOCS, D), "passed on"),
    "EnsembleEstimation":
        ("data", 30, lambda D: q.EnsembleEstimation(local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5)(TARGETS, NB, LOCS, D),
         "passed on"),
    "ensemble_estimation":
        ("data", 30, lambda D: q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5),
         "passed on"),
    "ensemble_estimation with data_nei":
        ("data", 30, lambda D: q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5,
                                                     data_nei=NB), "passed on"),
    "ensemble_simulation":
        ("data", 30, lambda D: q.ensemble_simulation(TARGETS, LOCS, D, local_models(), E,
                                                     q.SimulatorFactory.TBSIM(CORNERS, 50), 8, 30.0, 1, -1, 3.0,
                                                     0.5, 1), "passed on"),
    "simulate": ("data", 30, lambda D: q.simulate(q.TBSIM(CORNERS, COVS[1:], 1, 50), q.OrdinaryKriging(COVS, 8),
                                                  TARGETS, NB, LOCS, D), "passed on"),
    "kfold_cross_validation_using_idw":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_idw(LOCS, D, COVS, 30.0, n_threads=1),
         "passed on"),
    "kfold_cross_validation_using_sk":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_sk(LOCS, D, COVS, 30.0, n_threads=1),
         "passed on"),
    "kfold_cross_validation_using_ok":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_ok(LOCS, D, COVS, 30.0, n_threads=1),
         "passed on"),
    "create_folds": ("data", 30, lambda D: q.create_folds(LOCS, D, 30.0, -1, 3), "refused"),
    "compute_exp_variogram":
        ("data_values", 30, lambda D: q.compute_exp_variogram(LOCS, D, n_centers=10, n_lags=5, n_directions=4,
                                                              n_threads=1), "refused"),
    "compute_variogram of points":
        ("data", 30, lambda D: fft_variogram("points", D), lambda D: without_bad("points", D)),
    "compute_variogram of a grid": ("data", 27, lambda D: fft_variogram("grid", D), lambda D: without_bad("grid", D)),
    "compute_variogram of a block model":
        ("data", N_ACTIVE, lambda D: fft_variogram("block_model", D), lambda D: without_bad("block_model", D)),
}


def with_value(n, value):
    data = VALUES[:n]
    return data[:BAD] + [value] + data[BAD + 1:]


@pytest.mark.parametrize("value", [math.inf, -math.inf], ids=["inf", "-inf"])
@pytest.mark.parametrize("entry", ENTRIES)
def test_infinite_datum_is_refused_by_index(entry, value):
    name, n, call, _ = ENTRIES[entry]
    call(VALUES[:n])  # the same call with finite data runs
    # Where NaN is refused too, the text says "not finite".
    with pytest.raises(ValueError, match=rf"^{name}\[{BAD}\] is (infinite|not finite)$"):
        call(with_value(n, value))


def same_variogram(a, b):
    return (a.variogram() == b.variogram() and a.npairs() == b.npairs()
            and np.array_equal(np.asarray(a.lags()), np.asarray(b.lags())))


@pytest.mark.parametrize("entry", ENTRIES)
def test_nan_datum_keeps_its_meaning(entry):
    name, n, call, meaning = ENTRIES[entry]
    if meaning == "refused":
        with pytest.raises(ValueError, match=name):
            call(with_value(n, math.nan))
    elif meaning == "passed on":
        call(with_value(n, math.nan))  # no error: the value reaches the arithmetic
    else:
        got = call(with_value(n, math.nan))
        assert len(got.npairs()) > 0
        assert same_variogram(got, meaning(VALUES[:n]))
