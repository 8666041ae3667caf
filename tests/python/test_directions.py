import math

import numpy as np
import pytest

import quorvane
from ellipsoid_reference import rows_by_hand
from mt19937_model import MT19937, PolarNormal as Normal, canonical


# ---------------------------------------------------------------- references from the definitions


def radical_inverse(base, n):
    s, w = 0.0, 1.0 / base
    while n > 0:
        s += (n % base) * w
        n //= base
        w /= base
    return s


def sphere_point(n):
    if n <= 0:
        return np.array([1.0, 0.0, 0.0])
    phi = 6.283185307179586 * radical_inverse(2, n)
    z = radical_inverse(3, n)
    rho = math.sqrt(1.0 - z * z)
    return np.array([rho * math.cos(phi), rho * math.sin(phi), z])


def random_rotation(seed):
    engine = MT19937(seed % 2**32)
    azimuth = 360.0 * canonical(engine)
    dip = -90.0 * canonical(engine)
    rake = 360.0 * canonical(engine)
    return rows_by_hand(1, 1, 1, azimuth, dip, rake)


def reference_semisphere(size, seed):
    R = random_rotation(seed)
    return [R @ sphere_point(seed + i) for i in range(size)]


def reference_sphere(size, seed):
    R = random_rotation(seed)
    first = [R @ sphere_point(seed + i) for i in range(size)]
    second = [-(R @ sphere_point(seed + size + i)) for i in range(size)]
    return first + second


def as_int32(n):
    return (n + 2**31) % 2**32 - 2**31


def assert_same_multiset(actual, expected, atol):
    """Equal lists of arrays up to order (the library shuffles with std::shuffle)."""
    assert len(actual) == len(expected)
    remaining = list(expected)
    for a in actual:
        hits = [k for k, e in enumerate(remaining) if np.allclose(a, e, rtol=0, atol=atol)]
        assert hits, f"unexpected element {a}"
        remaining.pop(hits[0])


def test_reference_engine_matches_the_published_value():
    engine = MT19937(5489)
    for _ in range(9999):
        engine()
    assert engine() == 4123659995


# ---------------------------------------------------------------- sphere and half-sphere


SIZES_AND_SEEDS = [(1, 0), (5, 0), (7, 3), (40, 12345), (6, 2**33 + 5), (3, -4), (9, 2**31 - 4)]


@pytest.mark.parametrize("size, seed", SIZES_AND_SEEDS)
def test_semisphere_points_from_the_radical_inverses(size, seed):
    points = quorvane.generate_random_semisphere(size, seed)
    assert isinstance(points, list) and len(points) == size
    assert all(p.shape == (3,) for p in points)
    np.testing.assert_allclose(np.array(points), np.array(reference_semisphere(size, seed)), atol=1e-13)


@pytest.mark.parametrize("size, seed", SIZES_AND_SEEDS)
def test_sphere_points_from_the_radical_inverses(size, seed):
    points = quorvane.generate_random_sphere(size, seed=seed)
    assert len(points) == 2 * size
    np.testing.assert_allclose(np.array(points), np.array(reference_sphere(size, seed)), atol=1e-13)


def test_default_seed_is_zero_and_starts_with_the_rotated_x_axis():
    R = random_rotation(0)
    semi = quorvane.generate_random_semisphere(4)
    np.testing.assert_allclose(semi[0], R[:, 0], atol=1e-15)  # sphere_point(0) = (1, 0, 0)
    np.testing.assert_array_equal(np.array(semi), np.array(quorvane.generate_random_semisphere(4, 0)))
    np.testing.assert_array_equal(np.array(quorvane.generate_random_sphere(4)),
                                  np.array(quorvane.generate_random_sphere(4, 0)))


def test_angles_between_points_do_not_depend_on_the_rotation():
    # the Gram matrix is rotation invariant: it pins the quasi-random sequence alone
    size, seed = 30, 17
    points = np.array(quorvane.generate_random_sphere(size, seed))
    raw = np.array([sphere_point(seed + i) for i in range(size)] +
                   [-sphere_point(seed + size + i) for i in range(size)])
    np.testing.assert_allclose(points @ points.T, raw @ raw.T, atol=1e-13)
    np.testing.assert_allclose(np.linalg.norm(points, axis=1), 1.0, atol=1e-14)


def test_sphere_points_cover_the_sphere_evenly():
    points = np.array(quorvane.generate_random_sphere(2000, 99))
    # for a uniform direction u: E[u] = 0 and E[u u'] = I / 3
    np.testing.assert_allclose(points.mean(axis=0), 0.0, atol=0.01)
    np.testing.assert_allclose(points.T @ points / len(points), np.eye(3) / 3, atol=0.01)


def test_same_seed_same_points_other_seed_other_points():
    a = np.array(quorvane.generate_random_sphere(20, 5))
    assert np.array_equal(a, np.array(quorvane.generate_random_sphere(20, 5)))
    assert not np.allclose(a, np.array(quorvane.generate_random_sphere(20, 6)))


