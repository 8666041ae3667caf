import math

import numpy as np
import pytest

import quorvane as q
from isolated import bad_input_test, run_isolated

X_AXIS, Y_AXIS, Z_AXIS = np.eye(3)


def first_outputs(seed, n):
    """The first n outputs of a 32-bit Mersenne Twister, from its published definition."""
    mt = [seed & 0xFFFFFFFF]
    for i in range(1, 624):
        mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
    out = []
    for i in range(n):
        y = (mt[i] & 0x80000000) | (mt[i + 1] & 0x7FFFFFFF)
        mt[i] = mt[i + 397] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        y = mt[i]
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        out.append(y ^ (y >> 18))
    return out


def test_mt_reference():
    assert first_outputs(5489, 1) == [3499211612]


# ---------------------------------------------------------------- the container

@pytest.mark.parametrize("ids, n_dirs, expected", [
    ([0, 2, 0], 3, [[0, 2], [], [1]]),
    ([1, 0, 1], 2, [[1], [0, 2]]),
    ([0, 1, 0, 1, 1], 2, [[0, 2], [1, 3, 4]]),
    ([], 0, []),
    ([], 2, [[], []]),
])
def test_lags_by_dir(ids, n_dirs, expected):
    n = len(ids)
    lags = [np.array([i + 1.0, 0, 0]) for i in range(n)]
    dirs = [np.array([1.0, k, 0]) for k in range(n_dirs)]
    v = q.ExperimentalVariogram(lags, [0.5 * i for i in range(n)], list(range(10, 10 + n)), ids, dirs)
    assert v.lags_by_dir() == expected
    assert v.direction_ids() == ids
    assert v.variogram() == [0.5 * i for i in range(n)]
    assert v.npairs() == list(range(10, 10 + n))
    np.testing.assert_array_equal(np.reshape(v.lags(), (-1, 3)), np.reshape(lags, (-1, 3)))
    np.testing.assert_array_equal(np.reshape(v.directions(), (-1, 3)), np.reshape(dirs, (-1, 3)))
    for k in range(n_dirs):
        sel_lags, sel_values, sel_pairs = v.get_variogram_by_direction_id(k)
        positions = expected[k]
        np.testing.assert_array_equal(np.reshape(sel_lags, (-1, 3)), np.reshape([lags[i] for i in positions], (-1, 3)))
        assert sel_values == [0.5 * i for i in positions]
        assert sel_pairs == [10 + i for i in positions]
    for missing in (-1, n_dirs, 7):
        assert v.get_variogram_by_direction_id(missing) == ([], [], [])
    assert v.get_variogram(np.zeros(3)) == ([], [], [])


def make(dirs, ids):
    lags = [np.asarray(dirs[k], float) * (i + 1) for i, k in enumerate(ids)]
    return q.ExperimentalVariogram(lags, [float(i) for i in range(len(ids))], [1] * len(ids), ids, dirs)


def test_nearest_direction_lookup():
    v = make([X_AXIS, -X_AXIS], [0, 1, 1])
    assert v.get_variogram(np.array([-2.0, 0, 0]))[1] == [1.0, 2.0]
    assert v.get_variogram(np.array([3.0, 0.1, 0]))[1] == [0.0]
    assert v.get_variogram(90.0, 0.0)[1] == [0.0]       # Direction(90, 0) = +x
    assert v.get_variogram(270.0, 0.0)[1] == [1.0, 2.0]
    # A nearer direction without entries is skipped.
    v = make([X_AXIS, Y_AXIS, Z_AXIS], [0, 2])
    assert v.get_variogram(Y_AXIS)[1] == [0.0]
    assert v.get_variogram(0.0, 0.0)[1] == [0.0]        # Direction(0, 0) = +y, ties go to the lower index
    # Equal distances: the lower index wins; the stored order is kept.
    v = make([Y_AXIS, X_AXIS], [1, 0, 1])
    assert v.get_variogram(np.array([1.0, 1.0, 0]))[1] == [1.0]
    assert v.get_variogram(X_AXIS)[1] == [0.0, 2.0]
    assert make([X_AXIS], []).get_variogram(X_AXIS) == ([], [], [])


