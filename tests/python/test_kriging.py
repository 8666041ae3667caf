import math

import numpy as np
import pytest

import quorvane
from estimation_reference import KRIGING_SETUP, Model, anisotropic_model, anisotropy, krige, random_data
from isolated import bad_input_test

ISO10 = anisotropy((10, 10, 10), (0, 0, 0))


def spherical10(h):
    x = h / 10
    return 0.0 if x > 1 else 1 - 1.5 * x + 0.5 * x**3


def iso_spherical():
    return Model([("spherical", 1.0, ISO10)])


def run_kriging(kind, targets, locs, data, covs, neighborhood, max_neighbors, mean=0.0, **kw):
    if kind == "sk":
        return quorvane.compute_simple_kriging(targets, locs, data, covs, mean, neighborhood, max_neighbors, **kw)
    return quorvane.compute_ordinary_kriging(targets, locs, data, covs, neighborhood, max_neighbors, **kw)


# Two data on the x axis at 0 and 4, a spherical structure of range 10 and sill 1,
# one target at x = t: the 2x2 (and bordered 3x3) systems solved by hand.
@pytest.mark.parametrize("t", [1.0, 2.5, -3.0, 7.0])
def test_simple_kriging_two_data_by_hand(t):
    c = spherical10(4)
    k1, k2 = spherical10(abs(t)), spherical10(abs(t - 4))
    det = 1 - c * c
    w1, w2 = (k1 - c * k2) / det, (k2 - c * k1) / det
    z1, z2, mean = 3.0, -1.0, 0.5
    expected = w1 * z1 + w2 * z2 + (1 - w1 - w2) * mean
    variance = 1 - w1 * k1 - w2 * k2
    locs = [[0, 0, 0], [4, 0, 0]]
    e, v = quorvane.compute_simple_kriging([[t, 0, 0]], locs, [z1, z2], iso_spherical().covs, mean,
                                           quorvane.Neighborhood(locs), 2)
    assert e[0] == pytest.approx(expected, abs=1e-12)
    assert v[0] == pytest.approx(variance, abs=1e-12)


@pytest.mark.parametrize("t", [1.0, 2.5, -3.0, 7.0])
def test_ordinary_kriging_two_data_by_hand(t):
    c = spherical10(4)
    k1, k2 = spherical10(abs(t)), spherical10(abs(t - 4))
    # l1 + l2 = 1 and l1 - l2 = (k1 - k2) / (1 - c); mu from the first row.
    l1 = 0.5 + (k1 - k2) / (2 * (1 - c))
    l2 = 1 - l1
    mu = k1 - l1 - c * l2
    z1, z2 = 3.0, -1.0
    locs = [[0, 0, 0], [4, 0, 0]]
    e, v = quorvane.compute_ordinary_kriging([[t, 0, 0]], locs, [z1, z2], iso_spherical().covs,
                                             quorvane.Neighborhood(locs), 2)
    assert e[0] == pytest.approx(l1 * z1 + l2 * z2, abs=1e-12)
    assert v[0] == pytest.approx(1 - l1 * k1 - l2 * k2 - mu, abs=1e-12)


def test_simple_kriging_beyond_the_range_gives_mean_and_sill():
    locs = [[0, 0, 0], [3, 0, 0], [0, 4, 0]]
    e, v = quorvane.compute_simple_kriging([[50, 50, 0]], locs, [1.0, 2.0, 3.0], iso_spherical().covs, 7.5,
                                           quorvane.Neighborhood(locs), 3)
    assert e == [pytest.approx(7.5, abs=1e-12)]
    assert v == [pytest.approx(1.0, abs=1e-12)]


