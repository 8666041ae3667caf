import gc
import math

import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937, canonical, uniform

E3 = math.exp(-3.0)


def spherical(x):
    return 0.0 if x > 1 else 1 - 1.5 * x + 0.5 * x**3


KERNELS = {
    "spherical": spherical,
    "gaussian": lambda x: math.exp(-3 * x * x),
    "exponential": lambda x: math.exp(-3 * x),
}


def test_mt19937_reference_output():
    engine = MT19937(5489)
    for _ in range(9999):
        engine()
    assert engine() == 4123659995


# ---------------------------------------------------------------- kernels


@pytest.mark.parametrize(
    "name, x, expected",
    [
        ("spherical", 0.0, 1.0),
        ("spherical", 0.5, 0.3125),  # 1 - 0.75 + 0.0625
        ("spherical", 0.2, 1 - 0.3 + 0.004),
        ("spherical", 1.0, 0.0),
        ("spherical", 1.0000001, 0.0),
        ("spherical", 2.0, 0.0),
        ("gaussian", 0.0, 1.0),
        ("gaussian", 1.0, E3),
        ("gaussian", 0.5, math.exp(-0.75)),
        ("exponential", 0.0, 1.0),
        ("exponential", 1.0, E3),
        ("exponential", 0.2, math.exp(-0.6)),
    ],
)
def test_kernel_values(name, x, expected):
    assert getattr(q.Kernel, name)(x) == pytest.approx(expected, rel=1e-15, abs=1e-16)


def test_kernel_properties_are_new_read_only_objects():
    assert q.Kernel.spherical is not q.Kernel.spherical
    k = q.Kernel.gaussian
    assert k.exponential(1.0) == pytest.approx(E3, rel=1e-15)  # readable on an instance too
    with pytest.raises(AttributeError):
        q.Kernel.spherical = k
    for cls in (q.Kernel, q.Covariance):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        k("0.5")
    # A class-level property keeps no docstring of its own: its getter carries it.
    for name in ("spherical", "gaussian", "exponential"):
        assert f"A new {name} kernel" in q.Kernel.__dict__[name].fget.__doc__


# ---------------------------------------------------------------- structures


def iso(r):
    return q.Ellipsoid(r, r, r, 90, 0, 0)


def test_spherical_structure_by_hand():
    c = q.Covariance.spherical(2.0, iso(10))
    assert c(np.array([5.0, 0, 0])) == pytest.approx(0.625, rel=1e-15)
    assert c(np.array([0.0, 0, 0])) == 2.0
    for h in ([10.0, 0, 0], [0, 0, 12.0], [30.0, 1, 1]):
        assert c(np.array(h)) == 0.0
    assert c.type() == "spherical" and c.sill() == 2.0


@pytest.mark.parametrize("name", sorted(KERNELS))
def test_structure_follows_its_ellipsoid_axes(name):
    e = q.Ellipsoid(40, 10, 4, 30, 20, 15)
    c = getattr(q.Covariance, name)(1.5, e)
    assert c.type() == name
    kernel = KERNELS[name]
    # An axis scaled by its range (major_axis etc.) has scaled distance 1.
    for axis in (e.major_axis(), e.mid_axis(), e.minor_axis()):
        for t in (0.25, 0.5, 0.9):
            assert c(t * axis) == pytest.approx(1.5 * kernel(t), rel=1e-12, abs=1e-15)
    # Generic lag: the scaled distance from the matrix, computed here with NumPy.
    h = np.array([3.0, -7.0, 1.5])
    d = np.linalg.norm(e.matrix() @ h)
    assert c(h) == pytest.approx(1.5 * kernel(d), rel=1e-13)
    assert c(h.reshape(3, 1)) == c(h)
    np.testing.assert_array_equal(c.ellipsoid().matrix(), e.matrix())


def test_nugget_structure():
    c = q.Covariance.nugget(2.5)
    assert c.type() == "nugget" and c.sill() == 2.5
    assert c(np.zeros(3)) == 2.5
    assert c(np.array([5e-9, 0, 0])) == 2.5
    for h in ([1e-8, 0, 0], [0, 0, 5.0], [1, 1, 1]):
        assert c(np.array(h)) == 0.0
    np.testing.assert_array_equal(c.ellipsoid().matrix(), q.Ellipsoid(1, 1, 1, 0, 0, 0).matrix())