def test_accessors_return_copies():
    v = make([X_AXIS], [0, 0])
    v.variogram().append(3.0)
    v.lags_by_dir()[0].append(5)
    v.lags()[0][0] = 99
    assert v.variogram() == [0.0, 1.0]
    assert v.lags_by_dir() == [[0, 1]]
    assert v.lags()[0][0] == 1


@pytest.mark.parametrize("args, error", [
    (([X_AXIS], [1.0, 2.0], [1], [0], [X_AXIS]), ValueError),
    (([X_AXIS], [1.0], [1, 2], [0], [X_AXIS]), ValueError),
    (([X_AXIS], [1.0], [1], [0, 0], [X_AXIS]), ValueError),
    (([X_AXIS], [1.0], [1], [1], [X_AXIS]), IndexError),
    (([X_AXIS], [1.0], [1], [-1], [X_AXIS]), IndexError),
    (([X_AXIS], [1.0], [1], [0], []), IndexError),
    (([X_AXIS], [1.0], [1], [2**31 - 1], [X_AXIS]), IndexError),
    (([X_AXIS], [1.0], [1.5], [0], [X_AXIS]), TypeError),
    ((None, [1.0], [1], [0], [X_AXIS]), TypeError),
])
def test_constructor_rejects_inconsistent_lists(args, error):
    with pytest.raises(error):
        q.ExperimentalVariogram(*args)


# ---------------------------------------------------------------- variogram computer

def test_variogram_computer_of_a_spherical_model():
    cov = q.Covariance.spherical(2.0, q.Ellipsoid(10.0, 10.0, 10.0, 90.0, 0.0, 0.0))
    gamma = q.variogram_computer([cov], 2.0)
    assert gamma(np.zeros(3)) == 0
    # Spherical: C(h) = 2 (1 - 1.5 x + 0.5 x^3), x = |h| / 10.
    assert gamma(np.array([5.0, 0, 0])) == pytest.approx(2 * (1 - (1 - 0.75 + 0.0625)))
    for h in ([10.0, 0, 0], [0, 11.0, 0], [30.0, 30.0, 30.0]):
        assert gamma(np.array(h)) == pytest.approx(2.0)
    # With a nugget of 2, C(0) = 4; at |h| = 1 only the spherical part remains: 2 (1 - 0.15 + 0.0005).
    nested = q.variogram_computer([cov, q.Covariance.nugget(2.0)], 8.0)
    assert nested(np.zeros(3)) == 0
    assert nested(np.array([0.0, 0, 1.0])) == pytest.approx((1 - 2 * 0.8505 / 4) * 8)
    with pytest.raises(ValueError):
        q.variogram_computer([], 1.0)


# ---------------------------------------------------------------- compute_exp_variogram

def cube_data(n, seed=0):
    return np.random.default_rng(seed).uniform(0, 1, (n, 3))


def directions_of(seed, n_directions):
    # Draw 1 seeds the extent search, draw 2 the direction set.
    return np.array(q.generate_random_sphere(n_directions, first_outputs(seed, 2)[1]))


@pytest.mark.parametrize("seed, n_directions", [(12415, 300), (77, 10)])
def test_directions_come_from_the_second_draw(seed, n_directions):
    X = cube_data(50)
    v = q.compute_exp_variogram(list(X), list(X[:, 0]), n_directions=n_directions, seed=seed, n_threads=2)
    np.testing.assert_array_equal(v.directions(), directions_of(seed, n_directions))
    assert len(v.lags_by_dir()) == 2 * n_directions