@pytest.mark.parametrize("kind", ["sk", "ok"])
def test_against_numpy_solve_with_global_neighbourhood(kind):
    model = anisotropic_model()
    locs, values = random_data(50, seed=5)
    targets = np.random.default_rng(6).uniform(0, 1, (20, 3)) * [100, 100, 30]
    nb = quorvane.Neighborhood(locs)
    mean = 0.3
    e, v = run_kriging(kind, targets, locs, values, model.covs, nb, 50, mean=mean)
    for t, est, var in zip(targets, e, v):
        ref_e, ref_v = krige(model, locs, values, t, mean if kind == "sk" else None)
        assert est == pytest.approx(ref_e, abs=1e-8)
        assert var == pytest.approx(max(ref_v, 1e-10), abs=1e-8)


@pytest.mark.parametrize("kind", ["sk", "ok"])
@pytest.mark.parametrize("nugget", [0.0, 0.1])
def test_duplicated_data_krige_as_the_data_without_duplicates(kind, nugget):
    """Each datum twice, at the same location with the same value: without a
    nugget the system is singular but consistent, and every solution gives the
    estimate and variance of the data without the duplicates."""
    structures = [("spherical", 0.5, anisotropy((60, 30, 12), (30, 10, 5))),
                  ("exponential", 0.4, anisotropy((90, 70, 25), (120, -5, 0)))]
    model = Model(([("nugget", nugget, None)] if nugget else []) + structures)
    locs, values = random_data(12, seed=41)
    twice_locs, twice_values = np.repeat(locs, 2, axis=0), np.repeat(values, 2)
    targets = np.random.default_rng(42).uniform(0, 1, (8, 3)) * [100, 100, 30]
    mean = 0.3
    e, v = run_kriging(kind, targets, twice_locs, twice_values, model.covs, quorvane.Neighborhood(twice_locs), 24,
                       mean=mean)
    for t, est, var in zip(targets, e, v):
        ref_e, ref_v = krige(model, locs, values, t, mean if kind == "sk" else None)
        assert est == pytest.approx(ref_e, abs=1e-8)
        assert var == pytest.approx(max(ref_v, 1e-10), abs=1e-8)


@pytest.mark.parametrize("kind", ["sk", "ok"])
@pytest.mark.parametrize("gap", [1e-6, 1e-9])
def test_nearly_coincident_data_without_nugget_match_numpy(kind, gap):
    """Pairs of data a tiny gap apart and no nugget: an ill-conditioned system,
    still solved to the accuracy of a NumPy solve."""
    model = Model([("spherical", 1.0, anisotropy((60, 30, 12), (30, 10, 5)))])
    locs, values = random_data(10, seed=43)
    locs = np.concatenate([locs, locs + gap * np.array([0.6, -0.8, 0.0])])
    values = np.concatenate([values, values + 0.01])
    targets = np.random.default_rng(44).uniform(0, 1, (8, 3)) * [100, 100, 30]
    e, v = run_kriging(kind, targets, locs, values, model.covs, quorvane.Neighborhood(locs), 20, mean=0.2)
    for t, est, var in zip(targets, e, v):
        ref_e, ref_v = krige(model, locs, values, t, 0.2 if kind == "sk" else None)
        # The weights of a pair are ill-determined; their sum and so the
        # estimate and variance only to about cond * eps.
        assert est == pytest.approx(ref_e, abs=1e-5)
        assert var == pytest.approx(max(ref_v, 1e-10), abs=1e-5)


