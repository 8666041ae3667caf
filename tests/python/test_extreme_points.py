import itertools
import math

import numpy as np
import pytest

import quorvane as q
from isolated import bad_input_test
from mt19937_model import MT19937, static_blocks, uniform


def box_corners(lengths):
    return [np.array(c, float) for c in itertools.product(*[(0.0, l) for l in lengths])]


def reference_extreme_points(points, n_rays, seed):
    """The algorithm written out in NumPy over the same quasi-random directions."""
    rays = np.array(q.generate_random_sphere(n_rays, seed))
    pts = np.array(points).reshape(-1, 3)
    order = []
    for d in rays:
        x = pts @ d
        for index in (int(np.argmin(x)), int(np.argmax(x))):  # first index on ties
            if index not in order:
                order.append(index)
    return [pts[i] for i in order]


def test_cube_with_interior_points_gives_its_corners():
    rng = np.random.default_rng(4)
    corners = box_corners((2.0, 3.0, 5.0))
    interior = list(rng.uniform(0.05, 0.95, (300, 3)) * [2, 3, 5])
    points = interior[:150] + corners + interior[150:]
    result = q.extreme_points(points)
    assert len(result) == 8
    assert {tuple(p) for p in result} == {tuple(c) for c in corners}


@pytest.mark.parametrize("n_rays, seed", [(600, 121315), (7, 1), (50, -3)])
def test_extreme_points_match_reference(n_rays, seed):
    points = list(np.random.default_rng(seed % 17).normal(size=(400, 3)))
    got = q.extreme_points(points, n_rays, seed)
    expected = reference_extreme_points(points, n_rays, seed)
    np.testing.assert_array_equal(got, expected)
    np.testing.assert_array_equal(got, q.extreme_points(points, n_rays=n_rays, seed=seed, n_threads=1))


def test_extreme_points_small_sets():
    assert q.extreme_points([]) == []
    p = np.array([1.0, 2.0, 3.0])
    np.testing.assert_array_equal(q.extreme_points([p]), [p])
    # Coinciding points: the lowest index is found, the duplicate never.
    pts = [p, p.copy(), p + 1]
    assert len(q.extreme_points(pts)) == 2
    assert q.extreme_points([p] * 3, 0) == []


def rotated_score(points, matrix):
    rotated = np.array(points) @ np.asarray(matrix).T
    return float(np.sum(np.log1p(np.ptp(rotated, axis=0))))


@pytest.mark.fit
def test_optimize_rotation_tightens_a_rotated_box():
    turn = q.Ellipsoid(1.0, 1.0, 1.0, 30.0, 20.0, 10.0).inv_matrix()
    rng = np.random.default_rng(5)
    box = list(rng.uniform(0, 1, (500, 3)) * [10, 3, 1]) + box_corners((10.0, 3.0, 1.0))
    points = [turn @ p for p in box]
    rotation, bbox = q.optimize_rotation(points, n_iterations=3000, n_threads=2)
    assert isinstance(rotation, q.Ellipsoid) and isinstance(bbox, q.BoundingBox)
    extreme = q.extreme_points(points, 600, 12356)
    R = rotation.matrix()
    np.testing.assert_allclose(R @ R.T, np.eye(3), atol=1e-12)
    # The returned box is the box of the extreme points under the returned rotation.
    rotated = np.array(extreme) @ R.T
    np.testing.assert_allclose(bbox.lower(), rotated.min(axis=0), atol=1e-12)
    np.testing.assert_allclose(bbox.length(), np.ptp(rotated, axis=0), atol=1e-12)
    # Trial 0 is the input orientation, so the result is never worse; the best is the unturned box.
    assert rotated_score(extreme, R) <= rotated_score(extreme, np.eye(3))
    best = math.log(11) + math.log(4) + math.log(2)
    assert rotated_score(extreme, R) < best + 0.5 < rotated_score(extreme, np.eye(3))
    again = q.optimize_rotation(points, n_iterations=3000, n_threads=2)
    np.testing.assert_array_equal(again[0].matrix(), R)


