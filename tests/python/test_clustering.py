import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quorvane as q


def identity():
    return q.Ellipsoid(1.0, 1.0, 1.0, 90.0, 0.0, 0.0)


@pytest.mark.parametrize("A, B, C, expected", [
    ((1, 0, 0), (0, 1, 0), (0, 0, 0), math.pi / 2),
    ((1, 0, 0), (-1, 0, 0), (0, 0, 0), 0.0),
    ((1, 0, 0), (1, 1, 0), (0, 0, 0), math.pi / 4),
    ((1, 0, 0), (2, 0, 0), (0, 0, 0), 0.0),
    ((3, 4, 5), (1, 1, 1), (3, 4, 5), math.pi / 2),
    ((1, 1, 1), (3, 4, 5), (3, 4, 5), math.pi / 2),
    ((2, 0, 0), (1, 1, 0), (1, 0, 0), math.pi / 2),
    ((1, 2, 3), (1, 2, 3), (0, 0, 0), 0.0),
])
def test_angular_distance_by_hand(A, B, C, expected):
    got = q.compute_angular_distance(np.array(A, float), np.array(B, float), np.array(C, float))
    assert got == pytest.approx(expected, abs=1e-7)


def test_angular_distance_matches_numpy():
    rng = np.random.default_rng(0)
    for A, B, C in rng.normal(size=(50, 3, 3)):
        u, v = A - C, B - C
        expected = math.acos(min(1.0, abs(u @ v) / (np.linalg.norm(u) * np.linalg.norm(v))))
        assert q.compute_angular_distance(A, B, C) == pytest.approx(expected, abs=1e-7)


def test_angular_distance_of_collinear_points_is_zero():
    # The cosine of collinear points often rounds a hair above 1.
    rng = np.random.default_rng(1)
    for C, d, s, t in zip(rng.uniform(-1, 1, (2000, 3)), rng.uniform(-1, 1, (2000, 3)),
                          rng.uniform(0.1, 2, 2000), rng.uniform(-2, 2, 2000)):
        got = q.compute_angular_distance(C + s * d, C + t * d, C)
        assert 0 <= got < 1e-7
    assert math.isnan(q.compute_angular_distance(np.array([np.nan, 0, 0]), np.array([1.0, 2, 3]), np.zeros(3)))


def two_lines(n=10):
    # Two parallel lines of points, one unit apart along x, 20 apart along y.
    return [np.array([i, 0.0, 0]) for i in range(n)] + [np.array([i, 20.0, 0]) for i in range(n)]


def test_find_clusters_separates_two_lines():
    locs = two_lines()
    for n_threads in (1, 3):
        ids = q.find_clusters(locs, identity(), 2.5, 5.0, 0.3, 1, n_threads)
        assert ids == [0] * 10 + [1] * 10
    assert q.find_clusters(locs, identity(), 2.5, 5.0, 1.01, 1) == [-1] * 20


# With r_tol 1.5 each point sees itself and its two neighbours. Counting the
# angles: an interior point has support 8 of 18 (its links to neighbours 2 of 6),
# an end point 3 of 9 (its link inwards 1 of 5, and that link's larger pass
# angle is 90 degrees, so an end point links only to itself).
@pytest.mark.parametrize("threshold, line", [
    (0.3, [0] + [1] * 8 + [2]),
    (0.4, [-1] + list(range(8)) + [-1]),
    (0.5, [-1] * 10),
])
def test_find_clusters_counts_by_hand(threshold, line):
    ids = q.find_clusters(two_lines(), identity(), 1.5, 5.0, threshold, 1)
    shift = max(line) + 1
    assert ids == line + [i + shift if i >= 0 else -1 for i in line]


@pytest.mark.parametrize("threshold, line", [
    (0.3, [0] + [1] * 8 + [2]),
    (0.4, [-1] + list(range(8)) + [-1]),
])
def test_find_clusters_counts_do_not_depend_on_the_line_direction(threshold, line):
    # The counts above for one line of ten points at spacing 0.37 along a direction
    # whose coordinates are not exact: every angle along the line must count as 0.
    d = np.array([0.3, -0.7, 1.1]) / np.linalg.norm([0.3, -0.7, 1.1])
    locs = [np.array([0.1, 0.2, 0.3]) + 0.37 * i * d for i in range(10)]
    assert q.find_clusters(locs, identity(), 1.5 * 0.37, 5.0, threshold, 1) == line


def test_find_clusters_isolated_points():
    locs = [np.array([10.0 * i, 0, 0]) for i in range(4)]
    # Each point only sees itself: support 0 out of 2 angles.
    assert q.find_clusters(locs, identity(), 1.0, 10.0, 0.1, 0) == [-1] * 4
    assert q.find_clusters(locs, identity(), 1.0, 10.0, 0.0, 0) == [0, 1, 2, 3]
    assert q.find_clusters([], identity(), 1.0, 10.0, 0.0, 0) == []


def test_anisotropy_links_sparse_lines():
    # Points 3 apart along x: out of reach isotropically, within reach of an ellipsoid of range 4 along x.
    locs = [np.array([3.0 * i, 0, 0]) for i in range(6)]
    assert q.find_clusters(locs, identity(), 1.9, 5.0, 0.3, 1) == [-1] * 6
    long_x = q.Ellipsoid(4.0, 1.0, 1.0, 90.0, 0.0, 0.0)
    assert q.find_clusters(locs, long_x, 1.9, 5.0, 0.3, 1) == [0] * 6


