"""Data whose values are all equal have no spread, whatever the value: their
z-scores are NaN, a fold of them drops out of a cross-validation error, no fit
or ensemble makes a model or an estimate of them, and their variogram is 0.
Values equal up to the rounding of their mean are standardised as equal ones.
Data whose spread is so small that its squares underflow the double range are
distinct data all the same: they standardise as the same data at any other
scale, and their variogram is the same up to the square of the scale; but
distinct data that all lie below the normal range of doubles are refused."""
import math

import numpy as np
import pytest

import quorvane as q
from standardising_entries import COVS, ENTRIES, GRID, LOCS, VALUES, fft_variogram, named_datum, projection_options

CONSTANTS = [0.1, 0.7, 1.0, 2.5, -3.3, 1e-300]


def numbers(result):
    """The numbers a result is judged by: an error (of a search, its best
    model's), the errors of local models, estimates, a variogram's lags, an
    ellipsoid's ranges and angles."""
    if isinstance(result, tuple):
        result = result[1]
    if isinstance(result, q.LocalCovariances):
        return np.array(result.errors)
    if isinstance(result, q.ExperimentalVariogram):
        return np.array(result.variogram())
    if isinstance(result, q.Ellipsoid):
        info = result.info()
        return np.array([info.r1(), info.r2(), info.r3(), info.azimuth(), info.dip(), info.rake()])
    return np.array(result, dtype=float).ravel()


def outcome(call):
    try:
        return numbers(call())
    except (ValueError, RuntimeError) as error:
        return type(error).__name__


# What each entry makes of equal values: an error of inf (every fold drops
# out), NaN everywhere, a variogram of 0 at every lag, or a refusal.
EQUAL_VALUES = {
    "kfold_cross_validation_using_idw": "NaN", "kfold_cross_validation_using_sk": "NaN",
    "kfold_cross_validation_using_ok": "NaN", "compute_covariance_error_idw": "inf",
    "compute_ellipsoid_error_idw": "inf", "CovarianceErrorFunction.IDW": "inf",
    "optimize_ellipsoid_using_kfold": "RuntimeError", "optimize_covariance_using_idw": "inf",
    "optimize_ellipsoid_using_idw": "inf", "optimize_ellipsoid": "inf", "optimize_local_ellipsoids": "inf",
    "optimize_local_ellipsoids_using_lbfgs": "inf", "ensemble_estimation": "NaN", "EnsembleEstimation": "NaN",
    "ensemble_simulation": "NaN", "compute_variogram of points": "0", "compute_variogram of a grid": "0",
    "compute_variogram of a block model": "0", "optimize_projection": "ValueError",
    "optimize_isomorphism": "ValueError", "optimize_isomorphism with IsomorphismParameters": "ValueError",
    "PPMT": "ValueError",
}


def judged(got):
    if isinstance(got, str):
        return got
    for name, holds in [("NaN", np.isnan), ("inf", np.isposinf), ("0", lambda x: x == 0)]:
        if len(got) > 0 and holds(got).all():
            return name
    return f"numbers such as {got[:3]}"


@pytest.mark.parametrize("value", CONSTANTS)
@pytest.mark.parametrize("entry", ENTRIES)
def test_equal_values_have_no_spread_whatever_their_value(entry, value):
    # Fifteen 0.1 have the mean 0.1 + 1.4e-17: measured from it, equal values
    # would all be +-1 standard deviation away, a perfect score.
    _, n, call = ENTRIES[entry]
    assert judged(outcome(lambda: call([value] * n))) == EQUAL_VALUES[entry]


# n values that differ by no more than the rounding of their mean: their
# mean, summed and divided by n, may even lie outside them (fourteen 0.3 and
# one 0.1 + 0.2 have the mean 0.29999999999999993).
NEAR_EQUAL = {
    "0.3 and one 0.1 + 0.2": lambda n: [0.3] * (n - 1) + [0.1 + 0.2],
    "0.1 and one ulp above": lambda n: [0.1] * (n - 1) + [np.nextafter(0.1, 1.0)],
    "2.675 and one ulp above": lambda n: [2.675] * (n - 1) + [np.nextafter(2.675, 3.0)],
    "1000 + k ulp": lambda n: list(1000.0 + np.arange(n) * np.spacing(1000.0)),
}


# Their variograms are made of real differences of an ulp, not of a spread.
@pytest.mark.parametrize("case", NEAR_EQUAL)
@pytest.mark.parametrize("entry", [name for name in ENTRIES if not name.startswith("compute_variogram")])
def test_values_equal_up_to_rounding_have_no_spread(entry, case):
    _, n, call = ENTRIES[entry]
    assert judged(outcome(lambda: call(NEAR_EQUAL[case](n)))) == EQUAL_VALUES[entry]


