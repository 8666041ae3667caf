import math

import numpy as np
import pytest

import quorvane
from ellipsoid_reference import rows_by_hand


def rotation(axis, degrees):
    """Right-handed rotation about x (0), y (1) or z (2)."""
    t = math.radians(degrees)
    c, s = math.cos(t), math.sin(t)
    if axis == 0:
        return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
    if axis == 1:
        return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


ANGLES = [
    (10, 5, 2, 30, 20, 10),
    (1, 1, 1, 0, 0, 0),
    (100, 40, 7, 123.5, -40, 75),
    (3, 2, 1, 270, 60, -30),
    (50, 50, 5, 359, 89, 180),
    (8, 4, 4, -45, -10, 400),
]


# ---------------------------------------------------------------- construction


@pytest.mark.parametrize("args", ANGLES)
def test_matrix_follows_the_angle_convention(args):
    e = quorvane.Ellipsoid(*args)
    r1, r2, r3, az, dip, rake = args
    expected = rows_by_hand(*args)
    composed = np.diag([1 / r1, 1 / r2, 1 / r3]) @ rotation(0, -rake) @ rotation(1, dip) @ rotation(2, az - 90)
    np.testing.assert_allclose(e.matrix(), expected, atol=1e-14)
    np.testing.assert_allclose(e.matrix(), composed, atol=1e-14)
    np.testing.assert_allclose(e.inv_matrix(), np.linalg.inv(expected), rtol=1e-12, atol=1e-12)
    assert e.matrix().shape == (3, 3) and e.inv_matrix().shape == (3, 3)


def test_quarter_turn_and_identity():
    assert np.array_equal(quorvane.Ellipsoid(1, 1, 1, 90, 0, 0).matrix(), np.eye(3))
    assert np.array_equal(quorvane.Rotation(90, 0, 0).matrix(), np.eye(3))
    assert np.array_equal(quorvane.Rotation(90, 0).inv_matrix(), np.eye(3))
    quarter = np.array([[0, 1, 0], [-1, 0, 0], [0, 0, 1]])
    np.testing.assert_allclose(quorvane.Ellipsoid(1, 1, 1, 0, 0, 0).matrix(), quarter, atol=1e-16)


@pytest.mark.parametrize("r, scale", [(0.0, 1.0), (-4.0, 1.0), (1e-30, 1.0), (1e-29, 1e29), (4.0, 0.25)])
def test_tiny_or_negative_range_leaves_axis_unscaled(r, scale):
    m = quorvane.Ellipsoid(r, 2, 5, 90, 0, 0).matrix()
    np.testing.assert_allclose(m, np.diag([scale, 0.5, 0.2]), rtol=1e-15)


@pytest.mark.parametrize("az, dip, rake", [(0, 0, 0), (30, 20, 0), (200, -35, 0), (45, 10, 33)])
def test_rotation_is_a_pure_rotation(az, dip, rake):
    m = quorvane.Rotation(az, dip, rake).matrix()
    np.testing.assert_allclose(m, rows_by_hand(1, 1, 1, az, dip, rake), atol=1e-15)
    np.testing.assert_allclose(m @ m.T, np.eye(3), atol=1e-14)
    assert np.linalg.det(m) == pytest.approx(1.0)
    assert np.array_equal(quorvane.Rotation(az, dip).matrix(), quorvane.Rotation(az, dip, 0.0).matrix())


def test_other_constructors_agree():
    args = (10, 5, 2, 30, 20, 10)
    e = quorvane.Ellipsoid(*args)
    from_vectors = quorvane.Ellipsoid(np.array(args[:3], float), np.array(args[3:], float))
    from_lists = quorvane.Ellipsoid([10, 5, 2], [30, 20, 10])
    assert np.array_equal(from_vectors.matrix(), e.matrix())
    assert np.array_equal(from_lists.matrix(), e.matrix())
    from_info = quorvane.Ellipsoid(e.info())
    np.testing.assert_allclose(from_info.matrix(), e.matrix(), atol=1e-13)
    m = np.array([[1.0, 2, 0], [0, 3, 1], [4, 0, 5]])
    from_matrix = quorvane.Ellipsoid(m)
    assert np.array_equal(from_matrix.matrix(), m)  # neither sorted nor normalised
    np.testing.assert_allclose(from_matrix.inv_matrix(), np.linalg.inv(m), rtol=1e-14, atol=1e-15)


def test_singular_matrix_is_accepted_with_non_finite_inverse():
    e = quorvane.Ellipsoid(np.array([[1.0, 0, 0], [2, 0, 0], [0, 0, 1]]))
    assert not np.all(np.isfinite(e.inv_matrix()))
    assert not np.all(np.isfinite(e.backward(np.ones(3))))


