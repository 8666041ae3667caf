"""compute_variogram of points, grids and block models against a NumPy
recomputation: binning, a variogram map by a direct loop over lags, and the
pair-weighted averaging around every returned lag."""
import math

import numpy as np
import pytest

import quorvane as q

RNG = np.random.default_rng(11)
NAN = float("nan")


def direct_map(values):
    """Variogram and pair maps by a loop over lags (NaN is missing), indexed
    like the library's map: lag (dx, dy, dz) at [dx, dy, dz], negative wrapping."""
    n = values.shape
    gamma = np.zeros([2 * m - 1 for m in n])
    pairs = np.zeros_like(gamma)
    ok = np.isfinite(values)
    for dx in range(-n[0] + 1, n[0]):
        for dy in range(-n[1] + 1, n[1]):
            for dz in range(-n[2] + 1, n[2]):
                tail = tuple(slice(max(0, -d), m - max(0, d)) for d, m in zip((dx, dy, dz), n))
                head = tuple(slice(max(0, d), m - max(0, -d)) for d, m in zip((dx, dy, dz), n))
                both = ok[tail] & ok[head]
                c = both.sum()
                pairs[dx, dy, dz] = c
                if c:
                    diff = values[head][both] - values[tail][both]
                    gamma[dx, dy, dz] = np.sum(diff * diff) / (2 * c)
    return gamma, pairs