@pytest.mark.parametrize("kind", ["sk", "ok"])
@pytest.mark.parametrize("with_ellipsoid", [False, True])
def test_int_and_float_searches_select_the_neighbourhood(kind, with_ellipsoid):
    """max_neighbors > 0 krige from find_neighbors(t, k); max_neighbors <= 0 from
    find_neighbors(t, max_radius)."""
    model = anisotropic_model()
    locs, values = random_data(400, seed=8)
    search = quorvane.Ellipsoid(anisotropy((40, 20, 10), (30, 0, 0)))
    nb = quorvane.Neighborhood(locs, search) if with_ellipsoid else quorvane.Neighborhood(locs)
    targets = np.random.default_rng(9).uniform(0, 1, (15, 3)) * [100, 100, 30]
    radius = 1.0 if with_ellipsoid else 18.0
    for max_neighbors, search_arg in [(12, 12), (0, radius), (-1, radius)]:
        e, v = run_kriging(kind, targets, locs, values, model.covs, nb, max_neighbors, mean=0.2,
                           max_radius=radius)
        for t, est, var in zip(targets, e, v):
            idx = nb.find_neighbors(t, search_arg)
            assert isinstance(search_arg, float) or len(idx) == 12
            if len(idx) < 2:
                continue
            ref_e, ref_v = krige(model, locs[idx], values[idx], t, 0.2 if kind == "sk" else None)
            assert est == pytest.approx(ref_e, abs=1e-8)
            assert var == pytest.approx(max(ref_v, 1e-10), abs=1e-8)


# Target at the origin; data at distances 1, 2, 3 in the octant x, y, z > 0 and
# at distance 4 in the opposite octant, on drillholes 1, 1, 1, 2.
CAP_LOCS = np.array([[1, 0, 0], [2, 0, 0], [3, 0, 0], [-4, 0, 0]], float) @ anisotropy((1, 1, 1), (40, 20, 0)).T
CAP_LOCS[:3] = np.abs(CAP_LOCS[:3]) + 1e-3
CAP_LOCS[3] = -np.abs(CAP_LOCS[3]) - 1e-3
CAP_VALUES = np.array([1.0, 5.0, -2.0, 4.0])


@pytest.mark.parametrize("kind", ["sk", "ok"])
@pytest.mark.parametrize("octant_cap, dhids, dhid_cap, kept", [
    (-1, [], -1, [0, 1, 2, 3]),
    (1, [], -1, [0, 3]),
    (2, [], -1, [0, 1, 3]),
    (-1, [1, 1, 1, 2], 2, [0, 1, 3]),
    (-1, [1, 1, 1, 2], 1, [0, 3]),
    (-1, [], 1, [0, 1, 2, 3]),
    # the octant cap runs first: the datum it drops does not use up its drillhole's quota
    (2, [1, 2, 2, 2], 1, [0, 1]),
])
def test_octant_and_drillhole_caps(kind, octant_cap, dhids, dhid_cap, kept):
    model = Model([("nugget", 0.05, None), ("spherical", 1.0, ISO10)])
    nb = quorvane.Neighborhood(CAP_LOCS)
    e, v = run_kriging(kind, [np.zeros(3)], CAP_LOCS, CAP_VALUES, model.covs, nb, 4, mean=1.5,
                       max_neighbors_octant=octant_cap, dhids=dhids, max_neis_by_dhid=dhid_cap)
    ref_e, ref_v = krige(model, CAP_LOCS[kept], CAP_VALUES[kept], np.zeros(3), 1.5 if kind == "sk" else None)
    assert e[0] == pytest.approx(ref_e, abs=1e-10)
    assert v[0] == pytest.approx(ref_v, abs=1e-10)


@pytest.fixture(scope="module")
def scattered():
    locs, values = random_data(300, seed=3)
    targets = np.vstack([np.random.default_rng(4).uniform(0, 1, (200, 3)) * [100, 100, 30], locs[:20]])
    return locs, values, targets, quorvane.Neighborhood(locs), anisotropic_model()


@pytest.mark.parametrize("kind", ["sk", "ok"])
def test_estimate_at_a_datum_is_the_datum(kind, scattered):
    locs, values, _, nb, model = scattered
    e, v = run_kriging(kind, locs[:30], locs, values, model.covs, nb, 16, mean=0.1)
    np.testing.assert_allclose(e, values[:30], rtol=0, atol=1e-9)
    assert all(1e-10 <= x < 1e-8 for x in v)