@pytest.mark.parametrize("generate", [quorvane.generate_random_sphere, quorvane.generate_random_semisphere])
def test_sphere_size_edge_cases(generate):
    assert generate(0) == [] and generate(0, 123) == []
    for size in (-1, -(2**62)):
        with pytest.raises(ValueError, match="vector::reserve"):
            generate(size)
    for bad in [(2.0,), (3, 1.5), (None,), ("3",), (2**63,), (3, None)]:
        with pytest.raises(TypeError):
            generate(*bad)


# ---------------------------------------------------------------- frames


def reference_rotations(n_rays, seed, tol):
    engine = MT19937(seed % 2**32)
    D = reference_sphere(n_rays, engine())
    frames = []
    for i in range(len(D)):
        v = D[i] / np.linalg.norm(D[i])
        for j in range(i + 1, len(D)):
            m = D[j] @ v
            if abs(m) < tol:
                u = D[j] / np.linalg.norm(D[j]) - m * v
                frames.append(np.array([v, u, np.cross(v, u)]))
    return frames


@pytest.mark.parametrize("n_rays, seed, tol", [(6, 1, 0.2), (10, 12345, 0.05), (4, -7, 1.1)])
def test_rotations_from_nearly_perpendicular_pairs(n_rays, seed, tol):
    frames = quorvane.generate_rotations(n_rays, seed, tol)
    assert all(f.shape == (3, 3) for f in frames)
    assert_same_multiset(frames, reference_rotations(n_rays, seed, tol), atol=1e-12)
    for f in frames:
        assert np.linalg.norm(f[0]) == pytest.approx(1.0, abs=1e-14)
        assert abs(f[0] @ f[1]) < 1e-14 and abs(f[0] @ f[2]) < 1e-14 and abs(f[1] @ f[2]) < 1e-14
    if tol > 1:  # every pair qualifies
        assert len(frames) == (2 * n_rays) * (2 * n_rays - 1) // 2


def test_rotations_are_reproducible_and_empty_without_tolerance():
    a = quorvane.generate_rotations(8, 3, 0.1)
    b = quorvane.generate_rotations(8, 3, 0.1)
    assert len(a) > 1 and all(np.array_equal(x, y) for x, y in zip(a, b))
    assert quorvane.generate_rotations(8, 3, 0.0) == []
    assert quorvane.generate_rotations(0, 3, 0.5) == []


# ---------------------------------------------------------------- ellipsoid sets


@pytest.mark.parametrize("min_range, max_range, n_rays, n_scales, seed, tol",
                         [(1.0, 10.0, 5, 2, 7, 0.2), (50.0, 60.0, 4, 1, -3, 0.3), (2.0, 2.0, 3, 3, 11, 0.5)])
def test_ellipsoids_from_frames_and_random_scales(min_range, max_range, n_rays, n_scales, seed, tol):
    ellipsoids = quorvane.generate_ellipsoids(min_range, max_range, n_rays, n_scales, seed, tol)
    frames = quorvane.generate_rotations(n_rays, seed, tol)
    assert len(ellipsoids) == 2 * n_scales * len(frames) > 0
    assert all(isinstance(e, quorvane.Ellipsoid) for e in ellipsoids)
    engine = MT19937(seed % 2**32)
    expected = []
    for R in frames:
        for d in reference_sphere(n_scales, engine()):
            D = min_range + (max_range - min_range) * canonical(engine)
            expected.append(quorvane.sort_matrix3d(np.diag(1.0 / (D * d)) @ R))
    assert_same_multiset([e.matrix() for e in ellipsoids], expected, atol=1e-9)
    for e in ellipsoids:
        np.testing.assert_allclose(e.matrix() @ e.inv_matrix(), np.eye(3), atol=1e-9)
        norms = np.linalg.norm(e.matrix(), axis=1)
        assert norms[0] <= norms[1] <= norms[2]  # largest range first


def test_ellipsoids_reproducible_and_empty_without_frames():
    a = quorvane.generate_ellipsoids(1, 5, 4, 2, 9, 0.3)
    b = quorvane.generate_ellipsoids(1, 5, 4, 2, 9, 0.3)
    assert all(np.array_equal(x.matrix(), y.matrix()) for x, y in zip(a, b))
    assert quorvane.generate_ellipsoids(1, 5, 4, 2, 9, 0.0) == []


@pytest.mark.parametrize("call", [
    lambda: quorvane.generate_rotations(5, 1),
    lambda: quorvane.generate_rotations(5.0, 1, 0.1),
    lambda: quorvane.generate_rotations(5, None, 0.1),
    lambda: quorvane.generate_rotations(5, 1, None),
    lambda: quorvane.generate_ellipsoids(1, 2, 3, 4, 5),
    lambda: quorvane.generate_ellipsoids(1, 2, 3, 4.0, 5, 0.1),
    lambda: quorvane.generate_ellipsoids(None, 2, 3, 4, 5, 0.1),
    lambda: quorvane.generate_ellipsoids(1, 2, 3, 4, 2**31, 0.1),
])
def test_frame_and_set_bad_input(call):
    with pytest.raises(TypeError):
        call()