def reference_exp_variogram(X, z, n_centers, angle_tol, n_lags, lag_tol, bandwidth, window_size, n_directions,
                            tol, seed):
    """The estimator written out from its draws, for every datum as a centre."""
    from bisect import bisect_left
    from mt19937_model import MT19937, PolarNormal, canonical
    assert n_centers >= len(X) - 1  # no shuffle
    E = MT19937(seed)
    # The extreme points along the 600 directions of the first draw, taken unsigned.
    rays = np.array(q.generate_random_sphere(300, E()))
    box = q.BoundingBox([X[f(X @ ray)] for ray in rays for f in (np.argmin, np.argmax)])
    extent = np.diag([x if x > 1e-30 else 1.0 for x in box.length()])
    D = np.array(q.generate_random_sphere(n_directions, E()))
    engines = [MT19937(E()) for _ in D]
    lags, gammas, pairs, ids = [], [], [], []
    for k, (d, engine) in enumerate(zip(D, engines)):
        u = np.linalg.norm(extent @ d)
        while True:  # random_orthogonal_direction
            v = np.array([canonical(engine) for _ in range(3)])
            v /= np.linalg.norm(v)
            p = v @ (d / np.linalg.norm(d))
            if abs(abs(p) - 1) > tol:
                break
        r = v - p * d / np.linalg.norm(d)
        c = np.cross(d, r)
        M = np.array([d / np.linalg.norm(d) / (3 * u), r / np.linalg.norm(r) / (u * bandwidth),
                      c / np.linalg.norm(c) / (u * bandwidth)])
        search = q.Neighborhood(list(X), q.Ellipsoid(M))
        normal = PolarNormal()
        distances = sorted(np.linalg.norm(extent @ ((abs(normal(engine)) + lag_tol) * d)) for _ in range(n_lags))
        mean, count = [0.0] * n_lags, [0] * n_lags
        for centre in range(len(X)):
            Q = search.find_neighbors(X[centre], 1.01)
            for a in range(len(Q)):
                for b in range(a + 1, len(Q)):
                    delta = X[Q[b]] - X[Q[a]]
                    G = np.linalg.norm(delta)
                    if G > 0 and math.acos(min(1.0, abs(d @ delta) / G)) > math.radians(angle_tol):
                        continue
                    L = bisect_left(distances, G)
                    if L == n_lags:
                        continue
                    gamma = 0.5 * (z[Q[a]] - z[Q[b]]) ** 2
                    for j in range(max(0, L - window_size), min(n_lags - 1, L + window_size) + 1):
                        mean[j] = count[j] * mean[j] / (count[j] + 1) + gamma / (count[j] + 1)
                        count[j] += 1
        for j in range(n_lags):
            if count[j]:
                lags.append(distances[j] * d)
                gammas.append(mean[j])
                pairs.append(count[j])
                ids.append(k)
    return lags, gammas, pairs, ids, D


@pytest.mark.parametrize("angle_tol, window_size, bandwidth, seed", [
    (5, 2, 0.02, 12415), (20, 0, 0.1, 12415), (45, 1, 0.3, 3)])  # seed 3: a first draw above 2^31
def test_matches_a_reference_written_from_its_draws(angle_tol, window_size, bandwidth, seed):
    X = cube_data(60, 9) * [3, 2, 1]
    z = np.sin(3 * X[:, 0]) + X[:, 1] ** 2
    args = dict(n_centers=60, angle_tol=angle_tol, n_lags=12, lag_tol=0.001, bandwidth=bandwidth,
                window_size=window_size, n_directions=6, tol=0.01, seed=seed)
    v = q.compute_exp_variogram(list(X), list(z), n_threads=2, **args)
    lags, gammas, pairs, ids, D = reference_exp_variogram(X, z, **args)
    assert len(pairs) > 20
    assert v.npairs() == pairs and v.direction_ids() == ids
    np.testing.assert_allclose(v.variogram(), gammas, rtol=1e-12)
    np.testing.assert_allclose(v.lags(), lags, rtol=1e-12)
    np.testing.assert_array_equal(v.directions(), D)


def test_constant_field_has_zero_semivariance():
    X = cube_data(2000, 1)
    v = q.compute_exp_variogram(list(X), [3.5] * len(X), n_directions=40)
    assert len(v.variogram()) > 100
    assert set(v.variogram()) == {0.0}
    assert min(v.npairs()) >= 1