@pytest.mark.parametrize("kind", ["sk", "ok"])
def test_no_neighbour_gives_nan_and_one_neighbour_the_datum(kind, scattered):
    locs, values, _, nb, model = scattered
    far = [[1000, 1000, 1000], [-500, 20, 3]]
    e, v = run_kriging(kind, far, locs, values, model.covs, nb, 0, max_radius=5.0)
    assert all(math.isnan(x) for x in e) and v == [0.0, 0.0]
    e, v = run_kriging(kind, far, locs, values, model.covs, nb, 1)
    assert e == [values[nb.nearest_neighbor(np.array(p, float))] for p in far] and v == [0.0, 0.0]


@pytest.mark.parametrize("kind", ["sk", "ok"])
@pytest.mark.parametrize("max_neighbors, octant_cap", [(20, 4), (300, -1)])
def test_results_do_not_depend_on_thread_count(kind, max_neighbors, octant_cap, scattered):
    """Also where targets share their neighbours (every datum, or a tight
    cluster of targets) and so share decompositions, however they are split."""
    locs, values, targets, nb, model = scattered
    cluster = np.random.default_rng(5).uniform(0, 0.2, (60, 3)) + [50, 50, 15]
    targets = np.vstack([targets, cluster])
    runs = [run_kriging(kind, targets, locs, values, model.covs, nb, max_neighbors, mean=0.4,
                        max_neighbors_octant=octant_cap, n_threads=n) for n in (1, 2, 3, 0)]
    assert all(np.array_equal(r, runs[0], equal_nan=True) for r in runs[1:])


@pytest.mark.parametrize("kind", ["sk", "ok"])
def test_estimator_returns_the_first_list(kind, scattered):
    locs, values, targets, nb, model = scattered
    dhids = list(np.arange(len(locs)) % 25)
    options = dict(max_radius=-1, max_neighbors_octant=3, dhids=dhids, max_neis_by_dhid=2)
    if kind == "sk":
        estimator = quorvane.SimpleKriging(model.covs, 0.4, 18, **options)
    else:
        estimator = quorvane.OrdinaryKriging(model.covs, 18, **options)
    e, _ = run_kriging(kind, targets, locs, values, model.covs, nb, 18, mean=0.4, n_threads=2, **options)
    assert estimator(targets, nb, locs, values, 2) == e
    assert estimator(targets, neighborhood=nb, data_locs=locs, data=values) == e
    assert estimator([], nb, locs, values) == []


def test_ordinary_kriging_of_constant_data(scattered):
    locs, _, targets, nb, model = scattered
    e, _ = quorvane.compute_ordinary_kriging(targets, locs, [2.5] * len(locs), model.covs, nb, 10)
    np.testing.assert_allclose(e, 2.5, rtol=0, atol=1e-9)


def test_empty_inputs():
    model = iso_spherical()
    assert quorvane.compute_ordinary_kriging([], [[0, 0, 0]], [1.0], model.covs,
                                             quorvane.Neighborhood([[0, 0, 0]]), 3) == ([], [])
    e, v = quorvane.compute_simple_kriging([[0, 0, 0], [5, 5, 5]], [], [], model.covs, 0.0,
                                           quorvane.Neighborhood([]), 3)
    assert all(math.isnan(x) for x in e) and v == [0.0, 0.0]


@pytest.mark.parametrize("kind", ["sk", "ok"])
def test_nan_variance_stays_nan(kind):
    locs = [[0, 0, 0], [4, 0, 0], [0, 3, 0]]
    # Two blended ellipsoids whose weights are both 0 give an ellipsoid of NaN.
    nan_ellipsoid = quorvane.ensemble_model([0.0, 0.0], [10.0, 10.0], [10.0, 10.0], [10.0, 10.0], [0.0, 0.0],
                                            [0.0, 0.0], [0.0, 0.0])
    covs = [quorvane.Covariance.spherical(1.0, nan_ellipsoid)]
    e, v = run_kriging(kind, [[1, 1, 0]], locs, [1.0, 2.0, 3.0], covs, quorvane.Neighborhood(locs), 3)
    assert math.isnan(v[0])