def expected_entries(v, gamma, pairs, n, length, bandwidth):
    """Per returned lag: the pair-weighted mean of the map over the grid lags
    (|i| <= n / 2 per axis) within bandwidth cell diagonals in the unit cube."""
    axes = [np.arange(-(m // 2), m // 2 + 1) for m in n]
    I, J, K = (a.ravel() for a in np.meshgrid(*axes, indexing="ij"))
    P = np.stack([I / n[0], J / n[1], K / n[2]], axis=1)
    rho = bandwidth * math.sqrt(sum(1.0 / m**2 for m in n))
    scale = np.where(np.asarray(length) > 1e-30, length, 1.0)
    values, counts = [], []
    for lag in v.lags():
        u = np.asarray(lag) / scale
        d = P - u
        near = (d[:, 0] ** 2 + d[:, 1] ** 2 + d[:, 2] ** 2) < rho**2
        c = pairs[I[near], J[near], K[near]]
        g = gamma[I[near], J[near], K[near]]
        counts.append(c.sum())
        values.append(np.sum(c * g) / c.sum())
    return np.array(values), np.array(counts)


def bin_last(locations, data, n, length):
    """The binning of an unrotated grid at the origin: truncation toward zero,
    the upper face in the last cell, the last present datum of a cell winning."""
    scale = np.where(np.asarray(length) > 1e-30, length, 1.0)
    binned = np.full(n, np.nan)
    for p, z in zip(locations, data):
        u = np.asarray(p) / scale
        c = u * np.asarray(n)
        idx = np.where(c >= np.asarray(n), np.asarray(n) - 1, np.trunc(c)).astype(int)
        if np.all(c > -1) and np.all(u <= 1 + 1e-9) and not np.isnan(z):
            binned[tuple(idx)] = z
    return binned


def check_against_numpy(v, binned, n, length, bandwidth):
    gamma, pairs = direct_map(binned)
    values, counts = expected_entries(v, gamma, pairs, n, length, bandwidth)
    assert len(v.variogram()) > 0
    np.testing.assert_array_equal(v.npairs(), counts)
    np.testing.assert_allclose(v.variogram(), values, rtol=1e-9, atol=1e-12)


def test_grid_every_node_binned_including_the_upper_faces():
    n = (6, 5, 4)
    grid = q.CartesianGrid(np.array([6.0, 5.0, 4.0]), n)  # unit cells, nodes 0 .. n - 1
    data = RNG.normal(size=120)
    data[RNG.choice(120, 20, replace=False)] = NAN
    v = q.compute_variogram(grid, data.tolist(), 6, 8, 1.5, n_threads=1, nx=6, ny=5, nz=4)
    length = np.array(n) - 1.0
    # Node i sits at u = i / (n - 1): the last node on the upper face goes in the last cell.
    check_against_numpy(v, data.reshape(n), n, length, 1.5)


def test_two_nodes_on_opposite_faces_are_both_binned():
    corners = [np.zeros(3), np.array([10.0, 0, 0])]
    v = q.compute_variogram(corners, corners, [0.0, 2.0], 2, 1, 1, 4, 5, 100.0)
    # Every lag gathers lags -1, 0, +1: 1 + 2 + 1 pairs, mean (2 + 0 + 2) / 4.
    assert v.npairs() == [4] * 40
    assert v.variogram() == pytest.approx([1.0] * 40)


@pytest.mark.parametrize("counts, length", [((5, 4, 1), (10.0, 8.0, 3.0)), ((1, 6, 3), (2.0, 12.0, 6.0))])
def test_flat_grid_bins_every_cell(counts, length):
    grid = q.CartesianGrid(np.array(length), counts)
    data = RNG.normal(size=int(np.prod(counts)))
    v = q.compute_variogram(grid, data.tolist(), 5, 6, 2.0, n_threads=1, nx=counts[0], ny=counts[1], nz=counts[2])
    extent = np.array(length) / np.array(counts) * (np.array(counts) - 1)
    check_against_numpy(v, data.reshape(counts), counts, extent, 2.0)


def test_a_moved_and_turned_grid_gives_the_same_variogram_turned():
    """Where a grid lies and how it is turned changes no pair of its cells:
    the same data give the same values and pair counts, and every lag is the
    unrotated grid's lag turned by the grid's rotation."""
    n, length = (6, 5, 4), np.array([12.0, 10.0, 8.0])
    data = RNG.normal(size=120)
    data[::7] = NAN
    plain = q.compute_variogram(q.CartesianGrid(length, n), data.tolist(), 6, 8, 1.5, nx=6, ny=5, nz=4)
    grid = q.CartesianGrid(length, n, np.array([100.0, -50.0, 7.0]), np.array([30.0, 20.0, 10.0]))
    turned = q.compute_variogram(grid, data.tolist(), 6, 8, 1.5, nx=6, ny=5, nz=4)
    assert len(plain.npairs()) > 0 and turned.npairs() == plain.npairs()
    np.testing.assert_allclose(turned.variogram(), plain.variogram(), rtol=1e-12)
    rotation = q.Ellipsoid(1, 1, 1, 30, 20, 10).matrix()
    np.testing.assert_allclose(np.asarray(turned.lags()) @ rotation.T, np.asarray(plain.lags()), atol=1e-12)
    # The point form with the grid's own corners, origin and rotation is the grid form.
    points = q.compute_variogram(grid.corners(), grid.locations(), data.tolist(), 6, 5, 4, 6, 8, 1.5,
                                 origin=np.array([100.0, -50.0, 7.0]), rotation=np.array([30.0, 20.0, 10.0]))
    assert points.variogram() == turned.variogram() and points.npairs() == turned.npairs()


def test_scattered_points_last_location_wins_for_any_thread_count():
    n = (3, 4, 2)
    locations = RNG.uniform(0, 1, (5000, 3)) * [9.0, 8.0, 4.0]
    corners = [np.zeros(3), np.array([9.0, 8.0, 4.0])]
    data = RNG.normal(size=5000)
    runs = [q.compute_variogram(corners, locations, data.tolist(), *n, 7, 9, 1.2, n_threads=t) for t in (1, 4)]
    for get in ("lags", "variogram", "npairs", "direction_ids", "directions"):
        np.testing.assert_array_equal(np.asarray(getattr(runs[0], get)()), np.asarray(getattr(runs[1], get)()))
    length = np.array([9.0, 8.0, 4.0])
    check_against_numpy(runs[0], bin_last(locations, data, n, length), n, length, 1.2)


@pytest.mark.parametrize("form", ["grid", "block_model"])
@pytest.mark.parametrize("n_threads", [1, 4])
def test_missing_data_never_hide_present_ones_in_a_coarser_bin(form, n_threads):
    """A 4 x 4 x 4 grid binned 2 x 2 x 2: each bin holds eight nodes, of which
    the last in location order (all indices odd) is missing, an empty cell or
    an inactive block. The bin keeps the last present node: indices (odd, odd,
    even)."""
    n = (4, 4, 4)
    grid = q.CartesianGrid(np.array([4.0, 4, 4]), n)
    values = RNG.normal(size=n)
    missing = np.all(np.indices(n) % 2 == 1, axis=0)
    values[missing] = NAN
    if form == "grid":
        v = q.compute_variogram(grid, values.ravel().tolist(), 6, 8, 1.5, n_threads, nx=2, ny=2, nz=2)
    else:
        block = q.BlockModel(grid, (~missing).ravel().tolist())
        v = q.compute_variogram(block, values[~missing].tolist(), 6, 8, 1.5, n_threads, nx=2, ny=2, nz=2)
    binned = values[1::2, 1::2, 0::2]
    extent = np.full(3, 3.0)  # nodes 0 .. 3: the binning cells hold nodes {0, 1} and {2, 3} per axis
    np.testing.assert_array_equal(bin_last(grid.locations(), values.ravel(), (2, 2, 2), extent), binned)
    check_against_numpy(v, binned, (2, 2, 2), extent, 1.5)


@pytest.mark.parametrize("first_cell, npairs, gamma", [
    ([1.0, 2.0], 4, 1.0),
    ([1.0, NAN], 4, 0.25),
    ([NAN, 1.0], 4, 0.25),
    ([3.0, NAN, 2.0, NAN], 4, 1.0),
    ([NAN, NAN], 1, 0.0),
])
@pytest.mark.parametrize("n_threads", [1, 3])
def test_last_present_datum_of_a_cell_wins(first_cell, npairs, gamma, n_threads):
    """Cell 0 of a two-cell line gets first_cell in location order, cell 1 the
    value 0: every lag gathers grid lags -1, 0 and +1, 1 + 2 + 1 pairs of mean
    (v**2 / 2 + 0 + v**2 / 2) / 4 for the value v that cell 0 keeps; without
    one, the single pair of cell 1 with itself."""
    corners = [np.zeros(3), np.array([2.0, 0, 0])]
    locations = [np.array([0.1 + 0.2 * i, 0, 0]) for i in range(len(first_cell))] + [corners[1]]
    v = q.compute_variogram(corners, locations, first_cell + [0.0], 2, 1, 1, 4, 5, 100.0, n_threads=n_threads)
    assert v.npairs() == [npairs] * 40
    assert v.variogram() == pytest.approx([gamma] * 40)


def test_points_outside_the_grid_are_left_out():
    # Default origin (0, 0, 0): the corners' extent (2 .. 6) sets the length only.
    corners = [np.full(3, 2.0), np.full(3, 6.0)]
    locations = [np.array([1.0, 1, 1]), np.array([3.0, 1, 1]), np.array([5.0, 1, 1]), np.array([9.0, 1, 1])]
    data = [0.0, 1.0, 3.0, 100.0]
    v = q.compute_variogram(corners, locations, data, 2, 1, 1, 3, 4, 100.0, n_threads=2)
    # Only x = 1 and 3 fall within the 4 units from the origin, in cells 0 and 1.
    length = np.full(3, 4.0)
    check_against_numpy(v, bin_last(locations, data, (2, 1, 1), length), (2, 1, 1), length, 100.0)
    assert max(v.variogram()) < 1  # the far datum 100 took no part


def test_block_model_is_its_grid_with_inactive_cells_missing():
    grid = q.CartesianGrid(np.array([8.0, 6.0, 5.0]), (4, 3, 5))
    mask = RNG.uniform(size=60) < 0.7
    data = RNG.normal(size=int(mask.sum()))
    block = q.BlockModel(grid, mask.tolist())
    full = np.full(60, NAN)
    full[mask] = data
    a = q.compute_variogram(block, data.tolist(), 4, 6, 1.0, nx=8, ny=6, nz=5)
    b = q.compute_variogram(grid, full.tolist(), 4, 6, 1.0, nx=8, ny=6, nz=5)
    c = q.compute_variogram(grid.corners(), grid.locations(), full.tolist(), 8, 6, 5, 4, 6, 1.0,
                            origin=np.zeros(3), rotation=np.array([90.0, 0, 0]))
    for other in (b, c):
        assert a.variogram() == other.variogram()
        assert a.npairs() == other.npairs()
        np.testing.assert_array_equal(np.asarray(a.lags()), np.asarray(other.lags()))


def test_seed_draws_lag_lengths_not_directions():
    grid = q.CartesianGrid(np.array([10.0, 10, 10]), (6, 6, 6))
    data = RNG.normal(size=216).tolist()
    a, b, c = (q.compute_variogram(grid, data, 5, 7, 1.0, seed=s, nx=6, ny=6, nz=6) for s in (3, 3, 4))
    assert a.variogram() == b.variogram() and a.npairs() == b.npairs()
    np.testing.assert_array_equal(np.asarray(a.directions()), np.asarray(c.directions()))
    assert len(a.directions()) == 10
    assert a.variogram() != c.variogram()
    # Lags lie along their own direction in the grid's unit-cube frame, by
    # increasing length within each direction.
    scale = np.full(3, 10.0 / 6 * 5)
    for d, lags in zip(a.directions(), (a.get_variogram_by_direction_id(k)[0] for k in range(10))):
        u = np.asarray(lags) / scale
        if len(u):
            np.testing.assert_allclose(u / np.linalg.norm(u, axis=1)[:, None], np.tile(d, (len(u), 1)), atol=1e-12)
            assert np.all(np.diff(np.linalg.norm(u, axis=1)) >= 0)


def test_data_far_from_zero_give_the_variogram_of_their_spread():
    # Elevations in millimetres, say: a mean of 1e7 for a spread of 1. Adding
    # a constant changes no difference between two data.
    grid = q.CartesianGrid(np.array([20.0, 20, 20]), (20, 20, 20))
    z = RNG.normal(size=8000)
    z[RNG.choice(8000, 800, replace=False)] = NAN
    near, far = (q.compute_variogram(grid, (z + offset).tolist(), 10, 10, 1.0, nx=20, ny=20, nz=20)
                 for offset in (0.0, 1e7))
    assert far.npairs() == near.npairs()
    np.testing.assert_allclose(far.variogram(), near.variogram(), rtol=1e-9)


@pytest.mark.parametrize("n_directions, n_lags, data", [(0, 5, 1.0), (4, 0, 1.0), (4, 5, NAN)])
def test_nothing_to_report(n_directions, n_lags, data):
    grid = q.CartesianGrid(np.array([5.0, 5, 5]), (3, 3, 3))
    v = q.compute_variogram(grid, [data] * 27, n_directions, n_lags, 1.0, nx=3, ny=3, nz=3)
    assert v.variogram() == [] and v.npairs() == []
    assert len(v.directions()) == 2 * n_directions


def test_field_with_a_known_variogram():
    """A turning-bands field with a spherical structure of range 40: the FFT
    variogram of its grid follows the model along every direction."""
    grid = q.CartesianGrid(np.array([100.0, 100, 100]), (40, 40, 40))
    model = [q.Covariance.spherical(1.0, q.Ellipsoid(40, 40, 40, 90, 0, 0))]
    locations = grid.locations()
    gammas = []
    for seed in range(4):
        z = q.TBSIM([np.zeros(3), np.full(3, 100.0)], model, seed=seed, n=500).simulate(locations)
        v = q.compute_variogram(grid, z, 10, 10, 1.0, nx=40, ny=40, nz=40, seed=1)
        gammas.append(v.variogram())
    h = np.linalg.norm(np.asarray(v.lags()), axis=1) / 40
    model_gamma = np.where(h < 1, 1.5 * h - 0.5 * h**3, 1.0)
    # Beyond a few cells (the bandwidth averages over one cell diagonal) and well
    # inside the field, where a 100-unit grid estimates the variogram closely.
    inside = (h > 0.15) & (h < 0.7)
    assert inside.sum() > 20
    np.testing.assert_allclose(np.mean(gammas, axis=0)[inside], model_gamma[inside], atol=0.08)


GRID = q.CartesianGrid(np.array([4.0, 4, 4]), (2, 2, 2))
CORNERS = [np.zeros(3), np.ones(3)]


@pytest.mark.parametrize("call, error", [
    (lambda: q.compute_variogram(CORNERS, [np.array([0.5, NAN, 0.5])], [1.0], 2, 2, 2, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram([], [np.zeros(3)], [1.0], 2, 2, 2, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram([np.full(3, np.inf)], [np.zeros(3)], [1.0], 2, 2, 2, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0, 2.0], 2, 2, 2, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 0, 2, 2, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 2, 2, 2, -1, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 2, 2, 2, 3, -1, 1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 2, 2, 2, 3, 3, NAN), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 2, 2, 2, 3, 3, -1.0), ValueError),
    (lambda: q.compute_variogram(CORNERS, [np.zeros(3)], [1.0], 2, 2, 2, 3, 3, 1.0, origin=np.full(3, NAN)),
     ValueError),
    (lambda: q.compute_variogram(GRID, [1.0] * 7, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(q.BlockModel(GRID, [True] * 4 + [False] * 4), [1.0] * 5, 3, 3, 1.0), ValueError),
    (lambda: q.compute_variogram(GRID, [1.0] * 8, 3, 2.0, 1.0), TypeError),
    (lambda: q.compute_variogram(None, [1.0] * 8, 3, 2, 1.0), TypeError),
])
def test_bad_input(call, error):
    with pytest.raises(error):
        call()


def test_grid_forms_default_to_a_200_cube_map():
    forms = q.compute_variogram.__doc__.split("compute_variogram(")[2:]
    assert "origin: numpy.ndarray[numpy.float64[3, 1]] = array([0., 0., 0.])" in forms[0]
    assert "rotation: numpy.ndarray[numpy.float64[3, 1]] = array([90., 0., 0.])" in forms[0]
    for form, first in zip(forms[1:], ("cartesian_grid: quorvane.CartesianGrid", "block_model: quorvane.BlockModel")):
        assert form.startswith(first)
    for form in forms:
        assert "n_threads: int = 0, seed: int = 12415" in form
    for form in forms[1:]:
        assert "nx: int = 200, ny: int = 200, nz: int = 200" in form