def test_linear_trend_bounds_per_lag_class():
    # z = 3 (x . d0) along the first search direction d0. With window_size 0 every
    # pair of class j has G in (r_prev, r_j] and lies within angle_tol of the
    # direction, so 4.5 r_prev^2 cos^2(tol) <= gamma_j <= 4.5 r_j^2; along any
    # other direction 0 <= gamma_j <= 4.5 r_j^2.
    seed, n_dirs, tol = 31, 20, 5.0
    d0 = directions_of(seed, n_dirs)[0]
    X = cube_data(4000, 2)
    z = 3 * X @ d0
    v = q.compute_exp_variogram(list(X), list(z), n_centers=200, window_size=0, n_directions=n_dirs, seed=seed)
    lags, gamma, pairs = v.get_variogram_by_direction_id(0)
    r = np.linalg.norm(lags, axis=1)
    assert len(r) >= 20 and np.all(np.diff(r) > 0)
    previous = np.concatenate([[0.0], r[:-1]])
    cos2 = math.cos(math.radians(tol)) ** 2
    assert np.all(np.array(gamma) <= 4.5 * r**2 * (1 + 1e-12))
    assert np.all(np.array(gamma) >= 4.5 * previous**2 * cos2 * (1 - 1e-12))
    for k in range(1, 2 * n_dirs):
        lags_k, gamma_k, _ = v.get_variogram_by_direction_id(k)
        if lags_k:
            assert np.all(np.array(gamma_k) <= 4.5 * np.linalg.norm(lags_k, axis=1) ** 2 * (1 + 1e-12))


def test_linear_trend_grows_with_the_square_of_the_lag():
    X = cube_data(6000, 3)
    z = 2 * X[:, 0]
    v = q.compute_exp_variogram(list(X), list(z))
    lags, gamma, pairs = v.get_variogram(X_AXIS)
    r = np.linalg.norm(lags, axis=1)
    keep = (r > 0.05) & (r < 0.8) & (np.array(pairs) >= 20)
    slope, intercept = np.polyfit(np.log(r[keep]), np.log(np.array(gamma)[keep]), 1)
    assert slope == pytest.approx(2, abs=0.2)
    # 2 h^2 along x: the window of neighbouring classes blurs it a little.
    assert math.exp(intercept) == pytest.approx(2, rel=0.25)
    # Across the trend: a pair within 5 degrees of a direction at angle a from x's normal
    # plane and no longer than the direction's longest class has |dx| <= r_max sin(a + 5).
    for axis in (Y_AXIS, Z_AXIS):
        lags_y, gamma_y, _ = v.get_variogram(axis)
        r_y = np.linalg.norm(lags_y, axis=1)
        off = math.asin(abs(lags_y[0][0]) / r_y[0]) + math.radians(5)
        assert np.all(np.array(gamma_y) <= 2 * (r_y.max() * math.sin(off)) ** 2 + 1e-12)
        assert np.mean(gamma_y) < 0.1 * np.mean(gamma)


def test_same_seed_same_result_for_any_thread_count():
    X = cube_data(1500, 4)
    z = np.sin(5 * X[:, 0]) + X[:, 2]
    runs = [q.compute_exp_variogram(list(X), list(z), n_directions=30, n_threads=t) for t in (1, 3, 0)]
    for other in runs[1:]:
        assert other.variogram() == runs[0].variogram()
        assert other.npairs() == runs[0].npairs()
        assert other.direction_ids() == runs[0].direction_ids()
        np.testing.assert_array_equal(other.lags(), runs[0].lags())
    changed = q.compute_exp_variogram(list(X), list(z), n_directions=30, seed=1)
    assert changed.variogram() != runs[0].variogram()


def test_centre_choice_and_empty_results():
    X = cube_data(300, 5)
    z = list(X[:, 1])
    assert q.compute_exp_variogram([X[0]], [1.0]).lags() == []
    assert len(q.compute_exp_variogram([X[0]], [1.0]).directions()) == 600
    assert q.compute_exp_variogram([], [], n_directions=3).variogram() == []
    assert q.compute_exp_variogram(list(X), z, n_centers=0, n_directions=5).lags() == []
    assert q.compute_exp_variogram(list(X), z, window_size=-1, n_directions=5).lags() == []
    assert q.compute_exp_variogram(list(X), z, n_lags=0, n_directions=5).lags() == []
    every = q.compute_exp_variogram(list(X), z, n_centers=299, n_directions=5)
    negative = q.compute_exp_variogram(list(X), z, n_centers=-5, n_directions=5)
    assert every.variogram() == negative.variogram() and every.npairs() == negative.npairs()