def two_folds(first_values):
    return [(LOCS[:15], list(first_values)), (LOCS[15:], list(VALUES[15:]))]


def idw_error(folds):
    return q.compute_covariance_error_idw(COVS, folds, 30.0, -1, 3.0, 5, 12, 3, 0.0, 1)


@pytest.mark.parametrize("values", [[c] * 15 for c in CONSTANTS] + [make(15) for make in NEAR_EQUAL.values()])
def test_a_fold_of_equal_values_drops_out_of_the_error(values):
    alone = idw_error(two_folds([])[1:])
    assert math.isfinite(alone)
    assert idw_error(two_folds(values)) == alone
    assert idw_error([(LOCS[:15], values)]) == math.inf
    assert idw_error(two_folds(VALUES[:15])) != alone  # a fold of distinct values counts


def test_a_real_small_spread_counts():
    # A spread of 7e-13 around 1 is some 800 times the rounding of the mean:
    # the fold's z-scores, and so its error, are those of the values it was
    # made from (to the digits that 1 + 7e-13 v keeps of v).
    signs = np.sign(VALUES[:15])
    plain = idw_error(two_folds(signs))
    assert plain != idw_error(two_folds([])[1:])
    assert idw_error(two_folds(1 + 7e-13 * signs)) == pytest.approx(plain, rel=1e-3)


# Distinct data all below the normal range of doubles: their mean and spread
# are subnormal too, and rounded to a few units of 5e-324 (fourteen 0 and one
# 5e-324 have mean 0 and sd 0).
SUBNORMAL = {
    "one 5e-324 in fifteen": lambda n: [5e-324 if i % 15 == 14 else 0.0 for i in range(n)],
    "a few units of 5e-324": lambda n: [5e-324 * (i * 7 % 4) for i in range(n)],
    "a spread of 1e-310": lambda n: list(VALUES[:n] * 1e-310),
}


@pytest.mark.parametrize("case", SUBNORMAL)
@pytest.mark.parametrize("entry", [name for name in ENTRIES if not name.startswith("compute_variogram")])
def test_distinct_data_below_the_normal_range_are_refused_by_a_datum(entry, case):
    name, n, call = ENTRIES[entry]
    data = SUBNORMAL[case](n)
    with pytest.raises(ValueError) as refused:
        call(data)
    stored, shown = named_datum(name, data, str(refused.value), "too small: all the data lie below the normal "
                                "range of doubles (2.2250738585072014e-308), where their spread loses its digits")
    assert stored == shown and abs(shown) == max(abs(v) for v in data)


# The projection fits' targets, against the source VALUES.
TARGET_FITS = {
    "optimize_projection": ("target", lambda T: q.optimize_projection(VALUES, T, **projection_options())),
    "optimize_isomorphism": ("target", lambda T: q.optimize_isomorphism(VALUES, T, "exponential", 4, 0.01, 10,
                                                                          "exponential", 4, 0.01, 10, -3, 3, -3, 3,
                                                                          4, 8, 20, 0, 5, n_threads=1)),
    "optimize_isomorphism with IsomorphismParameters":
        ("target_data", lambda T: q.optimize_isomorphism(VALUES, T, q.IsomorphismParameters(n_threads=1))),
}


@pytest.mark.parametrize("entry", TARGET_FITS)
def test_a_projection_target_below_the_normal_range_is_refused(entry):
    name, call = TARGET_FITS[entry]
    target = list(np.sort(VALUES) * 1e-310)
    with pytest.raises(ValueError) as refused:
        call(target)
    stored, shown = named_datum(name, target, str(refused.value), "too small: all the data lie below the normal "
                                "range of doubles (2.2250738585072014e-308), where their spread loses its digits")
    assert stored == shown == max(target, key=abs)


# Entries whose results do not depend on the data's scale (their data are
# standardised), but for the ensemble estimates, which come back in the data's
# units. The projection fits are left out: their kernels' widths are bounded
# in the data's units.
SCALE_FREE = {name: 1 if name in ("ensemble_estimation", "EnsembleEstimation") else 0 for name in ENTRIES
              if not name.startswith(("compute_variogram", "optimize_projection", "optimize_isomorphism", "PPMT"))}


@pytest.mark.parametrize("exponent", [-600, -1000])
@pytest.mark.parametrize("entry", SCALE_FREE)
def test_spreads_whose_squares_underflow_standardise_exactly_as_any(entry, exponent):
    # Data scaled by a power of two: their squared deviations (2^-1200 and
    # below) underflow, yet every z-score is the one of the data themselves.
    _, n, call = ENTRIES[entry]
    scale = 2.0 ** exponent
    plain = outcome(lambda: call(list(VALUES[:n])))
    assert not isinstance(plain, str) and np.isfinite(plain).any()
    np.testing.assert_array_equal(outcome(lambda: call(list(VALUES[:n] * scale))),
                                  plain * scale ** SCALE_FREE[entry])