def test_variance_floor_and_copied_model():
    locs = [[0, 0, 0], [4, 0, 0], [0, 3, 0]]
    covs = iso_spherical().covs
    estimator = quorvane.OrdinaryKriging(covs, 3)
    nb = quorvane.Neighborhood(locs)
    expected = estimator([[1, 1, 0]], nb, locs, [1.0, 2.0, 3.0])
    del covs[:]
    assert estimator([[1, 1, 0]], nb, locs, [1.0, 2.0, 3.0]) == expected
    # An empty model: every covariance 0, the variance computes to 0 and is floored.
    _, v = quorvane.compute_simple_kriging([[1, 1, 0]], locs, [1.0, 2.0, 3.0], [], 0.0, nb, 3)
    assert v == [1e-10]


def test_a_variance_of_minus_infinity_is_floored():
    """A sill near the largest double: C0 minus the weighted covariances
    overflows to -inf, which is below the floor like any other value."""
    covs = [quorvane.Covariance.gaussian(8.939824843805726e+307, quorvane.Ellipsoid(ISO10))]
    locs = [[0.024909125034131792, 0.2787849991237094, -0.06692401161686566],
            [-0.3537338322970377, 0.2894577032082467, -0.25431299323375967],
            [0.35329615859683805, 0.31359261465503957, -0.13703264376796187]]
    target = [[-0.0037940741855747614, -0.06052212964655345, 0.013381597961163014]]
    _, v = quorvane.compute_simple_kriging(target, locs, [1.0, 1.0, 1.0], covs, 0.0, quorvane.Neighborhood(locs), 3)
    assert v == [1e-10]


BAD_CALLS = {
    "short data": "quorvane.compute_ordinary_kriging(T, L, D[:-1], C, NB, 5)",
    "long data": "quorvane.compute_simple_kriging(T, L, D + [1.0], C, 0.0, NB, 5)",
    "short dhids": "quorvane.compute_ordinary_kriging(T, L, D, C, NB, 5, dhids=[1, 2], max_neis_by_dhid=1)",
    "short dhids, cap off": "quorvane.compute_ordinary_kriging(T, L, D, C, NB, 5, dhids=[1, 2])",
    "neighbourhood of other points": "quorvane.compute_ordinary_kriging(T, L[:10], D[:10], C, NB, 5)",
    "estimator short data": "quorvane.OrdinaryKriging(C, 5)(T, NB, L, D[:-3])",
    "estimator short dhids": "quorvane.SimpleKriging(C, 0.0, 5, dhids=[1], max_neis_by_dhid=1)(T, NB, L, D)",
    "None neighbourhood": "quorvane.compute_ordinary_kriging(T, L, D, C, None, 5)",
    "estimator None neighbourhood": "quorvane.OrdinaryKriging(C, 5)(T, None, L, D)",
    "None covs": "quorvane.OrdinaryKriging(None, 5)",
    "None in covs": "quorvane.compute_simple_kriging(T, L, D, [None], 0.0, NB, 5)",
    "targets of two columns": "quorvane.compute_ordinary_kriging([[1.0, 2.0]], L, D, C, NB, 5)",
    "string data": "quorvane.compute_ordinary_kriging(T, L, 'abc', C, NB, 5)",
    "float max_neighbors": "quorvane.compute_ordinary_kriging(T, L, D, C, NB, 5.0)",
    "max_neighbors beyond 32 bits": "quorvane.OrdinaryKriging(C, 2**40)",
}
EXPECTED = {"short data": "ValueError", "long data": "ValueError", "short dhids": "ValueError",
            "short dhids, cap off": "ValueError", "neighbourhood of other points": "ValueError",
            "estimator short data": "ValueError", "estimator short dhids": "ValueError"}


test_bad_input_raises_python_exceptions = bad_input_test(KRIGING_SETUP, BAD_CALLS, EXPECTED)
