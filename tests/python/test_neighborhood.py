import numpy as np
import pytest

import quorvane as q


def brute_force(points, center, matrix=None):
    """Squared distances in the ellipsoid's space (or Euclidean) and their order."""
    lags = points - center
    if matrix is not None:
        lags = lags @ matrix.T
    d2 = np.einsum("ij,ij->i", lags, lags)
    return d2, np.argsort(d2, kind="stable")


@pytest.fixture(scope="module")
def cloud():
    rng = np.random.default_rng(11)
    return rng.uniform(-50, 50, size=(800, 3)), rng.uniform(-60, 60, size=(25, 3))


@pytest.mark.parametrize("ellipsoid", [None, (30, 10, 3, 35, 20, 10), (5, 5, 5, 90, 0, 0)])
def test_searches_match_brute_force(cloud, ellipsoid):
    points, centers = cloud
    if ellipsoid is None:
        nb, matrix = q.Neighborhood(points), None
    else:
        e = q.Ellipsoid(*ellipsoid)
        nb, matrix = q.Neighborhood(list(points), e), e.matrix()
    for c in centers:
        d2, order = brute_force(points, c, matrix)
        knn = nb.find_neighbors(c, 23)
        assert len(knn) == 23 and all(isinstance(i, int) for i in knn)
        np.testing.assert_allclose(d2[knn], d2[order[:23]], rtol=1e-12)
        radius = np.sqrt(0.5 * (d2[order[50]] + d2[order[51]]))
        within = nb.find_neighbors(c, float(radius))
        assert len(within) == 51
        np.testing.assert_allclose(d2[within], d2[order[:51]], rtol=1e-12)
        assert sorted(within) == sorted(order[:51].tolist())


def test_counts_and_dispatch_by_argument_type(cloud):
    points, _ = cloud
    nb = q.Neighborhood(points)
    c = np.zeros(3)
    assert nb.find_neighbors(c, 0) == []
    everything = nb.find_neighbors(c, len(points) + 5)
    d2, order = brute_force(points, c)
    assert everything == order.tolist()
    # An int is a count, a float a radius.
    assert len(nb.find_neighbors(c, 5)) == 5
    assert nb.find_neighbors(c, 5.0) == [i for i in order.tolist() if d2[i] < 25.0]
    assert nb.find_neighbors(c, np.int64(3)) == order[:3].tolist()
    assert nb.find_neighbors(c, max_radius=5.0) == nb.find_neighbors(c, 5.0)
    assert nb.find_neighbors(center=c, max_size=4) == order[:4].tolist()
    assert nb.find_neighbors(c.reshape(3, 1), 7) == nb.find_neighbors(c, 7)


def test_radius_is_strict():
    nb = q.Neighborhood([np.zeros(3), np.array([1.0, 0, 0]), np.array([0, 3.0, 0])])
    c = np.zeros(3)
    assert nb.find_neighbors(c, 0.0) == []
    assert nb.find_neighbors(c, 1e-9) == [0]
    assert nb.find_neighbors(c, 1.0) == [0]
    assert nb.find_neighbors(c, 3.0) == [0, 1]
    assert nb.find_neighbors(c, -3.5) == [0, 1, 2]


def test_ellipsoid_space():
    nb = q.Neighborhood([np.array([0, 2.0, 0]), np.array([5.0, 0, 0])], q.Ellipsoid(10, 1, 1, 90, 0, 0))
    assert nb.find_neighbors(np.zeros(3), 1.0) == [1]
    assert nb.find_neighbors(np.zeros(3), 2) == [1, 0]
    assert nb.nearest_neighbor(np.zeros(3)) == 1
    # A point at r2 along the second axis is as near as one at r1 along the first.
    e = q.Ellipsoid(20, 4, 1, 90, 0, 0)
    nb = q.Neighborhood([np.array([19.0, 0, 0]), np.array([0, 3.9, 0]), np.array([0, 0, 1.1])], e)
    assert sorted(nb.find_neighbors(np.zeros(3), 1.0)) == [0, 1]


def test_nearest_neighbor(cloud):
    points, centers = cloud
    nb = q.Neighborhood(points)
    assert [nb.nearest_neighbor(p) for p in points[:100]] == list(range(100))
    for c in centers:
        assert nb.nearest_neighbor(c) == int(np.argmin(((points - c) ** 2).sum(axis=1)))
    with pytest.raises(TypeError):
        nb.nearest_neighbor(point=centers[0])


def test_empty_neighborhood():
    nb = q.Neighborhood([])
    assert nb.find_neighbors(np.zeros(3), 5) == []
    assert nb.find_neighbors(np.zeros(3), 5.0) == []
    with pytest.raises(IndexError):
        nb.nearest_neighbor(np.zeros(3))
    with pytest.raises(IndexError):
        q.Neighborhood([], q.Ellipsoid(3, 2, 1, 0, 0, 0)).nearest_neighbor(np.zeros(3))


def test_negative_count_is_value_error(cloud):
    nb = q.Neighborhood(cloud[0])
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        nb.find_neighbors(np.zeros(3), -1)


def test_neighborhood_keeps_its_own_copy():
    points = np.array([[0.0, 0, 0], [10.0, 0, 0]])
    nb = q.Neighborhood(points)
    points[0] = [100.0, 0, 0]
    assert nb.find_neighbors(np.array([1.0, 0, 0]), 1) == [0]


def test_not_a_number_finds_nothing(cloud):
    nb = q.Neighborhood(cloud[0])
    nan = np.full(3, np.nan)
    assert nb.find_neighbors(nan, 4) == []
    assert nb.find_neighbors(nan, 4.0) == []
    assert nb.find_neighbors(np.zeros(3), float("nan")) == []
    with pytest.raises(IndexError):
        nb.nearest_neighbor(nan)


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.Neighborhood(None),
        lambda: q.Neighborhood(np.zeros((4, 2))),
        lambda: q.Neighborhood([np.zeros(3)], None),
        lambda: q.Neighborhood([[0.0, 0.0, 0.0], "abc"]),
        lambda: q.Neighborhood([np.zeros(3)]).find_neighbors(np.zeros(2), 1),
        lambda: q.Neighborhood([np.zeros(3)]).find_neighbors(None, 1),
        lambda: q.Neighborhood([np.zeros(3)]).find_neighbors(np.zeros(3), None),
        lambda: q.Neighborhood([np.zeros(3)]).find_neighbors(np.zeros(3), "1"),
        lambda: q.Neighborhood([np.zeros(3)]).nearest_neighbor(None),
    ],
)
def test_bad_input_raises_type_error(call):
    with pytest.raises(TypeError):
        call()