def test_covariance_ellipsoid_is_a_copy():
    e = q.Ellipsoid(10, 5, 2, 30, 0, 0)
    c = q.Covariance.gaussian(1.0, e)
    m = c.ellipsoid().matrix()
    m[:] = 0
    assert c(np.array([1.0, 2.0, 3.0])) == q.Covariance.gaussian(1.0, e)(np.array([1.0, 2.0, 3.0]))
    assert c.ellipsoid() is not c.ellipsoid()


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.Covariance.spherical(1.0, None),
        lambda: q.Covariance.gaussian("1", iso(1)),
        lambda: q.Covariance.nugget(None),
        lambda: q.Covariance.nugget(1.0)(np.zeros(4)),
        lambda: q.Covariance.nugget(1.0)(None),
        lambda: q.covariance_computer(None),
        lambda: q.covariance_computer([None]),
        lambda: q.covariance_computer([q.Covariance.nugget(1.0), 3]),
        lambda: q.covariance_computer(q.Covariance.nugget(1.0)),
    ],
)
def test_bad_input_raises_type_error(call):
    with pytest.raises(TypeError):
        call()


# ---------------------------------------------------------------- computer


def test_empty_computer_is_zero():
    c = q.covariance_computer([])
    for h in ([0, 0, 0], [1.0, 2, 3], [-5, 0, 1e9]):
        assert c(np.array(h, dtype=float)) == 0.0
    assert c.simulate([np.zeros(3), np.ones(3)]) == [0.0, 0.0]


def test_computer_sums_structures_by_hand():
    e = q.Ellipsoid(20, 5, 5, 90, 0, 0)  # azimuth 90: x is the first axis
    model = [q.Covariance.spherical(0.7, e), q.Covariance.exponential(0.2, e), q.Covariance.nugget(0.1)]
    c = q.covariance_computer(model)
    x = math.sqrt(0.5)  # lag (10, 2.5, 0): (10/20)^2 + (2.5/5)^2 = 0.5
    assert c(np.array([10.0, 2.5, 0])) == pytest.approx(0.7 * spherical(x) + 0.2 * math.exp(-3 * x), rel=1e-14)
    assert c(np.zeros(3)) == pytest.approx(1.0, rel=1e-15)
    assert c(np.array([100.0, 0, 0])) == pytest.approx(0.2 * math.exp(-15), rel=1e-12)


def test_computer_equals_sum_of_structures_and_owns_its_model():
    rng = np.random.default_rng(3)
    model = [
        q.Covariance.spherical(0.5, q.Ellipsoid(30, 12, 4, 20, 15, 5)),
        q.Covariance.gaussian(0.3, q.Ellipsoid(10, 10, 3, 120, -10, 0)),
        q.Covariance.exponential(0.15, q.Ellipsoid(50, 20, 20, 0, 0, 30)),
        q.Covariance.nugget(0.05),
    ]
    lags = rng.normal(scale=15, size=(200, 3))
    expected = [sum(s(h) for s in model) for h in lags]
    c = q.covariance_computer(model)
    del model
    gc.collect()
    np.testing.assert_allclose([c(h) for h in lags], expected, rtol=1e-14, atol=1e-16)
    np.testing.assert_allclose(c.simulate(list(lags), n_threads=3), expected, rtol=1e-14, atol=1e-16)


# ---------------------------------------------------------------- random models

GEN_ARGS = dict(n_kernels=2, n_covs=5, seed=1234, delta_angle=15.0, min_str_range=0.2, max_str_range=1.5,
                min_sill=0.1, max_sill=1.0)


def generate(kernel=None, ellipsoid=None, **changes):
    args = dict(GEN_ARGS, **changes)
    return q.generate_covariances(ellipsoid or q.Ellipsoid(50, 20, 5, 30, 10, 5), args["n_kernels"],
                                  kernel or q.Kernel.spherical, args["n_covs"], args["seed"], args["delta_angle"],
                                  args["min_str_range"], args["max_str_range"], args["min_sill"], args["max_sill"])


def reference_models(ellipsoid, n_kernels, n_covs, seed, delta_angle, min_str_range, max_str_range, min_sill,
                     max_sill):
    """The random models drawn independently: ranges, angles and sills in the draw order."""
    engine = MT19937(seed)
    info = ellipsoid.info()
    ref = (info.r1(), info.r2(), info.r3(), info.azimuth(), info.dip(), info.rake())
    rmax = max(ref[:3])
    models = []
    for m in range(n_covs):
        running, total, vectors = np.zeros(3), 0.0, []
        for _ in range(n_kernels):
            a = canonical(engine) + min_str_range
            b = a + canonical(engine)
            c = b + canonical(engine)
            running = running + np.array([c, b, a])
            v = running / np.linalg.norm(running)
            v = canonical(engine) * v
            total += np.linalg.norm(v)
            vectors.append(v)
        big_r = uniform(min_str_range, max_str_range)(engine)
        structures, sills = [], []
        for v in vectors:
            v = v / total * big_r
            if m == 0:
                matrix = ellipsoid.matrix()
            else:
                angles = [ref[3 + i] + canonical(engine) * 2 * delta_angle - delta_angle for i in range(3)]
                matrix = q.Ellipsoid(*(rmax * v), *angles).matrix()
            structures.append(matrix)
            sills.append(uniform(min_sill, max_sill)(engine))
        sills.append(0.0 if m == 0 else uniform(min_sill, max_sill)(engine))
        models.append((structures, np.array(sills) / sum(sills)))
    return models


