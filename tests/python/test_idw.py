import math

import numpy as np
import pytest

import quorvane
from estimation_reference import KRIGING_SETUP, anisotropic_model, anisotropy, random_data
from isolated import bad_input_test

ISO10 = anisotropy((10, 10, 10), (0, 0, 0))


def spherical10(h, sill=1.0):
    x = h / 10
    return 0.0 if x > 1 else sill * (1 - 1.5 * x + 0.5 * x**3)


def estimate(estimator, targets, locs, values, n_threads=0):
    return estimator(targets, quorvane.Neighborhood(locs), locs, values, n_threads)


LINE = [[1, 0, 0], [0, 2, 0]]  # distances 1 and 2 from the origin


@pytest.mark.parametrize("power_a", [2, 2.5, 1, 3])
def test_euclidean_weights_by_hand(power_a):
    z = [10.0, 20.0]
    w = [1.0, 1 / 2**power_a]
    expected = (w[0] * z[0] + w[1] * z[1]) / (w[0] + w[1])
    e = estimate(quorvane.IDW(power_a, max_neighbors=2), [[0, 0, 0]], LINE, z)
    assert e[0] == pytest.approx(expected, rel=1e-14)
    if power_a == 2:
        assert e[0] == pytest.approx(12.0, rel=1e-14)


def test_default_idw_searches_radius_one():
    locs = [[0.5, 0, 0], [0, -0.9, 0], [1.5, 0, 0], [0, 0, 3]]
    z = [1.0, 3.0, 100.0, -100.0]
    w = [1 / 0.25, 1 / 0.81]
    expected = (w[0] * 1.0 + w[1] * 3.0) / sum(w)
    assert estimate(quorvane.IDW(), [[0, 0, 0]], locs, z)[0] == pytest.approx(expected, rel=1e-14)


@pytest.mark.parametrize("max_weight", [0.9, 0.5, 1.0, 0.0])
def test_coinciding_datum_takes_its_share(max_weight):
    locs = [[0, 0, 0], [1, 0, 0], [0, 2, 0]]
    z = [7.0, 10.0, 20.0]
    others = 12.0  # the inverse-distance estimate of the two others (power 2)
    e = estimate(quorvane.IDW(2, max_weight, max_neighbors=3), [[0, 0, 0]], locs, z)
    assert e[0] == pytest.approx((1 - max_weight) * others + max_weight * 7.0, rel=1e-14)


@pytest.mark.parametrize("max_weight, expected", [(0.9, 5.0), (0.3, 5.0), (0.0, math.nan)])
def test_all_neighbours_coinciding(max_weight, expected):
    locs = [[1, 1, 1], [1, 1, 1]]
    for estimator in (quorvane.IDW(2, max_weight, max_neighbors=2),
                      quorvane.IDW(anisotropic_model().covs, 2, max_weight, max_neighbors=2)):
        e = estimate(estimator, [[1, 1, 1]], locs, [4.0, 6.0])[0]
        assert (math.isnan(e) and math.isnan(expected)) or e == pytest.approx(expected)


def cov_weight(h, p):
    return 1 / (1 - spherical10(h)) ** p


@pytest.mark.parametrize("power_a", [2, 2.5, 1, 3])
def test_covariance_distance_weights_by_hand(power_a):
    z = [10.0, 20.0]
    w = [cov_weight(1, power_a), cov_weight(2, power_a)]
    covs = [quorvane.Covariance.spherical(1.0, quorvane.Ellipsoid(ISO10))]
    e = estimate(quorvane.IDW(covs, power_a, max_neighbors=2), [[0, 0, 0]], LINE, z)
    assert e[0] == pytest.approx((w[0] * z[0] + w[1] * z[1]) / sum(w), rel=1e-12)


def test_covariance_form_power_near_three_is_the_cube():
    locs, values = random_data(60, seed=2)
    covs = anisotropic_model().covs
    targets = np.random.default_rng(3).uniform(0, 1, (20, 3)) * [100, 100, 30]
    cube = estimate(quorvane.IDW(covs, 3, max_neighbors=8), targets, locs, values)
    assert estimate(quorvane.IDW(covs, 3.0000001, max_neighbors=8), targets, locs, values) == cube
    assert estimate(quorvane.IDW(covs, 3.001, max_neighbors=8), targets, locs, values) != cube


