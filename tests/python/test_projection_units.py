"""A projection or isomorphism fit does not depend on the units of its lists:
grades in ppb or in per cent, coordinates in metres or kilometres. Lists of a
spread near 1 (standardised columns, normal scores) are fitted as they are;
others are brought near it by a power of two, fitted, and their fitted
centres, betas and weights brought back, exactly."""
import numpy as np
import pytest

import quorvane as q

# Skewed grades onto normal scores. (A lognormal source's backward fits vary
# by a factor of three when its values change in the last bit, in any units.)
RNG = np.random.default_rng(11)
SOURCE = np.sort(RNG.gamma(2.0, size=200))
TARGET = np.sort(RNG.normal(size=200))


def rms(a, b):
    return float(np.sqrt(np.mean((np.asarray(a) - np.asarray(b)) ** 2)))


def isomorphism(source, target):
    return q.optimize_isomorphism(source, target, q.IsomorphismParameters(n_threads=1))


def projection(source, target, source_unit=1.0, target_unit=1.0, n_iterations=50):
    # Bounds in the lists' units: centres over the source, betas per unit of
    # its spread, weights over the target.
    sd = SOURCE.std()
    return q.optimize_projection(source, target, "exponential", 27, -5 * target_unit, 5 * target_unit,
                                 0.01 / sd / source_unit, 10 / sd / source_unit, 0.0, SOURCE.max() * source_unit, 20,
                                 5, 20, 0.0, n_iterations, n_threads=1)


def isomorphism_errors(source_unit, target_unit):
    """The forward and backward rms errors of the record form's fit, in the
    units of the plain lists."""
    s, t = SOURCE * source_unit, TARGET * target_unit
    iso = isomorphism(s, t)
    return rms(iso.forward(s, 1), t) / target_unit, rms(iso.backward(t, 1), s) / source_unit


# (source unit, target unit): fitted as they were, each stopped at its start
# or short of the fit in units near 1.
UNITS = {
    "source x 1e3": (1e3, 1.0), "source x 1e6": (1e6, 1.0), "source x 1e9": (1e9, 1.0),
    "source x 1e-3": (1e-3, 1.0), "source x 1e-6": (1e-6, 1.0),
    "target x 1e4": (1.0, 1e4), "target x 1e-4": (1.0, 1e-4),
    "both x 2^30": (2.0**30, 2.0**30), "both x 2^-30": (2.0**-30, 2.0**-30),
}


@pytest.fixture(scope="module")
def plain_errors():
    return isomorphism_errors(1.0, 1.0)


@pytest.mark.fit
@pytest.mark.parametrize("case", UNITS)
def test_fits_in_any_units_fit_as_well_as_in_units_near_1(case, plain_errors):
    forward, backward = plain_errors
    got_forward, got_backward = isomorphism_errors(*UNITS[case])
    assert got_forward < 2 * forward and got_backward < 2 * backward


@pytest.mark.fit
@pytest.mark.parametrize("case", ["plain"] + list(UNITS))
def test_a_fit_with_bounds_in_the_lists_units_moves_from_its_start(case):
    source_unit, target_unit = UNITS.get(case, (1.0, 1.0))
    s, t = SOURCE * source_unit, TARGET * target_unit
    start, fitted = (rms(projection(s, t, source_unit, target_unit, n_iterations=n).forward(s, 1), t)
                     for n in (0, 50))
    assert fitted < 0.7 * start


def scaled_triples(triples, centre, beta, weight):
    """Triples (centre, beta, weight) with each kind multiplied by its power of two."""
    t = np.array(triples).reshape(-1, 3)
    return np.ldexp(t, np.array([centre, -beta, weight])).ravel()


# Exponents of the source and target units, all of them beyond the band
# fitted as it is: the lists are brought to the very same numbers.
EXPONENTS = [(30, -20), (-30, 40), (12, 12), (-8, -9)]
FIRST = (20, -10)


@pytest.mark.parametrize("exponents", EXPONENTS)
def test_fits_of_lists_scaled_by_powers_of_two_are_exact_images(exponents):
    (s0, t0), (s1, t1) = FIRST, exponents
    ds, dt = s1 - s0, t1 - t0

    def lists(s, t):
        return SOURCE * 2.0**s, TARGET * 2.0**t

    first, other = isomorphism(*lists(s0, t0)).serialize(), isomorphism(*lists(s1, t1)).serialize()
    # The backward fit maps target units to source units.
    np.testing.assert_array_equal(other[0], scaled_triples(first[0], ds, ds, dt))
    np.testing.assert_array_equal(other[1], scaled_triples(first[1], dt, dt, ds))
    first = projection(*lists(s0, t0), 2.0**s0, 2.0**t0).serialize()
    other = projection(*lists(s1, t1), 2.0**s1, 2.0**t1).serialize()
    np.testing.assert_array_equal(other, scaled_triples(first, ds, ds, dt))