@pytest.mark.parametrize("seed, n_kernels, delta", [(1234, 2, 15.0), (-7, 1, 40.0), (2**31 - 1, 3, 0.0)])
def test_generated_models_follow_the_draws(seed, n_kernels, delta):
    e = q.Ellipsoid(50, 20, 5, 30, 10, 5)
    models = generate(ellipsoid=e, seed=seed, n_kernels=n_kernels, delta_angle=delta)
    expected = reference_models(e, n_kernels, GEN_ARGS["n_covs"], seed, delta, GEN_ARGS["min_str_range"],
                                GEN_ARGS["max_str_range"], GEN_ARGS["min_sill"], GEN_ARGS["max_sill"])
    assert len(models) == len(expected)
    for model, (matrices, sills) in zip(models, expected):
        assert len(model) == n_kernels + 1
        np.testing.assert_allclose([s.sill() for s in model], sills, rtol=1e-13, atol=1e-300)
        for s, matrix in zip(model, matrices):
            np.testing.assert_allclose(s.ellipsoid().matrix(), matrix, rtol=1e-10, atol=1e-14)


@pytest.mark.parametrize("name", sorted(KERNELS))
def test_generated_structures_carry_their_kernels_type(name):
    for model in generate(kernel=getattr(q.Kernel, name)):
        *structures, nugget = model
        assert nugget.type() == "nugget"
        np.testing.assert_array_equal(nugget.ellipsoid().matrix(), q.Ellipsoid(1, 1, 1, 0, 0, 0).matrix())
        for s in structures:
            assert s.type() == name
            axis = s.ellipsoid().major_axis()
            assert s(0.5 * axis) == pytest.approx(s.sill() * KERNELS[name](0.5), rel=1e-12)


def test_first_model_and_sill_totals():
    e = q.Ellipsoid(50, 20, 5, 30, 10, 5)
    models = generate(ellipsoid=e, n_covs=6)
    first = models[0]
    for s in first[:-1]:
        np.testing.assert_array_equal(s.ellipsoid().matrix(), e.matrix())
    assert first[-1].sill() == 0.0
    for model in models:
        assert sum(s.sill() for s in model) == pytest.approx(1.0, rel=1e-14)


def test_zero_delta_keeps_reference_angles():
    e = q.Ellipsoid(50, 20, 5, 30, 10, 5)
    ref = e.info()
    for model in generate(ellipsoid=e, delta_angle=0.0)[1:]:
        for s in model[:-1]:
            info = s.ellipsoid().info()
            assert (info.azimuth(), info.dip(), info.rake()) == pytest.approx(
                (ref.azimuth(), ref.dip(), ref.rake()), abs=1e-8)


def test_generation_counts_and_reproducibility():
    assert generate(n_covs=0) == [] and generate(n_covs=-3) == []
    a, b = generate(seed=99), generate(seed=99)
    assert [[s.sill() for s in m] for m in a] == [[s.sill() for s in m] for m in b]
    assert [[s.sill() for s in m] for m in generate(seed=100)] != [[s.sill() for s in m] for m in a]


@pytest.mark.parametrize("changes, message", [
    (dict(n_kernels=0), "n_kernels"),
    (dict(min_sill=0.0, max_sill=0.0), "must not both be 0"),
    (dict(min_sill=float("nan")), "min_sill must be finite"),
    (dict(max_sill=float("inf")), "max_sill must be finite"),
    (dict(delta_angle=float("nan")), "delta_angle must be finite"),
    (dict(min_str_range=-float("inf")), "min_str_range must be finite"),
    (dict(max_str_range=float("nan")), "max_str_range must be finite"),
])
def test_generation_refuses_what_would_give_nan_models(changes, message):
    with pytest.raises(ValueError, match=message):
        generate(**changes)


def test_generation_bad_input():
    with pytest.raises(TypeError):
        q.generate_covariances(None, 1, q.Kernel.spherical, 2, 1, 10.0, 0.1, 1.0, 0.1, 1.0)
    with pytest.raises(TypeError):
        q.generate_covariances(iso(1), 1, None, 2, 1, 10.0, 0.1, 1.0, 0.1, 1.0)
    with pytest.raises(TypeError):
        q.generate_covariances(iso(1), 1, q.Kernel.spherical, 2, 1, 10.0, 0.1, 1.0, 0.1)  # no defaults