@pytest.mark.parametrize(
    "az, dip, expected",
    [
        (0, 0, (0, 1, 0)),
        (90, 0, (1, 0, 0)),
        (0, 90, (0, 0, 1)),
        (180, 0, (0, -1, 0)),
        (270, -30, (-math.cos(math.radians(30)), 0, -0.5)),
        (45, 45, (0.5, 0.5, math.sqrt(0.5))),
    ],
)
def test_direction(az, dip, expected):
    d = quorvane.Direction(az, dip)
    assert d.shape == (3,)
    np.testing.assert_allclose(d, expected, atol=1e-15)
    np.testing.assert_allclose(quorvane.Ellipsoid(1, 1, 1, az, dip, 0).matrix()[0], d, atol=0)


# ---------------------------------------------------------------- mapping


@pytest.mark.parametrize("args", ANGLES)
def test_surface_points_map_onto_the_unit_sphere(args):
    r1, r2, r3, az, dip, rake = args
    e = quorvane.Ellipsoid(*args)
    axes = rows_by_hand(1, 1, 1, az, dip, rake)  # unit axes as rows
    for k, r in enumerate((r1, r2, r3)):
        tip = r * axes[k]  # end of a semi-axis lies on the surface
        image = e.forward(tip)
        assert image.shape == (3,)
        np.testing.assert_allclose(image, np.eye(3)[k], atol=1e-13)
        np.testing.assert_allclose(e.backward(np.eye(3)[k]), tip, atol=1e-12)
    # any unit vector taken back lands on the surface
    u = np.array([2.0, -1.0, 0.5]) / np.linalg.norm([2.0, -1.0, 0.5])
    p = e.backward(u)
    assert np.linalg.norm(e.forward(p)) == pytest.approx(1.0, abs=1e-13)


@pytest.mark.parametrize("shape", [(3,), (3, 1)])
def test_single_location_shapes(shape):
    e = quorvane.Ellipsoid(4, 2, 1, 30, 10, 5)
    x = np.array([1.0, -2.0, 3.0]).reshape(shape)
    np.testing.assert_allclose(e.forward(x), e.matrix() @ x.ravel(), rtol=1e-15)
    np.testing.assert_allclose(e.backward(x), e.inv_matrix() @ x.ravel(), rtol=1e-15)
    assert e.forward(x).shape == (3,)


