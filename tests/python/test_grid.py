import itertools
import math

import numpy as np
import pytest

import quorvane as q
from isolated import bad_input_test
from mt19937_model import MT19937, canonical


def rows(azimuth, dip, rake):
    """Rows of the rotation of an ellipsoid, written out from the angle convention."""
    a, d, p = (math.radians(x) for x in (azimuth, dip, rake))
    return np.array([
        [math.sin(a) * math.cos(d), math.cos(a) * math.cos(d), math.sin(d)],
        [-math.cos(p) * math.cos(a) - math.sin(p) * math.sin(d) * math.sin(a),
         math.cos(p) * math.sin(a) - math.sin(p) * math.sin(d) * math.cos(a), math.sin(p) * math.cos(d)],
        [math.sin(p) * math.cos(a) - math.cos(p) * math.sin(d) * math.sin(a),
         -math.sin(p) * math.sin(a) - math.cos(p) * math.sin(d) * math.cos(a), math.cos(p) * math.cos(d)],
    ])


def expected_node(origin, length, counts, rotation, i, j, k):
    # Node (i, j, k) lies i cells along the first grid axis, j along the second, k along the third.
    r = rows(*rotation)
    steps = np.asarray(length, float) / np.asarray(counts, float)
    return np.asarray(origin, float) + (i * steps[0]) * r[0] + (j * steps[1]) * r[1] + (k * steps[2]) * r[2]


def test_unrotated_grid_values():
    g = q.CartesianGrid(np.array([10.0, 20.0, 30.0]), (10, 10, 10))
    np.testing.assert_allclose(g.cell_size(), [1, 2, 3])
    np.testing.assert_allclose(g(0, 0, 0), [0, 0, 0])
    np.testing.assert_allclose(g(9, 9, 9), [9, 18, 27])
    assert g.index(1, 2, 3) == 123
    assert g.ijk(123) == (1, 2, 3)
    np.testing.assert_allclose(g(123), [1, 4, 9])
    assert len(g) == 1000
    assert g.number_of_cells() == (10, 10, 10)
    expected = [(x, y, z) for x in (0, 9) for y in (0, 18) for z in (0, 27)]
    np.testing.assert_allclose(g.corners(), expected)
    box = g.bounding_box()
    np.testing.assert_allclose(box.lower(), [0, 0, 0])
    np.testing.assert_allclose(box.upper(), [9, 18, 27])
    np.testing.assert_allclose(box.length(), [9, 18, 27])
    assert len(box.corners()) == 8


def test_grid_index_values_of_uneven_counts():
    g = q.CartesianGrid(np.array([100.0, 100.0, 100.0]), (10, 20, 5))
    assert g.index(2, 3, 4) == (2 * 20 + 3) * 5 + 4 == 219
    assert g.ijk(219) == (2, 3, 4)
    assert g.ijk(len(g)) == (10, 0, 0)
    assert g.ijk(-1) == (0, 0, -1)