def test_two_data_at_one_location_fill_the_first_classes():
    # One pair at distance 0: gamma 0.5 (1 - 3)^2 = 2 in classes 0 .. window_size, once per centre.
    locs = [np.array([0.5, 0.5, 0.5])] * 2
    v = q.compute_exp_variogram(locs, [1.0, 3.0], n_directions=4, window_size=1)
    assert set(v.variogram()) == {2.0}
    assert set(v.npairs()) == {2}
    for k, positions in enumerate(v.lags_by_dir()):
        assert len(positions) == 2


def test_large_first_draw_reaches_the_extent_search_unsigned():
    # A seed whose first draw is 2^31 or more: read as a negative int it would
    # collapse all 600 search directions onto one axis and shrink the data's box.
    seed = next(s for s in range(1, 100) if first_outputs(s, 1)[0] >= 2**31)
    rng = np.random.default_rng(6)
    sphere = rng.normal(size=(5000, 3))
    sphere /= np.linalg.norm(sphere, axis=1)[:, None]
    # With lag_tol 1000 the class distances are (|z| + 1000) u, u the box's extent
    # along the direction: 2 for the box of the unit sphere, whatever the direction.
    v = q.compute_exp_variogram(list(sphere), list(sphere[:, 0]), lag_tol=1000.0, n_directions=20, seed=seed)
    r = np.linalg.norm(v.lags(), axis=1) / 1000
    assert len(r) > 10
    assert np.all((r > 1.96) & (r < 2.0 * 1.005))


BAD_INPUT_SETUP = """
    import numpy as np
    import quorvane as q
    X = list(np.random.default_rng(0).uniform(0, 1, (200, 3)))
    z = [float(p[0]) for p in X]
"""
BAD_CALLS = {
    "one value short": "q.compute_exp_variogram(X, z[:-1])",
    "one value long": "q.compute_exp_variogram(X, z + [1.0])",
    "NaN value": "q.compute_exp_variogram(X, [np.nan] + z[1:])",
    "infinite location": "q.compute_exp_variogram([np.array([np.inf, 0, 0])] + X[1:], z)",
    "NaN location": "q.compute_exp_variogram([np.array([0, np.nan, 0])] + X[1:], z)",
    "tol 1": "q.compute_exp_variogram(X, z, tol=1.0)",
    "tol 5": "q.compute_exp_variogram(X, z, tol=5.0)",
    "NaN tol": "q.compute_exp_variogram(X, z, tol=float('nan'))",
    "negative n_lags": "q.compute_exp_variogram(X, z, n_lags=-1)",
    "zero bandwidth": "q.compute_exp_variogram(X, z, bandwidth=0.0)",
    "negative bandwidth": "q.compute_exp_variogram(X, z, bandwidth=-1.0)",
    "negative n_directions": "q.compute_exp_variogram(X, z, n_directions=-1)",
    "None locations": "q.compute_exp_variogram(None, z)",
    "float n_lags": "q.compute_exp_variogram(X, z, n_lags=2.5)",
    "2-vector locations": "q.compute_exp_variogram([[1, 2]], [1.0])",
    "smoothing None": "q.smooth_variogram(None, 1, 1, 1.0, 1.0, 1.0, 1.0, 1)",
}
EXPECTED = {"one value short": "ValueError", "one value long": "ValueError", "NaN value": "ValueError",
            "infinite location": "ValueError", "NaN location": "ValueError", "tol 1": "ValueError",
            "tol 5": "ValueError", "NaN tol": "ValueError", "negative n_lags": "ValueError",
            "zero bandwidth": "ValueError", "negative bandwidth": "ValueError", "negative n_directions": "ValueError"}

test_bad_input_in_subprocess = bad_input_test(BAD_INPUT_SETUP, BAD_CALLS, EXPECTED, timeout=300)