def reference_rotation(locations, sample_size, n_iterations, n_threads, seed, use_fixed_samples, n_rays):
    """The random search written out from its draws: per-thread engines seeded by
    the call's engine, the shared sample, then each thread's block of trials."""
    X = np.array(q.extreme_points(locations, n_rays, seed)).reshape(-1, 3)
    m = min(len(X), sample_size % 2**32)
    E = MT19937(seed)
    engines = [MT19937(E()) for _ in range(n_threads)]
    if m == len(X):
        sample, use_fixed_samples = list(range(m)), True
    else:
        sample = [E() % len(X) for _ in range(m)]
    best = [(1e30, None)] * n_threads
    for t, block in static_blocks(n_iterations, n_threads):
        engine = engines[t]
        for trial in block:
            angles = (90.0, 0.0, 0.0)
            if trial != 0:
                angles = tuple(uniform(a, b)(engine) for a, b in ((0, 360), (-90, 0), (0, 180)))
            R = q.Ellipsoid(1.0, 1.0, 1.0, *angles).matrix()
            picks = sample if use_fixed_samples else [engine() % len(X) for _ in range(m)]
            score = float(np.sum(np.log1p(np.ptp(X[picks] @ R.T, axis=0)))) if m else 0.0
            if score < best[t][0]:
                best[t] = (score, R)
    score, R = min(best, key=lambda b: b[0])  # the first thread on ties
    return np.eye(3) if R is None else R


@pytest.mark.fit
@pytest.mark.parametrize("sample_size, use_fixed_samples, n_threads", [
    (30000, True, 2), (20, True, 2), (20, False, 2), (7, False, 1), (-1, False, 2)])
def test_optimize_rotation_follows_its_draws(sample_size, use_fixed_samples, n_threads):
    points = list(np.random.default_rng(8).normal(size=(300, 3)) * [5, 2, 1])
    args = (sample_size, 61, n_threads, 4242, use_fixed_samples, 40)
    rotation, bbox = q.optimize_rotation(points, *args)
    np.testing.assert_array_equal(rotation.matrix(), reference_rotation(points, *args))


@pytest.mark.fit
def test_optimize_rotation_edge_cases():
    rotation, bbox = q.optimize_rotation([])
    np.testing.assert_array_equal(rotation.matrix(), np.eye(3))
    assert bbox.corners() == []
    np.testing.assert_array_equal(bbox.length(), [0, 0, 0])
    points = list(np.random.default_rng(2).normal(size=(100, 3)))
    rotation, bbox = q.optimize_rotation(points, n_iterations=0)
    np.testing.assert_array_equal(rotation.matrix(), np.eye(3))
    extreme = np.array(q.extreme_points(points, 600, 12356))
    np.testing.assert_allclose(bbox.length(), np.ptp(extreme, axis=0))
    # A random sample drawn anew per trial still scores the returned rotation sensibly.
    rotation, bbox = q.optimize_rotation(points, sample_size=5, n_iterations=200, n_threads=1,
                                         use_fixed_samples=False)
    R = rotation.matrix()
    np.testing.assert_allclose(bbox.length(), np.ptp(extreme @ R.T, axis=0), atol=1e-12)
    for sample_size in (-1, 10**6):
        a = q.optimize_rotation(points, sample_size=sample_size, n_iterations=100, n_threads=1)
        b = q.optimize_rotation(points, sample_size=sample_size, n_iterations=100, n_threads=1,
                                use_fixed_samples=False)
        np.testing.assert_array_equal(a[0].matrix(), b[0].matrix())


BAD_INPUT_SETUP = """
    import numpy as np
    import quorvane as q
    pts = [np.zeros(3), np.ones(3)]
"""
BAD_CALLS = {
    "extreme points: negative n_rays": "q.extreme_points(pts, -1)",
    "rotation: negative n_rays": "q.optimize_rotation(pts, n_rays=-2)",
    "extreme points: None locations": "q.extreme_points(None)",
    "extreme points: a 2-vector": "q.extreme_points([[1, 2]])",
    "extreme points: a float n_rays": "q.extreme_points(pts, 1.5)",
    "rotation: None n_iterations": "q.optimize_rotation(pts, n_iterations=None)",
}
EXPECTED = {"extreme points: negative n_rays": "ValueError", "rotation: negative n_rays": "ValueError"}

test_bad_input_in_subprocess = bad_input_test(BAD_INPUT_SETUP, BAD_CALLS, EXPECTED)