@pytest.mark.parametrize("rotation", [(0, 0, 0), (30, 0, 0), (30, 20, 10), (123, -45, 77)])
def test_rotated_grid_round_trips_and_nodes(rotation):
    length, counts, origin = (4.0, 6.0, 2.0), (2, 3, 4), (10.0, 20.0, 30.0)
    g = q.CartesianGrid(np.array(length), counts, np.array(origin), np.array(rotation, float))
    locations = g.locations()
    assert len(locations) == len(g) == 24
    for u in range(len(g)):
        i, j, k = g.ijk(u)
        assert g.index(i, j, k) == u
        assert (i, j, k) == (u // 12, (u // 4) % 3, u % 4)
        node = expected_node(origin, length, counts, rotation, i, j, k)
        np.testing.assert_allclose(g(u), node, atol=1e-12)
        np.testing.assert_allclose(g(i, j, k), node, atol=1e-12)
        np.testing.assert_allclose(locations[u], node, atol=1e-12)
    corners = [expected_node(origin, length, counts, rotation, i, j, k)
               for i in (0, 1) for j in (0, 2) for k in (0, 3)]
    np.testing.assert_allclose(g.corners(), corners, atol=1e-12)
    box = g.bounding_box()
    np.testing.assert_allclose(box.lower(), np.min(corners, axis=0), atol=1e-12)
    np.testing.assert_allclose(box.upper(), np.max(corners, axis=0), atol=1e-12)
    np.testing.assert_allclose(g.cell_size(), rows(*rotation).T @ (np.array(length) / counts), atol=1e-12)
    np.testing.assert_allclose(g.transformation().inv_matrix(), rows(*rotation).T * length, atol=1e-12)


def test_quarter_turn_grid_first_axis_points_along_y():
    g = q.CartesianGrid(np.array([10.0, 10, 10]), (10, 10, 10), np.zeros(3), np.zeros(3))
    np.testing.assert_allclose(g(1, 0, 0), [0, 1, 0], atol=1e-12)
    np.testing.assert_allclose(g(0, 1, 0), [-1, 0, 0], atol=1e-12)


def test_constructor_forms():
    g = q.CartesianGrid(np.array([10.0, 10, 10]), np.array([3.0, 3, 3]))
    assert g.number_of_cells() == (3, 3, 3)
    np.testing.assert_allclose(g.cell_size(), [10 / 3] * 3)
    g = q.CartesianGrid((4, 5, 6), np.array([0.5, 0.5, 0.5]))
    assert g.number_of_cells() == (4, 5, 6)
    np.testing.assert_allclose(g.corners()[-1], [1.5, 2.0, 2.5])
    # A list for the vector matches only in the converting pass, where the length form comes first.
    assert q.CartesianGrid((10, 20, 5), np.array([2.0, 2.0, 2.0])).number_of_cells() == (10, 20, 5)
    assert q.CartesianGrid((10, 20, 5), [2.0, 2.0, 2.0]).number_of_cells() == (5, 10, 2)
    g = q.CartesianGrid([4.0, 4, 4], [1.0, 2, 4], [1.0, 1, 1], [90.0, 0, 0])
    assert g.number_of_cells() == (4, 2, 1)
    np.testing.assert_allclose(g(0, 0, 0), [1, 1, 1])


@pytest.mark.parametrize("cell", [0.1, 0.7, 0.3, 0.35, 1.1, 2.6])
def test_cell_counts_survive_a_length_round_trip(cell):
    # n * cell / cell is often a hair below n (3 * 0.7 / 0.7 = 2.9999999999999996).
    for n in range(1, 60):
        assert q.CartesianGrid((n, n, 1), np.array([cell, cell, 1.0])).number_of_cells() == (n, n, 1)
        length = n * cell
        g = q.CartesianGrid(np.array([length, length, 1.0]), np.array([cell, cell, 1.0]))
        assert g.number_of_cells() == (n, n, 1)


def test_length_form_truncates_partial_cells():
    g = q.CartesianGrid(np.array([10.0, 9.99, 1.0]), np.array([3.0, 1.0, 0.3]))
    assert g.number_of_cells() == (3, 9, 3)
    np.testing.assert_allclose(g.cell_size(), [10 / 3, 9.99 / 9, 1 / 3])


def test_one_cell_axis_repeats_corners():
    g = q.CartesianGrid(np.array([5.0, 5.0, 5.0]), (1, 2, 2))
    corners = g.corners()
    assert len(corners) == 8
    np.testing.assert_allclose(corners[:4], corners[4:])
    np.testing.assert_allclose(g.bounding_box().length(), [0, 2.5, 2.5])
    g = q.CartesianGrid(np.array([5.0, 5.0, 5.0]), (2, 2, 2))
    np.testing.assert_allclose(g.corners(), g.locations())


def test_grid_beyond_32_bit_indices():
    g = q.CartesianGrid(np.array([1.0, 1, 1]), (2048, 2048, 1024))
    assert len(g) == 2**32
    last = 2**32 - 1
    assert g.index(2047, 2047, 1023) == last
    assert g.ijk(last) == (2047, 2047, 1023)
    assert g.ijk(2**31 + 5) == (1024, 0, 5)
    np.testing.assert_allclose(g(last), [2047 / 2048, 2047 / 2048, 1023 / 1024])
    np.testing.assert_allclose(g(2047, 2047, 1023), g(last))


def test_grid_copies_are_independent():
    g = q.CartesianGrid(np.array([10.0, 10, 10]), (5, 5, 5), np.array([1.0, 2, 3]), np.array([40.0, 10, 5]))
    bm = q.BlockModel(g, [True] * len(g))
    expected = g.locations()
    base = bm.base_grid()
    del bm, g
    np.testing.assert_allclose(base.locations(), expected)
    assert len(base) == 125


def test_block_model_values():
    g = q.CartesianGrid(np.array([4.0, 3.0, 2.0]), (4, 3, 2), np.zeros(3), np.array([60.0, 0, 0]))
    mask = [False] * len(g)
    mask[5] = mask[7] = True
    bm = q.BlockModel(g, mask)
    assert len(bm) == 2
    assert bm.full_size() == 24
    assert bm.number_of_cells() == (4, 3, 2)
    np.testing.assert_allclose(bm(1), g(7))
    np.testing.assert_allclose(bm(0), g(5))
    assert bm.ijk(0) == g.ijk(5)
    assert bm.ijk(1) == g.ijk(7)
    np.testing.assert_allclose(bm(*g.ijk(7)), g(7))
    np.testing.assert_allclose(bm.locations(), [g(5), g(7)])
    np.testing.assert_allclose(bm.cell_size(), g.cell_size())
    with pytest.raises(RuntimeError, match="invalid index"):
        bm(*g.ijk(6))
    np.testing.assert_allclose(bm.bounding_box().lower(), g.bounding_box().lower())
    np.testing.assert_allclose(bm.bounding_box().upper(), g.bounding_box().upper())
    assert bm.full_size() == len(bm.base_grid())


def test_block_model_alternating_mask():
    g = q.CartesianGrid(np.array([4.0, 3.0, 2.0]), (4, 3, 2))
    bm = q.BlockModel(g, [u % 2 == 1 for u in range(len(g))])
    assert len(bm) == 12
    np.testing.assert_allclose(bm(0), g(1))
    assert bm.ijk(1) == g.ijk(3)


@pytest.mark.parametrize("call, error", [
    (lambda bm: bm(2), IndexError),
    (lambda bm: bm(-1), IndexError),
    (lambda bm: bm.ijk(2), IndexError),
    (lambda bm: bm.ijk(-3), IndexError),
    (lambda bm: bm(4, 0, 0), IndexError),
    (lambda bm: bm(0, 3, 0), IndexError),
    (lambda bm: bm(0, 0, -1), IndexError),
    (lambda bm: bm(0, -1, 5), IndexError),
    (lambda bm: bm(0, 0, 0), RuntimeError),
])
def test_block_model_rejects_indices_outside(call, error):
    g = q.CartesianGrid(np.array([4.0, 3.0, 2.0]), (4, 3, 2))
    mask = [False] * 24
    mask[5] = mask[7] = True
    with pytest.raises(error, match="invalid index"):
        call(q.BlockModel(g, mask))


def test_bounding_box_values():
    box = q.BoundingBox([])
    np.testing.assert_array_equal(box.lower(), [1e30] * 3)
    np.testing.assert_array_equal(box.upper(), [-1e30] * 3)
    np.testing.assert_array_equal(box.length(), [0, 0, 0])
    assert box.corners() == []
    p = np.array([1.0, -2.0, 3.0])
    box = q.BoundingBox([p])
    np.testing.assert_array_equal(box.lower(), p)
    np.testing.assert_array_equal(box.upper(), p)
    np.testing.assert_array_equal(box.length(), [0, 0, 0])
    pts = np.random.default_rng(3).normal(size=(40, 3))
    box = q.BoundingBox(list(pts))
    np.testing.assert_array_equal(box.lower(), pts.min(axis=0))
    np.testing.assert_array_equal(box.upper(), pts.max(axis=0))
    np.testing.assert_allclose(box.length(), np.ptp(pts, axis=0))
    np.testing.assert_array_equal(box.corners(), pts)
    box = q.BoundingBox([[np.nan, 1, 2], [0, np.nan, 4]])
    np.testing.assert_array_equal(box.lower(), [0, 1, 2])
    np.testing.assert_array_equal(box.length(), [0, 0, 2])


BAD_INPUT_SETUP = """
    import numpy as np
    import quorvane as q
    g = q.CartesianGrid(np.array([4.0, 3.0, 2.0]), (4, 3, 2))
"""
BAD_CALLS = {
    "cell size above the length": "q.CartesianGrid(np.array([1.0, 1, 1]), np.array([2.0, 1, 1]))",
    "zero cell size": "q.CartesianGrid(np.array([1.0, 1, 1]), np.array([0.0, 1, 1]))",
    "NaN cell size": "q.CartesianGrid(np.array([1.0, 1, 1]), np.array([np.nan, 1, 1]))",
    "negative cell size": "q.CartesianGrid(np.array([1.0, 1, 1]), np.array([-0.1, 1, 1]))",
    "cell count beyond 32 bits": "q.CartesianGrid(np.array([1e300, 1, 1]), np.array([1e-300, 1, 1]))",
    "zero cells": "q.CartesianGrid(np.array([1.0, 1, 1]), (0, 1, 1))",
    "negative cells": "q.CartesianGrid(np.array([1.0, 1, 1]), (1, -2, 1))",
    "zero cells with a cell size": "q.CartesianGrid((1, 1, 0), np.array([1.0, 1, 1]))",
    "size beyond 64 bits": "q.CartesianGrid(np.array([1.0, 1, 1]), (2**31, 2**31, 2**31))",
    "mask one short": "q.BlockModel(g, [True] * 23)",
    "mask one long": "q.BlockModel(g, [True] * 25)",
    "empty mask": "q.BlockModel(g, [])",
    "a 2-vector length": "q.CartesianGrid(np.array([1.0, 1]), (1, 1, 1))",
    "a string length": "q.CartesianGrid('abc', (1, 1, 1))",
    "two cell counts": "q.CartesianGrid(np.array([1.0, 1, 1]), (1, 1))",
    "None grid": "q.BlockModel(None, [True])",
    "None corners": "q.BoundingBox(None)",
    "2-vector corners": "q.BoundingBox([[1, 2]])",
    "a float index": "g(1.5)",
}
EXPECTED = {"cell size above the length": "ValueError", "zero cell size": "ValueError", "NaN cell size": "ValueError",
            "negative cell size": "ValueError", "cell count beyond 32 bits": "ValueError", "zero cells": "ValueError",
            "negative cells": "ValueError", "zero cells with a cell size": "ValueError",
            "size beyond 64 bits": "ValueError", "mask one short": "ValueError", "mask one long": "ValueError",
            "empty mask": "ValueError"}

test_bad_input_raises_in_subprocess = bad_input_test(BAD_INPUT_SETUP, BAD_CALLS, EXPECTED)


def drillholes(n, deformation=None, seed=7, n_samples=(5, 5), azimuth=(30, 30), dip=(-60, -60), length=(10, 10)):
    args = [100.0, 50.0, n, *map(float, azimuth), *map(float, dip), *map(float, length), 2.0, 8.0, *n_samples]
    if deformation is None:
        return q.create_random_drillholes(*args, seed=seed)
    return q.create_random_drillholes(*args, deformation, seed)




def identity():
    return q.Ellipsoid(1.0, 1.0, 1.0, 90.0, 0.0, 0.0)


def test_drillhole_mt19937_reference():
    mt = MT19937(5489)
    assert mt() == 3499211612


def test_drillholes_follow_their_draws():
    locs, ids = drillholes(3, identity(), seed=11, n_samples=(2, 9), azimuth=(0, 360), dip=(-90, 0),
                           length=(5, 20))
    mt = MT19937(11)
    start = 0
    for h in range(3):
        x, y = canonical(mt) * 100, canonical(mt) * 50
        z = canonical(mt) * 8 + 2
        azimuth = canonical(mt) * 360
        dip = canonical(mt) * 90 - 90
        length = canonical(mt) * 15 + 5
        n = int(canonical(mt) * 7 + 2)
        assert ids[start:start + n] == [h] * n
        d = np.array([math.sin(math.radians(azimuth)) * math.cos(math.radians(dip)),
                      math.cos(math.radians(azimuth)) * math.cos(math.radians(dip)), math.sin(math.radians(dip))])
        for i in range(n):
            np.testing.assert_allclose(locs[start + i], np.array([x, y, z]) + i * length / n * d, atol=1e-9)
        start += n
    assert len(locs) == len(ids) == start


def test_drillhole_geometry_by_hand():
    locs, ids = drillholes(4, identity())
    assert ids == [h for h in range(4) for _ in range(5)]
    # Every hole: 5 samples 2 apart along azimuth 30, dip -60.
    step = 2 * np.array([math.sin(math.radians(30)) * 0.5, math.cos(math.radians(30)) * 0.5, -math.sin(math.radians(60))])
    for h in range(4):
        hole = np.array(locs[5 * h:5 * h + 5])
        np.testing.assert_allclose(np.diff(hole, axis=0), [step] * 4, atol=1e-12)
        assert 0 <= hole[0, 0] < 100 and 0 <= hole[0, 1] < 50 and 2 <= hole[0, 2] < 10


def test_drillhole_counts_and_defaults():
    assert drillholes(0) == ([], [])
    assert drillholes(-3) == ([], [])
    locs, ids = drillholes(6, identity(), n_samples=(1, 2))
    assert ids == list(range(6))
    turned, turned_ids = drillholes(6, n_samples=(1, 2))
    assert turned_ids == ids
    # The default deformation is a quarter turn about z: (x, y, z) -> (-y, x, z).
    np.testing.assert_allclose(turned, [[-p[1], p[0], p[2]] for p in locs], atol=1e-12)
    vertical, _ = drillholes(2, identity(), dip=(-90, -90))
    np.testing.assert_allclose(np.diff(np.array(vertical[:5]), axis=0)[:, :2], 0, atol=1e-12)
    a = q.create_random_drillholes(10.0, 10.0, 3, 0.0, 90.0, -90.0, 0.0, 1.0, 5.0, 0.0, 1.0, 2, 6)
    b = q.create_random_drillholes(10.0, 10.0, 3, 0.0, 90.0, -90.0, 0.0, 1.0, 5.0, 0.0, 1.0, 2, 6, seed=121415)
    np.testing.assert_array_equal(a[0], b[0])
    assert a[1] == b[1]
    c = q.create_random_drillholes(10.0, 10.0, 3, 0.0, 90.0, -90.0, 0.0, 1.0, 5.0, 0.0, 1.0, 2, 6, seed=5)
    assert not np.array_equal(np.array(a[0])[:1], np.array(c[0])[:1])