def test_unmeetable_tolerance_ends_in_subprocess():
    # Near the diagonal every positive-octant candidate lies within 0.8 of the
    # direction: the candidate search must still end.
    out = run_isolated(BAD_INPUT_SETUP + """
    print(len(q.compute_exp_variogram(X, z, tol=0.8, n_directions=50).directions()))
    """, timeout=300)
    assert out == ["100"]


@pytest.mark.parametrize("changes, message", [
    (dict(lag_tol=float("nan")), "lag_tol must be finite"),
    (dict(lag_tol=float("inf")), "lag_tol must be finite"),
    (dict(lag_tol=-float("inf")), "lag_tol must be finite"),
    # No angle is greater than NaN: it would act as no limit at all.
    (dict(angle_tol=float("nan")), "angle_tol must not be NaN"),
])
def test_non_finite_tolerances_are_refused(changes, message):
    locs = np.random.default_rng(0).uniform(0, 1, (50, 3))
    with pytest.raises(ValueError, match=message):
        q.compute_exp_variogram(locs, list(locs[:, 0]), n_directions=4, **changes)


# ---------------------------------------------------------------- smoothing

def small_variogram():
    # Along +x: lags 1, 2, 3 with semivariances 1, 4, 9 and 10, 20, 30 pairs; +y has no entry.
    lags = [np.array([1.0, 0, 0]), np.array([2.0, 0, 0]), np.array([3.0, 0, 0])]
    return q.ExperimentalVariogram(lags, [1.0, 4.0, 9.0], [10, 20, 30], [0, 0, 0], [X_AXIS, Y_AXIS])


def test_smoothing_with_flat_weights_is_the_pair_weighted_mean():
    v = small_variogram()
    s = q.smooth_variogram(v, 4, 0, 100.0, 0.5, 0.0, 0.0, 0, n_threads=1)
    # Weights are the pair shares c = P / 60: gamma = sum(c V) / sum(c) = 360 / 60 = 6,
    # pairs = sum(c P) / sum(c) = 1400 / 60 = 23.3 -> 23, plus 1.
    assert s.variogram() == pytest.approx([6.0] * 4)
    assert s.npairs() == [24] * 4
    assert s.direction_ids() == [0] * 4
    r = np.linalg.norm(s.lags(), axis=1)
    assert np.all(np.diff(r) >= 0) and np.all(r >= 0.02 * 100.0)
    np.testing.assert_allclose(np.array(s.lags())[:, 1:], 0)
    # +y: its new lags at 2 along y lie more than 0.5 from the axis of every input lag.
    assert s.lags_by_dir()[1] == []
    np.testing.assert_array_equal(s.directions(), v.directions())


def test_smoothing_inverse_distance_weights():
    v = small_variogram()
    s = q.smooth_variogram(v, 6, 0, 50.0, 0.5, 1.5, 0.0, 0, seed=9)
    L = np.array(v.lags())
    P, V = np.array([10.0, 20, 30]), np.array([1.0, 4, 9])
    for p, gamma, pairs in zip(s.lags(), s.variogram(), s.npairs()):
        w = (1 / np.linalg.norm(p - L, axis=1)) ** 1.5 * P / 60
        assert gamma == pytest.approx(np.sum(w * V) / np.sum(w))
        assert pairs == int(np.sum(w * P) / np.sum(w)) + 1


