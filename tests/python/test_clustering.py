import math

import numpy as np
import pytest

import quorvane as q
from isolated import bad_input_test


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


def reference_clusters(M, locs, r_tol, angular_tol, threshold, min_support_size):
    """Counts over brute-force radius neighbourhoods, then the breadth-first growth."""
    X = np.array(locs)
    tol = abs(math.radians(angular_tol))
    nbrs = [[j for j in range(len(X)) if np.linalg.norm(M @ (X[j] - X[i])) < r_tol] for i in range(len(X))]
    support, total, pair_support, pair_total, links = [], [], [], [], []
    for i, o in enumerate(X):
        s = t = 0
        ps, pt, li = {}, {}, []
        for k in nbrs[i]:
            best = []
            ps[k] = pt[k] = 0
            for group in (nbrs[k], nbrs[i]):
                angles = [angle(o, X[k], X[v]) for v in group]
                t += len(angles)
                pt[k] += len(angles)
                hits = sum(a < tol for a in angles)
                s += hits
                ps[k] += hits
                best.append(min(angles, default=1e30))
            J = best[1] if best[0] > 1e20 else best[0] if best[1] > 1e20 else max(best)
            if J < tol and ps[k] >= min_support_size:
                li.append(k)
        support.append(s), total.append(t), pair_support.append(ps), pair_total.append(pt), links.append(li)
    ids, c = [-1] * len(X), 0
    for s in range(len(X)):
        if ids[s] != -1 or support[s] / total[s] < threshold:
            continue
        ids[s], queue = c, [s]
        while queue:
            u = queue.pop(0)
            for k in links[u]:
                if pair_support[u][k] / pair_total[u][k] > threshold and ids[k] == -1:
                    ids[k] = c
                    queue.append(k)
        c += 1
    return ids


@pytest.mark.parametrize("threshold, min_support_size", [(0.2, 1), (0.3, 4), (0.35, 2)])
def test_find_clusters_matches_a_reference(threshold, min_support_size):
    # Three noisy lines in different directions, and scattered points.
    rng = np.random.default_rng(11)
    locs = []
    for start, d in [((0, 0, 0), (1, 0.2, 0)), ((0, 5, 1), (0.3, 1, 0.1)), ((6, 0, 0), (0, 0.4, 1))]:
        d = np.array(d) / np.linalg.norm(d)
        locs += [np.array(start) + 0.5 * i * d + rng.normal(0, 0.02, 3) for i in range(12)]
    locs += list(rng.uniform(0, 6, (15, 3)))
    ellipsoid = q.Ellipsoid(1.5, 1.0, 1.0, 60.0, 0.0, 0.0)
    ids = q.find_clusters(locs, ellipsoid, 1.2, 10.0, threshold, min_support_size, 2)
    assert ids == reference_clusters(ellipsoid.matrix(), locs, 1.2, 10.0, threshold, min_support_size)
    assert len(set(ids) - {-1}) >= 2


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


def angle(A, B, C):
    u, v = A - C, B - C
    nu, nv = np.linalg.norm(u), np.linalg.norm(v)
    return math.pi / 2 if nu < 1e-15 or nv < 1e-15 else math.acos(min(1.0, abs(u @ v) / (nu * nv)))


def reference_cluster_distances(M, locs, clusters, r_tol):
    """Both passes by brute-force searches in the ellipsoid's metric, then the
    symmetrisation over the ids that have a row."""
    members = {}
    for p, c in zip(locs, clusters):
        if c >= 0:
            members.setdefault(c, []).append(p)

    def near(points, x):
        return [y for y in points if np.linalg.norm(M @ (y - x)) < r_tol]

    D = {}
    for a in sorted(members):
        for b in sorted(members):
            m = 1e30
            for p in members[b]:
                for qa in near(members[a], p):
                    for other in (members[b], members[a]):
                        for r in near(other, qa):
                            m = min(m, angle(qa, p, r))
            if m < math.pi / 2:
                D.setdefault(a, {})[b] = m * 180 / math.pi
    keys = list(D)
    for i in keys:
        for j in keys:
            if j in D[i]:
                D[i][j] = D[j][i] = max(D[i][j], D[j].get(i, 0.0))
    return D


def test_angular_distance_between_clusters_matches_a_reference():
    rng = np.random.default_rng(3)
    locs = list(rng.uniform(0, 4, (60, 3)) * [3, 1, 1])
    clusters = list(rng.integers(-1, 5, 60))
    ellipsoid = q.Ellipsoid(3.0, 1.0, 0.5, 70.0, 10.0, 0.0)
    D = q.compute_angular_distance_between_clusters(ellipsoid, locs, clusters, 1.0)
    expected = reference_cluster_distances(ellipsoid.matrix(), locs, clusters, 1.0)
    assert {a: sorted(row) for a, row in D.items()} == {a: sorted(row) for a, row in expected.items()}
    assert sum(len(row) for row in D.values()) >= 8
    for a, row in expected.items():
        for b, value in row.items():
            assert D[a][b] == pytest.approx(value, rel=1e-9, abs=1e-9)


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


BAD_INPUT_SETUP = """
    import numpy as np
    import quorvane as q
    e = q.Ellipsoid(1.0, 1.0, 1.0, 90.0, 0.0, 0.0)
    locs = [np.array([float(i), 0, 0]) for i in range(6)]
"""
BAD_CALLS = {
    "merge: 5 cluster ids for 6 locations": "q.merge_clusters({}, locs, [0] * 5, [], 5.0, 1.5, e)",
    "merge: 7 cluster ids for 6 locations": "q.merge_clusters({}, locs, [0] * 7, [], 5.0, 1.5, e)",
    "merge: no cluster ids": "q.merge_clusters({0: {0: 1.0}}, locs, [], [], 5.0, 1.5, e)",
    "distances: 3 cluster ids": "q.compute_angular_distance_between_clusters(e, locs, [0] * 3, 1.5)",
    "distances: 8 cluster ids": "q.compute_angular_distance_between_clusters(e, locs, [0] * 8, 1.5)",
    "merge: distances as a list of pairs": "q.merge_clusters([(0, {1: 1.0})], locs, [0] * 6, [], 5.0, 1.5, e)",
    "merge: a string distance": "q.merge_clusters({0: {1: 'x'}}, locs, [0] * 6, [], 5.0, 1.5, e)",
    "find: None ellipsoid": "q.find_clusters(locs, None, 1.0, 5.0, 0.5, 1)",
    "find: a float count": "q.find_clusters(locs, e, 1.0, 5.0, 0.5, 1.5)",
    "angular distance: a 2-vector": "q.compute_angular_distance([1, 2], [0, 0, 0], [0, 0, 0])",
}
EXPECTED = {"merge: 5 cluster ids for 6 locations": "ValueError", "merge: 7 cluster ids for 6 locations": "ValueError",
            "merge: no cluster ids": "ValueError", "distances: 3 cluster ids": "ValueError",
            "distances: 8 cluster ids": "ValueError"}

test_bad_input_in_subprocess = bad_input_test(BAD_INPUT_SETUP, BAD_CALLS, EXPECTED)