@pytest.mark.parametrize("n_threads", [0, 1, 2, 3, 7, -1, 2**31 - 1])
def test_list_forms_agree_with_numpy(n_threads):
    rng = np.random.default_rng(7)
    locs = rng.normal(size=(1001, 3)) * 50
    e = quorvane.Ellipsoid(40, 10, 3, 120, -25, 60)
    fwd = e.forward(locs, n_threads=n_threads)
    bwd = e.backward(list(locs), n_threads)
    assert isinstance(fwd, list) and len(fwd) == len(locs)
    assert all(v.shape == (3,) for v in fwd)
    np.testing.assert_allclose(np.array(fwd), locs @ e.matrix().T, rtol=1e-14, atol=1e-14)
    np.testing.assert_allclose(np.array(bwd), locs @ e.inv_matrix().T, rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(np.array(e.forward(e.backward(locs, n_threads))), locs, rtol=1e-12, atol=1e-12)
    # each item is computed alone: the thread count does not change a bit of the result
    assert np.array_equal(np.array(fwd), np.array(e.forward(locs, 1)))
    assert np.array_equal(np.array(bwd), np.array(e.backward(locs, 1)))


def test_list_forms_accept_lists_and_empty():
    e = quorvane.Ellipsoid(2, 1, 1, 90, 0, 0)
    assert e.forward([]) == [] and e.backward([], 3) == []
    out = e.forward([[2, 0, 0], (0, 3, 0), np.array([0.0, 0, 4])])
    np.testing.assert_allclose(np.array(out), [[1, 0, 0], [0, 3, 0], [0, 0, 4]])


# ---------------------------------------------------------------- reading back


@pytest.mark.parametrize(
    "args, expected",
    [
        ((10, 5, 2, 30, 20, 10), (10, 5, 2, 30, 20, 10)),
        ((100, 40, 7, 150, 25, 75), (100, 40, 7, 150, 25, 75)),
        # first axis (-1/2, 0, sqrt(3)/2) and second axis turned to +x and +y: the same
        # ellipsoid read back as azimuth 90, dip -60, rake 30
        ((3, 2, 1, 270, 60, -30), (3, 2, 1, 90, -60, 30)),
        # only the second axis is turned (its y component is negative): the rows then form a
        # left-handed frame and the rake is read back with the opposite sign
        ((100, 40, 7, 123.5, -40, 75), (100, 40, 7, 123.5, -40, -75)),
        ((10, 5, 2, 30, 90, 0), (10, 5, 2, 210, 90, 0)),
        ((10, 5, 2, 30, -90, 0), (10, 5, 2, 210, 90, 0)),
        ((1, 1, 1, 90, 0, 0), (1, 1, 1, 90, 0, 0)),  # rows of equal norm keep their order
        ((2, 5, 10, 90, 0, 0), (10, 5, 2, 270, 90, 0)),  # major axis along z
    ],
)
def test_info_gives_back_the_six_numbers(args, expected):
    info = quorvane.Ellipsoid(*args).info()
    got = (info.r1(), info.r2(), info.r3(), info.azimuth(), info.dip(), info.rake())
    assert all(isinstance(v, float) for v in got)
    np.testing.assert_allclose(got, expected, atol=1e-7)
    got2 = quorvane.extract_ellipsoid_info(quorvane.Ellipsoid(*args).matrix())
    assert got2.azimuth() == pytest.approx(info.azimuth()) and got2.r1() == pytest.approx(info.r1())


def test_info_sorts_ranges_whatever_the_row_order():
    # ranges given smallest first: rows re-ordered by decreasing range
    m = quorvane.Ellipsoid(2, 5, 10, 90, 0, 0).matrix()
    info = quorvane.extract_ellipsoid_info(m)
    np.testing.assert_allclose([info.r1(), info.r2(), info.r3()], [10, 5, 2], rtol=1e-14)
    # the major axis is z: vertical first axis, azimuth read from the third row
    assert info.dip() == pytest.approx(90.0)
    assert info.azimuth() == pytest.approx(270.0)
    shuffled = m[[2, 0, 1]]
    again = quorvane.extract_ellipsoid_info(shuffled)
    np.testing.assert_allclose([again.r1(), again.azimuth(), again.dip()], [10, 270, 90], rtol=1e-14)


@pytest.mark.parametrize("args, text", [
    ((10, 5, 2, 30, 20, 10),
     "{r1: 10.000000, r2: 5.000000, r3: 2.000000, azimuth: 30.000000, dip: 20.000000, rake: 10.000000} "),
    ((10, 5, 2, 30, 90, 0),
     "{r1: 10.000000, r2: 5.000000, r3: 2.000000, azimuth: 210.000000, dip: 90.000000, rake: 0.000000} "),
    ((10, 5, 2, 30, -90, 0),
     "{r1: 10.000000, r2: 5.000000, r3: 2.000000, azimuth: 210.000000, dip: 90.000000, rake: 0.000000} "),
])
def test_text_form(args, text):
    assert str(quorvane.Ellipsoid(*args)) == text


# ---------------------------------------------------------------- axes helpers


@pytest.mark.parametrize("args, major, mid, minor", [
    ((10, 5, 2, 0, 0, 0), (0, 10, 0), (5, 0, 0), (0, 0, 2)),
    ((10, 5, 2, 90, 0, 0), (10, 0, 0), (0, 5, 0), (0, 0, 2)),
    ((2, 5, 10, 90, 0, 0), (0, 0, 10), (0, 5, 0), (2, 0, 0)),
])
def test_axes_by_hand(args, major, mid, minor):
    e = quorvane.Ellipsoid(*args)
    np.testing.assert_allclose(e.major_axis(), major, atol=1e-14)
    np.testing.assert_allclose(e.mid_axis(), mid, atol=1e-14)  # row turned towards +x
    np.testing.assert_allclose(e.minor_axis(), minor, atol=1e-14)
    assert e.major_axis().shape == (3,)


@pytest.mark.parametrize("args", [a for a in ANGLES if a[0] > a[1] > a[2]])
def test_axes_have_the_ranges_and_are_orthogonal(args):
    e = quorvane.Ellipsoid(*args)
    axes = [e.major_axis(), e.mid_axis(), e.minor_axis()]
    np.testing.assert_allclose([np.linalg.norm(a) for a in axes], args[:3], rtol=1e-13)
    for i in range(3):
        for j in range(i + 1, 3):
            assert abs(axes[i] @ axes[j]) < 1e-10
        np.testing.assert_allclose(np.linalg.norm(e.forward(axes[i])), 1.0, rtol=1e-13)


def test_identity_axes():
    e = quorvane.Ellipsoid(np.eye(3))
    x = np.array([1.5, -2.0, 0.25])
    assert np.array_equal(e.forward(x), x) and np.array_equal(e.backward(x), x)
    assert np.linalg.norm(e.major_axis()) == pytest.approx(1.0)


def gram_schmidt_by_hand(T):
    r0, r1, r2 = (np.array(r, float) for r in T)
    u1 = r1 - (r0 @ r1) / (r0 @ r0) * r0
    u2 = r2 - (r2 @ u1) / (u1 @ u1) * u1 - (r2 @ r0) / (r0 @ r0) * r0
    return np.array([r0, u1, u2])


def test_orthogonolize_axes_without_sort_is_plain_gram_schmidt():
    T = np.array([[3.0, 1, 0.5], [1, 2, -1], [0.5, -2, 4]])
    out = quorvane.orthogonolize_axes(T, False)
    np.testing.assert_allclose(out, gram_schmidt_by_hand(T), rtol=1e-14, atol=1e-14)
    assert abs(out[0] @ out[1]) < 1e-12 and abs(out[0] @ out[2]) < 1e-12 and abs(out[1] @ out[2]) < 1e-12
    orthogonal = np.array([[0.0, 2, 0], [-1, 0, 0], [0, 0, -5]])
    assert np.array_equal(quorvane.orthogonolize_axes(orthogonal, sort=False), orthogonal)


@pytest.mark.parametrize("T, expected", [
    ([[1, 0, 0], [0, 1, 0], [0, 0, -5]], [[1, 0, 0], [0, 1, 0], [0, 0, 5]]),
    ([[1, 0, 0], [0, -3, 0], [0, 0, 1]], [[1, 0, 0], [0, 3, 0], [0, 0, 1]]),
    ([[-2, 0, 0], [0, 1, 0], [0, 0, 1]], [[2, 0, 0], [0, 1, 0], [0, 0, 1]]),
    # row 0 with x = 0 is oriented by y; row 1 with y = 0 by x
    ([[0, -1, 1], [-1, 0, 0], [0, 1, 1]], [[0, 1, -1], [1, 0, 0], [0, 1, 1]]),
    # third row in the x-y plane: oriented by its x component, then by y
    ([[0, 0, 1], [0, 1, 0], [-1, 0, 0]], [[0, 0, 1], [0, 1, 0], [1, 0, 0]]),
    ([[0, 0, 1], [1, 0, 0], [0, -1, 0]], [[0, 0, 1], [1, 0, 0], [0, 1, 0]]),
])
def test_orthogonolize_axes_sign_normalisation(T, expected):
    out = quorvane.orthogonolize_axes(np.array(T, float))
    np.testing.assert_allclose(out, expected, atol=1e-15)


def test_sort_matrix3d():
    T = np.array([[0.0, 0, 0.5], [0.1, 0, 0], [0, -0.2, 0]])  # norms 0.5, 0.1, 0.2
    np.testing.assert_array_equal(quorvane.sort_matrix3d(T, orthogonalize=False), T[[1, 2, 0]])
    np.testing.assert_allclose(quorvane.sort_matrix3d(T), [[0.1, 0, 0], [0, 0.2, 0], [0, 0, 0.5]])
    equal = np.array([[0.0, 0, 1], [1, 0, 0], [0, 1, 0]])
    np.testing.assert_array_equal(quorvane.sort_matrix3d(equal, False), equal)
    # rows already orthogonal and positive: unchanged by the orthogonalisation either
    np.testing.assert_array_equal(quorvane.sort_matrix3d(equal), equal)


def nan_ellipsoid():
    """The blend of two ellipsoids whose weights are both 0: NaN throughout."""
    return quorvane.ensemble_model([0.0, 0.0], [10.0, 10.0], [5.0, 5.0], [2.0, 2.0], [30.0, 30.0], [0.0, 0.0],
                                   [0.0, 0.0])


def test_an_ellipsoid_of_nan_gives_nan_without_error():
    e = nan_ellipsoid()
    assert np.isnan(e.matrix()).any()
    assert np.isnan(e.forward(np.ones(3))).any()
    info = e.info()
    assert any(math.isnan(v) for v in (info.r1(), info.r2(), info.r3(), info.azimuth(), info.dip()))
    assert "nan" in str(e)


# ---------------------------------------------------------------- bad input

E = quorvane.Ellipsoid(3, 2, 1, 30, 0, 0)

NAN, INF = math.nan, math.inf
SINGULAR_INFO = quorvane.extract_ellipsoid_info(np.zeros((3, 3)))  # rake NaN


# An unscaled axis for a NaN range, a singular map for an infinite one, NaN
# angles: numbers a caller gives are refused, naming the argument.
@pytest.mark.parametrize("make, argument", [
    (lambda: quorvane.Ellipsoid(NAN, 1, 1, 0, 0, 0), "r1"),
    (lambda: quorvane.Ellipsoid(10, INF, 1, 0, 0, 0), "r2"),
    (lambda: quorvane.Ellipsoid(10, 1, -INF, 0, 0, 0), "r3"),
    (lambda: quorvane.Ellipsoid(10, 1, 1, NAN, 0, 0), "azimuth"),
    (lambda: quorvane.Ellipsoid(10, 1, 1, 0, INF, 0), "dip"),
    (lambda: quorvane.Ellipsoid(10, 1, 1, 0, 0, NAN), "rake"),
    (lambda: quorvane.Ellipsoid([10, NAN, 1], [0, 0, 0]), "r2"),
    (lambda: quorvane.Ellipsoid([10, 1, 1], [0, 0, -INF]), "rake"),
    (lambda: quorvane.Ellipsoid(SINGULAR_INFO), "rake"),
    (lambda: quorvane.Ellipsoid(np.diag([1.0, NAN, 1.0])), "anisotropy_matrix"),
    (lambda: quorvane.Ellipsoid(np.full((3, 3), INF)), "anisotropy_matrix"),
    (lambda: quorvane.Rotation(NAN, 0), "azimuth"),
    (lambda: quorvane.Rotation(0, 0, INF), "rake"),
    (lambda: quorvane.Covariance.spherical(NAN, E), "sill"),
    (lambda: quorvane.Covariance.gaussian(INF, E), "sill"),
    (lambda: quorvane.Covariance.exponential(-INF, E), "sill"),
    (lambda: quorvane.Covariance.nugget(NAN), "sill"),
])
def test_non_finite_numbers_are_refused(make, argument):
    with pytest.raises(ValueError, match=rf"\b{argument} must be finite"):
        make()


@pytest.mark.parametrize("call", [
    lambda: quorvane.Ellipsoid(),
    lambda: quorvane.Ellipsoid(None),
    lambda: quorvane.Ellipsoid(np.eye(2)),
    lambda: quorvane.Ellipsoid(np.ones((3, 4))),
    lambda: quorvane.Ellipsoid(1, 2, 3),
    lambda: quorvane.Ellipsoid(1, 1, 1, 0, 0, None),
    lambda: quorvane.Ellipsoid("1", 1, 1, 0, 0, 0),
    lambda: quorvane.Ellipsoid(np.ones(2), np.ones(3)),
    lambda: quorvane.EllipsoidInfo(),
    lambda: E.forward(None),
    lambda: E.forward(np.ones(2)),
    lambda: E.forward(np.ones(4)),
    lambda: E.forward("abc"),
    lambda: E.forward([[1, 2, 3], [1, 2]]),
    lambda: E.forward([[1, 2, 3], None]),
    lambda: E.forward(np.ones((5, 2))),
    lambda: E.backward(np.ones((2, 2)), 1),
    lambda: E.forward([np.ones(3)], n_threads=2.0),
    lambda: E.forward([np.ones(3)], n_threads=None),
    lambda: E.forward([np.ones(3)], n_threads=2**31),
    lambda: E.surface(10, seed=1.5),
    lambda: E.volume(n_points=2.0),
    lambda: E.directions(None),
    lambda: quorvane.Rotation(None, 0),
    lambda: quorvane.Direction(0),
    lambda: quorvane.Direction("north", 0),
    lambda: quorvane.extract_ellipsoid_info(None),
    lambda: quorvane.extract_ellipsoid_info(np.ones(3)),
    lambda: quorvane.sort_matrix3d(np.ones((2, 3))),
    lambda: quorvane.orthogonolize_axes(None),
])
def test_bad_input_raises_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_integers_convert_where_floats_are_expected():
    np.testing.assert_allclose(quorvane.Direction(90, 0), [1, 0, 0], atol=1e-16)
    e = quorvane.Ellipsoid(np.eye(3, dtype=int))
    assert np.array_equal(e.matrix(), np.eye(3))


@pytest.mark.parametrize("args", [(10, 5, 2, 30, 20, 10), (100, 40, 7, 150, 25, 75), (3, 2, 1, 270, 60, -30)])
def test_ellipsoid_rebuilt_from_info_is_the_same_ellipsoid(args):
    # same quadratic form |M h|^2 = h' M'M h, whatever the row signs
    m = quorvane.Ellipsoid(*args).matrix()
    back = quorvane.Ellipsoid(quorvane.Ellipsoid(*args).info()).matrix()
    np.testing.assert_allclose(back.T @ back, m.T @ m, rtol=1e-12, atol=1e-15)
