"""Finite data whose squares overflow the double range (a datum of 1e160 or
1e200, data of +-1e200). Wherever the data are standardised or their squared
deviations summed, such data are refused with a ValueError naming a datum
that overflows, by index and value, instead of a spread of +inf turning every
z-score into 0 (a perfect cross-validation score, a fit that stops at its
start) or every variogram lag into NaN. Where the data only enter linearly,
or the overflow shows as +inf, they are computed as before."""
import math

import numpy as np
import pytest

import quorvane as q
from standardising_entries import (BAD, COVS, E, ENTRIES, GRID, LOCS, TARGETS, VALUES, fft_variogram, folds_of,
                                  local_models, named_datum)

DATA = {
    "one datum 1e160": lambda n: [1e160 if i == BAD else v for i, v in enumerate(VALUES[:n])],
    "one datum 1e200": lambda n: [1e200 if i == BAD else v for i, v in enumerate(VALUES[:n])],
    "+-1e200": lambda n: [1e200 if i % 2 else -1e200 for i in range(n)],
    # The huge values two thirds of the data: the datum farthest from their
    # mean is a 1.0, whose square does not overflow.
    "1.0, then 1e200": lambda n: [1.0] * (n // 3) + [1e200] * (n - n // 3),
}


@pytest.mark.parametrize("case", DATA)
@pytest.mark.parametrize("entry", ENTRIES)
def test_data_whose_squares_overflow_are_refused_by_a_datum(entry, case):
    name, n, call = ENTRIES[entry]
    call(list(VALUES[:n]))  # the same call with ordinary data runs
    data = DATA[case](n)
    with pytest.raises(ValueError) as refused:
        call(data)
    # A variogram is made of differences: what overflows is half their square.
    reason = "the variogram of the data overflows" if entry.startswith("compute_variogram") else \
        "the squares of the data overflow"
    stored, shown = named_datum(name, data, str(refused.value), "too large: " + reason)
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