@pytest.mark.parametrize("max_weight", [0.25, 1.0])
def test_smoothing_lags_follow_the_draws_and_coincident_entries_get_max_weight(max_weight):
    from mt19937_model import MT19937, PolarNormal
    # +x holds lags 1, 2, 3; two more entries of that direction lie along y at 1
    # and 3, so +y has no entry of its own: its new lags all sit at 0.02 max_r = 1,
    # on the entry at (0, 1, 0).
    L = [X_AXIS, 2 * X_AXIS, 3 * X_AXIS, Y_AXIS, 3 * Y_AXIS]
    V, P = np.array([1.0, 4, 9, 5, 7]), np.array([10, 20, 30, 4, 8])
    v = q.ExperimentalVariogram(L, list(V), list(P), [0] * 5, [X_AXIS, Y_AXIS])
    s = q.smooth_variogram(v, 3, 0, 50.0, 0.5, 1.0, max_weight, 0, seed=11)
    engine = MT19937(11)
    radii = []
    for longest in (3.0, 0.0):
        normal = PolarNormal()  # a fresh distribution per direction
        radii.append(sorted(abs(normal(engine)) * longest + 1.0 for _ in range(3)))
    expected_lags = [r * X_AXIS for r in radii[0]] + [r * Y_AXIS for r in radii[1]]
    np.testing.assert_array_equal(s.lags(), expected_lags)
    assert s.direction_ids() == [0, 0, 0, 1, 1, 1]
    # +x: only the x entries lie within 0.5 of the axis; weights (P / 72) / u.
    for r, gamma, pairs in zip(radii[0], s.variogram()[:3], s.npairs()[:3]):
        w = P[:3] / 72 / np.abs(r - np.array([1.0, 2, 3]))
        assert gamma == pytest.approx(np.sum(w * V[:3]) / np.sum(w), rel=1e-12)
        assert pairs == int(np.sum(w * P[:3]) / np.sum(w)) + 1
    # +y: the coincident entry (5, 4 pairs) and the one at distance 2 (7, 8 pairs).
    assert s.variogram()[3:] == pytest.approx([7 * (1 - max_weight) + 5 * max_weight] * 3, rel=1e-12)
    assert s.npairs()[3:] == [int(8 * (1 - max_weight) + 4 * max_weight) + 1] * 3


def test_smoothing_counts_and_selection():
    v = small_variogram()
    own = q.smooth_variogram(v, 0, 0, 100.0, 0.5, 1.0, 0.5, 0)
    assert own.direction_ids() == [0, 0, 0]
    # The 2 nearest input lags only, with the weight the nearest ones give.
    near = q.smooth_variogram(v, 3, 2, 100.0, 0.5, 0.0, 0.0, 0, seed=3)
    L = np.array(v.lags())
    for p, gamma in zip(near.lags(), near.variogram()):
        nearest = np.argsort(np.linalg.norm(p - L, axis=1))[:2]
        P, V = np.array([10.0, 20, 30])[nearest], np.array([1.0, 4, 9])[nearest]
        assert gamma == pytest.approx(np.sum(P * V) / np.sum(P))
    # Without a bandwidth limit the +y lags pick up the +x entries too.
    wide = q.smooth_variogram(v, 2, 0, 100.0, 10.0, 0.0, 0.0, 0)
    assert wide.direction_ids() == [0, 0, 1, 1]
    a = q.smooth_variogram(v, 5, 0, 100.0, 0.5, 2.0, 0.3, 0, n_threads=1, seed=4)
    b = q.smooth_variogram(v, 5, 0, 100.0, 0.5, 2.0, 0.3, 1000, n_threads=3, seed=4)
    assert a.variogram() == b.variogram() and a.npairs() == b.npairs()
    np.testing.assert_array_equal(a.lags(), b.lags())


@pytest.mark.parametrize("vario, n_lags, message", [
    (q.ExperimentalVariogram([], [], [], [], []), 3, "No lags..."),
    (q.ExperimentalVariogram([], [], [], [], [X_AXIS]), 0, "No lags..."),
    (q.ExperimentalVariogram([X_AXIS, 2 * X_AXIS], [1.0, 2.0], [0, 0], [0, 0], [X_AXIS]), 3, "No lags found"),
    (q.ExperimentalVariogram([X_AXIS], [1.0], [5], [0], [X_AXIS]), 3, "No lags found"),
])
def test_smoothing_failures(vario, n_lags, message):
    # A negative max_r admits no contributor.
    max_r = -1.0 if vario.npairs() == [5] else 100.0
    with pytest.raises(RuntimeError, match=message.replace(".", r"\.")):
        q.smooth_variogram(vario, n_lags, 0, max_r, 0.5, 1.0, 0.0, 0)


def test_smoothing_refuses_a_nan_bandwidth():
    # NaN would admit every input lag however far from the axis, where -1 admits none.
    with pytest.raises(ValueError, match="bandwidth must not be NaN"):
        q.smooth_variogram(small_variogram(), 3, 0, 100.0, float("nan"), 1.0, 0.0, 0)