# The entries the tiny spread of 1e-162 left without a result (an error of
# inf, NaN everywhere), against their results for the data unscaled.
NON_ITERATIVE = ["kfold_cross_validation_using_idw", "kfold_cross_validation_using_ok", "compute_covariance_error_idw",
                 "ensemble_estimation", "ensemble_simulation"]


@pytest.mark.parametrize("entry", NON_ITERATIVE)
def test_data_of_a_tiny_spread_get_the_results_of_the_data(entry):
    _, n, call = ENTRIES[entry]
    power = SCALE_FREE[entry]
    scaled, plain = (outcome(lambda: call(list(VALUES[:n] * c))) for c in (1e-162, 1.0))
    assert not isinstance(scaled, str), scaled
    np.testing.assert_allclose(scaled / 1e-162 ** power, plain, rtol=1e-9, equal_nan=True)
    assert np.isfinite(scaled).sum() == np.isfinite(plain).sum() > 0


@pytest.mark.fit
def test_a_kfold_fit_of_data_of_a_tiny_spread_fits_as_the_data():
    _, n, call = ENTRIES["optimize_ellipsoid_using_kfold"]
    scaled, plain = (outcome(lambda: call(list(VALUES[:n] * c))) for c in (1e-162, 1.0))
    assert not isinstance(scaled, str), scaled
    np.testing.assert_allclose(scaled, plain, rtol=1e-6, atol=1e-6)


def test_ppmt_scores_of_data_of_any_scale_are_the_same():
    # The fit is sensitive to the last bit of its data; scaled by a power of
    # two, the data standardise to the very same columns.
    data = np.column_stack([VALUES, np.exp(VALUES[::-1])])

    def scores(scale):
        fitted = q.PPMT(data * scale, 1, iso_params=q.IsomorphismParameters(n_threads=1))
        return np.asarray(fitted.forward(data * scale, 1))

    plain = scores(1.0)
    for exponent in (-600, -1000):
        np.testing.assert_array_equal(scores(2.0 ** exponent), plain)


def signs(n):
    return np.where(np.arange(n) * 7 % 3 == 0, -1.0, 1.0)


def grid_variogram(data, cells):
    grid = q.CartesianGrid(np.full(3, float(cells)), (cells,) * 3)
    result = q.compute_variogram(grid, list(data), n_directions=4, n_lags=5, bandwidth=1.5, n_threads=1, nx=cells,
                                 ny=cells, nz=cells)
    return np.array(result.variogram()), result.npairs()


@pytest.mark.parametrize("exponent", [-400, -300, 300, 450])
def test_fft_variogram_of_data_of_any_scale_scales_by_its_square(exponent):
    # A power of two scales the data and the variogram exactly: the map's sums
    # neither overflow for data of 2^450 nor lose the squares of 2^-400.
    data = VALUES[:27] + 0.5 * signs(27)
    plain, pairs = grid_variogram(data, 3)
    scaled, scaled_pairs = grid_variogram(data * 2.0 ** exponent, 3)
    assert scaled_pairs == pairs and len(pairs) > 0
    np.testing.assert_array_equal(scaled, np.ldexp(plain, 2 * exponent))


@pytest.mark.parametrize("cells", [2, 4])
def test_fft_variogram_of_large_data_whose_variogram_fits_is_made(cells):
    # +-1e152: half the square of a difference, 2e304, is a double, whatever
    # the number of cells whose squares the map sums.
    n = cells ** 3
    plain, pairs = grid_variogram(signs(n), cells)
    large, large_pairs = grid_variogram(signs(n) * 1e152, cells)
    assert large_pairs == pairs
    np.testing.assert_allclose(large, plain * 1e304, rtol=1e-12)


@pytest.mark.parametrize("value", [1e200, -1e300, 0.1])
def test_fft_variogram_of_a_constant_grid_is_0(value):
    variogram, pairs = grid_variogram(np.full(64, value), 4)
    assert len(pairs) > 0 and (variogram == 0).all()
    assert (np.array(fft_variogram(GRID, [value] * 27).variogram()) == 0).all()


@pytest.mark.parametrize("exponent", [-600, -1000])
def test_projection_fit_of_a_source_of_tiny_spread_is_made(exponent):
    # The residuals are scaled by the source's spread: a spread of 0 made
    # every one of them infinite, and the fit failed at its start.
    s = 2.0 ** exponent
    source, target = VALUES * s, np.sort(VALUES) * s
    projection = q.optimize_projection(list(source), list(target), "exponential", 4, -3 * s, 3 * s, 0.01 * s, 10 * s,
                                       -3 * s, 3 * s, 4, 8, 20, 0.0, 5, n_threads=1)
    assert np.isfinite([projection.forward(x) for x in source]).all()