def segments():
    # One line cut into clusters 0 and 1, a far cluster 2 and unassigned points.
    locs = [np.array([float(i), 0, 0]) for i in range(10)] + [np.array([50.0, 50.0 + i, 0]) for i in range(4)]
    locs += [np.array([30.0, 0, 0])]
    clusters = [0] * 5 + [1] * 5 + [2] * 4 + [-1]
    return locs, clusters


def test_angular_distance_between_clusters():
    locs, clusters = segments()
    D = q.compute_angular_distance_between_clusters(identity(), locs, clusters, 1.5)
    assert sorted(D) == [0, 1, 2]
    assert all(type(k) is int for k in D) and all(type(v) is float for row in D.values() for v in row.values())
    # Collinear clusters: every angle is 0; the far cluster meets no other.
    assert set(D[0]) == {0, 1} and set(D[1]) == {0, 1} and set(D[2]) == {2}
    for a, b in [(0, 0), (0, 1), (1, 0), (1, 1), (2, 2)]:
        assert D[a][b] == pytest.approx(0.0, abs=1e-6)
    assert q.compute_angular_distance_between_clusters(identity(), locs, [-1] * len(locs), 1.5) == {}


def test_angular_distance_between_bent_clusters():
    # Cluster 1 leaves the end of cluster 0 at 30 degrees.
    turn = np.array([math.cos(math.radians(30)), math.sin(math.radians(30)), 0])
    locs = [np.array([float(i), 0, 0]) for i in range(6)] + [np.array([5.0, 0, 0]) + (i + 1) * turn for i in range(6)]
    D = q.compute_angular_distance_between_clusters(identity(), locs, [0] * 6 + [1] * 6, 1.2)
    assert D[0][1] == D[1][0]
    assert 0 < D[0][1] <= 30 + 1e-9


def test_merge_clusters():
    locs, clusters = segments()
    D = q.compute_angular_distance_between_clusters(identity(), locs, clusters, 1.5)
    assert q.merge_clusters(D, locs, clusters, [], 5.0, 1.5, identity()) == [0] * 10 + [2] * 4 + [-1]
    # Ignored ids neither start a search nor are relabelled.
    assert q.merge_clusters(D, locs, clusters, [1], 5.0, 1.5, identity()) == clusters
    assert q.merge_clusters(D, locs, clusters, [0], 5.0, 1.5, identity()) == clusters
    # A tolerance below every angle merges nothing.
    assert q.merge_clusters(D, locs, clusters, [], 0.0, 1.5, identity()) == clusters


@pytest.mark.parametrize("D, expected", [
    ({}, [0] * 5 + [1] * 5),                      # no rows at all: nothing is followed
    ({0: {1: 1.0}}, [0] * 10),                    # cluster 0 reaches cluster 1
    ({1: {0: 1.0}}, [1] * 10),                    # cluster 0 has no row; cluster 1 reaches 0
    ({0: {0: 1.0}, 1: {1: 1.0}}, [0] * 5 + [1] * 5),
    ({0: {1: 10.0}}, [0] * 5 + [1] * 5),          # above the tolerance
])
def test_merge_clusters_with_missing_rows(D, expected):
    locs, clusters = segments()
    assert q.merge_clusters(D, locs[:10], clusters[:10], [], 5.0, 1.5, identity()) == expected


BAD_INPUT = textwrap.dedent("""
    import numpy as np
    import quorvane as q
    e = q.Ellipsoid(1.0, 1.0, 1.0, 90.0, 0.0, 0.0)
    locs = [np.array([float(i), 0, 0]) for i in range(6)]
    for case in [lambda: q.merge_clusters({}, locs, [0] * 5, [], 5.0, 1.5, e),
                 lambda: q.merge_clusters({}, locs, [0] * 7, [], 5.0, 1.5, e),
                 lambda: q.merge_clusters({0: {0: 1.0}}, locs, [], [], 5.0, 1.5, e),
                 lambda: q.compute_angular_distance_between_clusters(e, locs, [0] * 3, 1.5),
                 lambda: q.compute_angular_distance_between_clusters(e, locs, [0] * 8, 1.5)]:
        try:
            case(); print("no error")
        except ValueError:
            print("ValueError")
    for case in [lambda: q.merge_clusters([(0, {1: 1.0})], locs, [0] * 6, [], 5.0, 1.5, e),
                 lambda: q.merge_clusters({0: {1: "x"}}, locs, [0] * 6, [], 5.0, 1.5, e),
                 lambda: q.find_clusters(locs, None, 1.0, 5.0, 0.5, 1),
                 lambda: q.find_clusters(locs, e, 1.0, 5.0, 0.5, 1.5),
                 lambda: q.compute_angular_distance([1, 2], [0, 0, 0], [0, 0, 0])]:
        try:
            case(); print("no error")
        except TypeError:
            print("TypeError")
""")


def test_bad_input_in_subprocess():
    out = subprocess.run([sys.executable, "-c", BAD_INPUT], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["ValueError"] * 5 + ["TypeError"] * 5