def test_negative_counts_raise_value_error():
    with pytest.raises(ValueError, match="vector::reserve"):
        quorvane.generate_rotations(-1, 1, 0.1)
    with pytest.raises(ValueError, match="vector::reserve"):
        quorvane.generate_ellipsoids(1, 2, 3, -1, 5, 0.5)


# ---------------------------------------------------------------- ellipsoid point sets

ELLIPSOID = quorvane.Ellipsoid(20, 8, 3, 40, 15, -25)


@pytest.mark.parametrize("n_points, seed", [(1, 0), (10, 12546), (25, -9)])
def test_surface_points(n_points, seed):
    points = ELLIPSOID.surface(n_points, seed)
    assert len(points) == 2 * n_points
    expected = np.array(reference_sphere(n_points, seed)) @ ELLIPSOID.inv_matrix().T
    np.testing.assert_allclose(np.array(points), expected, atol=1e-12)
    np.testing.assert_allclose(np.linalg.norm(np.array(points) @ ELLIPSOID.matrix().T, axis=1), 1.0, atol=1e-13)


def test_surface_defaults():
    points = ELLIPSOID.surface()
    assert len(points) == 1200
    np.testing.assert_array_equal(np.array(points), np.array(ELLIPSOID.surface(600, 12546)))


@pytest.mark.parametrize("n_points, n_lags, seed", [(10, 3, 12356), (4, 5, 7), (3, 3, 2**31 - 8)])
def test_volume_shells(n_points, n_lags, seed):
    points = np.array(ELLIPSOID.volume(n_points, n_lags, seed))
    assert len(points) == 2 * n_points * n_lags
    engine, normal = MT19937(seed % 2**32), Normal()
    inv = ELLIPSOID.inv_matrix()
    for k in range(n_lags):
        s = abs(normal(engine))
        shell_seed = as_int32(seed + k * 2 * n_points)  # 32-bit arithmetic, may wrap
        expected = s * (np.array(reference_sphere(n_points, shell_seed)) @ inv.T)
        shell = points[k * 2 * n_points:(k + 1) * 2 * n_points]
        np.testing.assert_allclose(shell, expected, rtol=1e-12, atol=1e-12)


def test_volume_fills_the_ellipsoid_like_a_half_normal_radius():
    points = np.array(ELLIPSOID.volume(20, 400, 5))
    radii = np.linalg.norm(points @ ELLIPSOID.matrix().T, axis=1)
    # the scaled radius is |z| of a standard normal: mean sqrt(2/pi), E[r^2] = 1
    per_shell = radii[::40]
    se = math.sqrt(1 - 2 / math.pi) / math.sqrt(len(per_shell))
    assert abs(per_shell.mean() - math.sqrt(2 / math.pi)) < 4 * se
    assert np.allclose(radii.reshape(400, 40), per_shell[:, None], rtol=1e-12)


@pytest.mark.parametrize("n_directions, n_lags, seed", [(10, 3, 12356), (2, 6, 1)])
def test_directions_points_and_ids(n_directions, n_lags, seed):
    points, ids = ELLIPSOID.directions(n_directions, n_lags, seed)
    assert isinstance(ids, list) and len(points) == len(ids) == 2 * n_directions * n_lags
    assert ids == [i for i in range(2 * n_directions) for _ in range(n_lags)]
    engine, normal = MT19937(seed % 2**32), Normal()
    D = np.array(reference_sphere(n_directions, seed)) @ ELLIPSOID.inv_matrix().T
    expected = [D[i] * abs(normal(engine)) for i in range(2 * n_directions) for _ in range(n_lags)]
    np.testing.assert_allclose(np.array(points), np.array(expected), rtol=1e-12, atol=1e-12)


def test_point_set_edge_cases():
    assert ELLIPSOID.surface(0) == []
    assert ELLIPSOID.volume(10, 0) == [] and ELLIPSOID.volume(10, -3) == []
    assert ELLIPSOID.volume(-5, 0) == []  # no shell asks for surface points
    assert ELLIPSOID.directions(10, 0) == ([], []) and ELLIPSOID.directions(0, 5) == ([], [])
    assert ELLIPSOID.volume(1, 1) != []
    for call in (lambda: ELLIPSOID.surface(-1), lambda: ELLIPSOID.volume(-1, 2), lambda: ELLIPSOID.directions(-1, 0)):
        with pytest.raises(ValueError, match="vector::reserve"):
            call()


def test_point_sets_are_reproducible():
    a, ia = ELLIPSOID.directions(5, 4, 3)
    b, ib = ELLIPSOID.directions(5, 4, 3)
    assert ia == ib and np.array_equal(np.array(a), np.array(b))
    assert np.array_equal(np.array(ELLIPSOID.volume(5, 4, 3)), np.array(ELLIPSOID.volume(5, 4, 3)))
