"""Finite data whose squares overflow the double range (a datum of 1e160 or
1e200, data of +-1e200). Wherever the data are standardised or their squared
deviations summed, such data are refused with a ValueError naming a datum
that overflows, by index and value, instead of a spread of +inf turning every
z-score into 0 (a perfect cross-validation score, a fit that stops at its
start) or every variogram lag into NaN. Where the data only enter linearly,
or the overflow shows as +inf, they are computed as before."""
import math
import re

import numpy as np
import pytest

import quorvane as q

RNG = np.random.default_rng(24)
LOCS = RNG.uniform(0, 50, (30, 3))
VALUES = RNG.normal(size=30)
TARGET = np.sort(RNG.normal(size=30))
BAD = 7
COVS = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
E = q.Ellipsoid(20, 20, 20, 90, 0, 0)
TARGETS = RNG.uniform(0, 50, (5, 3))
CORNERS = [np.zeros(3), np.full(3, 50.0)]
GRID = q.CartesianGrid(np.array([50.0, 50, 50]), (3, 3, 3))
MASK = [i % 4 != 0 for i in range(27)]
SEARCH = dict(n_rays=30, n_scales=2, n_iterations=5, n_iterations_without_upgrade=4, tol=0.02, n_threads=1)
LBFGS = dict(min_partition_size=5, max_partition_size=12, n_partitions=3, n_iterations=10, n_threads=1)


def folds_of(data):
    return q.create_folds(LOCS, data, 30.0, -1, 3)


def local_models():
    return q.LocalCovariances([np.full(3, 25.0)], [COVS[1:]], [1.0])


def fft_variogram(model, data):
    return q.compute_variogram(model, data, n_directions=4, n_lags=5, bandwidth=1.5, n_threads=1, nx=3, ny=3, nz=3)


def ppmt_data(data):
    return np.column_stack([data, RNG.normal(size=len(data))])


def projection_options():
    return dict(kernel="exponential", n_centers=4, min_weight=-3, max_weight=3, min_beta=0.01, max_beta=10,
                min_center=-3, max_center=3, n_partitions=4, min_partition_size=8, max_partition_size=20,
                cauchy_loss=0, n_iterations=5, n_threads=1)