def idw_arithmetic(covs, power_a, max_weight, target, locs, z):
    """The covariance form computed by hand: weights 1 / f(1 - C(h)) with the
    library's covariance computer, a datum coinciding (share max_weight) when
    it is at the target or 1 - C(h) is exactly 0."""
    c = quorvane.covariance_computer(covs)
    f = {3: lambda x: x * x * x, 2: lambda x: x * x, 1: lambda x: x}.get(power_a, lambda x: np.power(x, power_a))
    w = s = wc = sc = 0.0
    with np.errstate(invalid="ignore"):
        for x, zi in zip(np.asarray(locs, float), z):
            h = x - np.asarray(target, float)
            u = 1 - c(h)
            if np.linalg.norm(h) <= 1e-30 or u == 0:
                wc, sc = wc + max_weight, sc + max_weight * zi
            else:
                wi = 1 / float(f(u))
                w, s = w + wi, s + wi * zi
    if abs(w) > 1e-30 and abs(wc) < 1e-30:
        return s / w
    if not abs(wc) > 1e-30:
        return math.nan
    if abs(w) < 1e-30:
        return sc / wc
    return (1 - max_weight) * (s / w) + max_weight * (sc / wc)


SILL_15 = [quorvane.Covariance.spherical(1.5, quorvane.Ellipsoid(ISO10))]
SILL_3 = [quorvane.Covariance.spherical(3.0, quorvane.Ellipsoid(ISO10))]
RANGE_1E9 = [quorvane.Covariance.gaussian(1.0, quorvane.Ellipsoid(1e9, 1e9, 1e9, 90, 0, 0))]
THREE = [[1, 0, 0], [0, 2, 0], [0, 0, 3]]


@pytest.mark.parametrize("covs, power_a, target, locs, z, expected", [
    # Sill 1.5: within about 2.3 of the target 1 - C(h) is negative; an even
    # power weighs the nearest datum most, as its distance says.
    pytest.param(SILL_15, 2, [0, 0, 0], [[1, 0, 0], [6, 0, 0], [0, 8, 0]], [100.0, 2.0, 4.0], 80.5,
                 id="sill 1.5, power 2"),
    # Sill 3, every 1 - C(h) negative: odd powers give negative weights, 2.5
    # has no power of a negative number.
    pytest.param(SILL_3, 2, [0, 0, 0], THREE, [1.0, 2.0, 6.0], None, id="sill 3, power 2"),
    pytest.param(SILL_3, 3, [0, 0, 0], THREE, [1.0, 2.0, 6.0], None, id="sill 3, power 3"),
    pytest.param(SILL_3, 2.5, [0, 0, 0], THREE, [1.0, 2.0, 6.0], math.nan, id="sill 3, power 2.5"),
    # A gaussian of range 1e9: 1 - C(h) rounds to exactly 0 near the origin
    # (every datum coincides: their mean), and to a few ulps further away.
    pytest.param(RANGE_1E9, 2, [0, 0, 0], THREE, [1.0, 2.0, 6.0], 3.0, id="range 1e9, zero distances, power 2"),
    pytest.param(RANGE_1E9, 3, [0, 0, 0], THREE, [1.0, 2.0, 6.0], 3.0, id="range 1e9, zero distances, power 3"),
    pytest.param(RANGE_1E9, 2, [5, 5, 5], THREE, [1.0, 2.0, 6.0], None, id="range 1e9, tiny distances"),
])
def test_covariance_form_follows_the_arithmetic(covs, power_a, target, locs, z, expected):
    e = estimate(quorvane.IDW(covs, power_a, max_neighbors=3), [target], locs, z)[0]
    reference = idw_arithmetic(covs, power_a, 0.9, target, locs, z)
    if expected is not None and math.isnan(expected):
        assert math.isnan(e) and math.isnan(reference)
        return
    assert e == pytest.approx(reference, rel=1e-12)
    if expected is not None:
        assert e == pytest.approx(expected, abs=0.05)