# name: (how the error names the datum at index i of the data, number of data,
# call). The folds of create_folds hold data by value: their entries name a
# datum as folds[k][1][j], checked against the folds themselves.
ENTRIES = {
    "kfold_cross_validation_using_idw":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_idw(LOCS, D, COVS, 30.0, n_threads=1)),
    "kfold_cross_validation_using_sk":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_sk(LOCS, D, COVS, 30.0, n_threads=1)),
    "kfold_cross_validation_using_ok":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_ok(LOCS, D, COVS, 30.0, n_threads=1)),
    "compute_covariance_error_idw":
        ("folds", 30, lambda D: q.compute_covariance_error_idw(COVS, folds_of(D), 30.0, -1, 3.0, 5, 12, 3, 0.0, 1)),
    "compute_ellipsoid_error_idw":
        ("folds", 30, lambda D: q.compute_ellipsoid_error_idw(E, q.Kernel.spherical, folds_of(D), 30.0, -1, 3.0, 5,
                                                               12, 3, 0.0, 1)),
    "CovarianceErrorFunction.IDW":
        ("folds", 30, lambda D: q.optimize_covariance([COVS], q.CovarianceErrorFunction.IDW(folds_of(D), 30.0), 2, 2,
                                                      1, False)),
    "optimize_ellipsoid_using_kfold":
        ("folds", 30, lambda D: q.optimize_ellipsoid_using_kfold(folds_of(D), "spherical", 40.0, 40.0, 40.0, **LBFGS)),
    "optimize_covariance_using_idw":
        ("data", 30, lambda D: q.optimize_covariance_using_idw(LOCS, D, E, q.Kernel.spherical, 2, 5, 10.0, 5.0, 40.0,
                                                               0.1, 1.0, 0, 0, 3.0, 30.0, 20, 5, 12, 3, 0.0, 3, 10,
                                                               2, 5, 3, 0.02, n_threads=1, debug=False)),
    "optimize_ellipsoid_using_idw":
        ("data", 30, lambda D: q.optimize_ellipsoid_using_idw(LOCS, D, q.Kernel.spherical, 5.0, 40.0, 3.0, 30.0, 20,
                                                              5, 12, 3, 0.0, 3, 30, 2, 5, 4, 0.02, n_threads=1,
                                                              debug=False)),
    "optimize_ellipsoid":
        ("data", 30, lambda D: q.optimize_ellipsoid(LOCS, D, q.Kernel.spherical, 0.1, 0.5,
                                                    q.EllipsoidOptimizationParameters(**SEARCH))),
    "optimize_local_ellipsoids":
        ("data", 30, lambda D: q.optimize_local_ellipsoids(LOCS, D, q.Kernel.spherical, 0.1, 0.5, 2, 1.5, 20,
                                                           q.EllipsoidOptimizationParameters(**SEARCH))),
    "optimize_local_ellipsoids_using_lbfgs":
        ("data", 30, lambda D: q.optimize_local_ellipsoids_using_lbfgs(LOCS, D, "spherical", 2, 2, 1.5, 20, 10, 30.0,
                                                                       q.EllipsoidLBFGSParameters(**LBFGS))),
    "ensemble_estimation":
        ("data", 30, lambda D: q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5)),
    "EnsembleEstimation":
        ("data", 30, lambda D: q.EnsembleEstimation(local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5)(
            TARGETS, q.Neighborhood(LOCS), LOCS, D)),
    "ensemble_simulation":
        ("data", 30, lambda D: q.ensemble_simulation(TARGETS, LOCS, D, local_models(), E,
                                                     q.SimulatorFactory.TBSIM(CORNERS, 50), 8, 30.0, 1, -1, 3.0,
                                                     0.5, 1)),
    "compute_variogram of points":
        ("data", 30, lambda D: q.compute_variogram(CORNERS, LOCS, D, 3, 3, 3, n_directions=4, n_lags=5,
                                                   bandwidth=1.5, n_threads=1)),
    "compute_variogram of a grid": ("data", 27, lambda D: fft_variogram(GRID, D)),
    "compute_variogram of a block model":
        ("data", sum(MASK), lambda D: fft_variogram(q.BlockModel(GRID, MASK), D)),
    "optimize_projection":
        ("source", 30, lambda D: q.optimize_projection(D, TARGET, **projection_options())),
    "optimize_isomorphism":
        ("source", 30, lambda D: q.optimize_isomorphism(D, TARGET, "exponential", 4, 0.01, 10, "exponential", 4,
                                                        0.01, 10, -3, 3, -3, 3, 4, 8, 20, 0, 5, n_threads=1)),
    "optimize_isomorphism with IsomorphismParameters":
        ("source_data", 30, lambda D: q.optimize_isomorphism(D, TARGET, q.IsomorphismParameters(n_threads=1))),
    "PPMT": ("data[{}, 0]", 30, lambda D: q.PPMT(ppmt_data(D), 1, iso_params=q.IsomorphismParameters(n_threads=1))),
}

DATA = {
    "one datum 1e160": lambda n: [1e160 if i == BAD else v for i, v in enumerate(VALUES[:n])],
    "one datum 1e200": lambda n: [1e200 if i == BAD else v for i, v in enumerate(VALUES[:n])],
    "+-1e200": lambda n: [1e200 if i % 2 else -1e200 for i in range(n)],
}


def named_datum(name, data, message):
    """The value of the datum the message names, read from the data (or from
    the folds made of them), and the value the message gives it."""
    if name == "folds":
        m = re.fullmatch(r"folds\[(\d+)\]\[1\]\[(\d+)\] = (\S+) is too large: the squares of the data overflow",
                         message)
        assert m, message
        return folds_of(data)[int(m[1])][1][int(m[2])], float(m[3])
    pattern = re.escape(name.format("IDX") if "{}" in name else name + "[IDX]").replace("IDX", r"(\d+)")
    m = re.fullmatch(pattern + r" = (\S+) is too large: the squares of the data overflow", message)
    assert m, message
    return data[int(m[1])], float(m[2])


@pytest.mark.parametrize("case", DATA)
@pytest.mark.parametrize("entry", ENTRIES)
def test_data_whose_squares_overflow_are_refused_by_a_datum(entry, case):
    name, n, call = ENTRIES[entry]
    call(list(VALUES[:n]))  # the same call with ordinary data runs
    data = DATA[case](n)
    with pytest.raises(ValueError) as refused:
        call(data)
    stored, shown = named_datum(name, data, str(refused.value))
    assert stored == shown and abs(shown) >= 1e160
    if case.startswith("one datum") and name != "folds":
        assert data.index(shown) == BAD


# Entries that standardise the data: their results for data times c are c ** power
# times their results for the data.
SCALED = {
    "kfold_cross_validation_using_ok":
        (0, lambda D: np.array(q.kfold_cross_validation_using_ok(LOCS, D, COVS, 30.0, n_threads=1))),
    "compute_covariance_error_idw":
        (0, lambda D: q.compute_covariance_error_idw(COVS, folds_of(D), 30.0, -1, 3.0, 5, 12, 3, 0.0, 1)),
    "ensemble_estimation":
        (1, lambda D: np.array(q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5))),
}


@pytest.mark.parametrize("entry", SCALED)
def test_large_data_whose_squares_fit_are_standardised_as_any(entry):
    # Data of 1e150: their squared deviations still fit in a double, and their
    # z-scores are those of the data they were scaled from.
    power, call = SCALED[entry]
    c = 1e150
    np.testing.assert_allclose(call(list(VALUES * c)), call(list(VALUES)) * c ** power, rtol=1e-9, equal_nan=True)


def test_fft_variogram_of_large_data_whose_sums_fit_scales_with_their_square():
    c = 1e100
    plain, scaled = (fft_variogram(GRID, list(VALUES[:27] * s)) for s in (1.0, c))
    assert scaled.npairs() == plain.npairs() and len(plain.npairs()) > 0
    np.testing.assert_allclose(scaled.variogram(), np.array(plain.variogram()) * c * c, rtol=1e-9)


# Entries where the data enter linearly: the estimates of data times c are c
# times the estimates, however large c is.
LINEAR = {
    "IDW": lambda D: q.IDW(max_neighbors=8)(TARGETS, q.Neighborhood(LOCS), LOCS, D),
    "compute_simple_kriging": lambda D: q.compute_simple_kriging(TARGETS, LOCS, D, COVS, 0.0, q.Neighborhood(LOCS),
                                                                 8)[0],
    "compute_ordinary_kriging": lambda D: q.compute_ordinary_kriging(TARGETS, LOCS, D, COVS, q.Neighborhood(LOCS),
                                                                     8)[0],
    "ensemble_estimation without normalisation":
        lambda D: q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5,
                                        run_normalization=False),
}


@pytest.mark.parametrize("entry", LINEAR)
def test_estimators_linear_in_the_data_carry_them_whatever_their_size(entry):
    signs = [1.0 if i % 2 else -1.0 for i in range(30)]
    plain = np.array(LINEAR[entry](signs))
    np.testing.assert_allclose(LINEAR[entry]([1e200 * s for s in signs]), 1e200 * plain, rtol=1e-12)


def test_scattered_variogram_shows_the_overflow_as_infinity():
    # Its lags hold half the mean squared difference of their pairs: +inf where
    # a pair of the large datum, or of +-1e200 of opposite signs, takes part
    # (beyond the double range), never NaN; pairs of equal values give 0.
    def variogram(D):
        return q.compute_exp_variogram(LOCS, D, n_centers=10, n_lags=5, n_directions=40, n_threads=1).variogram()

    one = variogram(DATA["one datum 1e200"](30))
    assert math.inf in one and not any(math.isnan(v) for v in one)
    assert set(variogram(DATA["+-1e200"](30))) == {0.0, math.inf}