@pytest.mark.parametrize("with_covs", [False, True])
def test_no_and_one_neighbour(with_covs):
    locs, values = random_data(50, seed=4)
    covs = anisotropic_model().covs
    make = (lambda **kw: quorvane.IDW(covs, **kw)) if with_covs else (lambda **kw: quorvane.IDW(**kw))
    far = [[1000.0, 0, 0], [0, -400.0, 7]]
    assert all(math.isnan(x) for x in estimate(make(max_radius=3.0), far, locs, values))
    nb = quorvane.Neighborhood(locs)
    assert estimate(make(max_neighbors=1), far, locs, values) == [values[nb.nearest_neighbor(np.array(p))]
                                                                  for p in far]


@pytest.mark.parametrize("with_covs", [False, True])
def test_results_do_not_depend_on_thread_count(with_covs):
    locs, values = random_data(500, seed=5)
    targets = np.random.default_rng(6).uniform(0, 1, (300, 3)) * [100, 100, 30]
    covs = anisotropic_model().covs
    estimator = quorvane.IDW(covs, 2.5, 0.8, 15, -1, 3) if with_covs else quorvane.IDW(2.5, 0.8, 15, -1, 3)
    runs = [estimate(estimator, targets, locs, values, n) for n in (1, 2, 3, 0)]
    assert all(r == runs[0] for r in runs[1:])


def test_drillhole_cap_changes_the_estimate():
    locs = [[1, 0, 0], [0, 2, 0], [3, 0, 0], [0, 0, 4]]
    z = [1.0, 2.0, 3.0, 4.0]
    e = estimate(quorvane.IDW(1, max_neighbors=4, dhids=[1, 1, 1, 2], max_neis_by_dhid=2), [[0, 0, 0]], locs, z)
    assert e[0] == pytest.approx((1 + 2 / 2 + 4 / 4) / (1 + 1 / 2 + 1 / 4))


def test_overloads_and_keywords():
    covs = anisotropic_model().covs
    assert isinstance(quorvane.IDW(), quorvane.Estimator)
    assert isinstance(quorvane.IDW(2), quorvane.Estimator)
    assert isinstance(quorvane.IDW(covs), quorvane.Estimator)
    assert isinstance(quorvane.IDW(covs=covs, power_a=1), quorvane.Estimator)
    assert isinstance(quorvane.IDW(max_weight=0.5), quorvane.Estimator)


BAD_CALLS = {
    "short data": "quorvane.IDW()(T, NB, L, D[:-1])",
    "covariance form short data": "quorvane.IDW(C)(T, NB, L, D[:5])",
    "short dhids": "quorvane.IDW(dhids=[1, 2, 3], max_neis_by_dhid=1)(T, NB, L, D)",
    "other neighbourhood": "quorvane.IDW(C)(T, quorvane.Neighborhood(L[:3]), L, D)",
    "None neighbourhood": "quorvane.IDW()(T, None, L, D)",
    "string power": "quorvane.IDW('2')",
    "None covs element": "quorvane.IDW([None])",
    "wrong shape locations": "quorvane.IDW()(T, NB, [[1.0, 2.0]] * 40, D)",
}
EXPECTED = {"short data": "ValueError", "covariance form short data": "ValueError", "short dhids": "ValueError",
            "other neighbourhood": "ValueError"}


test_bad_input_raises_python_exceptions = bad_input_test(KRIGING_SETUP, BAD_CALLS, EXPECTED)


def test_a_distance_of_exactly_1e_minus_30():
    """It coincides in the covariance form (not above 1e-30) and not in the plain
    form (not below 1e-30)."""
    assert math.sqrt(1e-30 ** 2) == 1e-30
    locs = [[1e-30, 0, 0], [1, 0, 0]]
    z = [1.0, 2.0]
    plain = estimate(quorvane.IDW(2, 0.9, max_neighbors=2), [[0, 0, 0]], locs, z)[0]
    assert plain == pytest.approx((1e60 * 1.0 + 2.0) / (1e60 + 1), rel=1e-15)
    covs = [quorvane.Covariance.spherical(1.0, quorvane.Ellipsoid(ISO10))]
    in_cov = estimate(quorvane.IDW(covs, 2, 0.9, max_neighbors=2), [[0, 0, 0]], locs, z)[0]
    assert in_cov == pytest.approx(0.1 * 2.0 + 0.9 * 1.0, rel=1e-14)
