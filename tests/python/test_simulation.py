"""Simulation bindings: overloads, defaults, composition and bad input."""
import math
import re

import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937, canonical

ISO = q.Ellipsoid(1, 1, 1, 90, 0, 0)
SPH = q.Covariance.spherical(1.0, ISO)
CORNERS = [np.array([0.0, 0.0, 0.0]), np.array([3.0, 3.0, 3.0])]
POINTS = [np.array(p, dtype=float) for p in [(0.5, 0.5, 0.5), (1.0, 2.0, 0.3), (2.9, 0.1, 1.7), (1.5, 1.5, 1.5)]]


def values(f, points=POINTS):
    return np.array(f.simulate(points, 1))


def test_sum_of_simulators():
    a, b = q.TBSIM(CORNERS, SPH, 1, 50), q.TBSIM(CORNERS, SPH, 2, 50)
    assert q.simulator([])(POINTS[0]) == 0.0
    np.testing.assert_allclose(values(q.simulator([a, b])), values(a) + values(b), rtol=0, atol=1e-12)
    assert q.simulator((a,))(POINTS[1]) == a(POINTS[1])
    assert q.SpatialFunction.simulate(a, [], 2) == []


def test_pool_weights_are_the_normalised_square_roots_of_uniform_draws():
    sims = [q.TBSIM(CORNERS, SPH, s, 50) for s in (1, 2, 3)]
    pool = q.SimulatorGenerator.Pool(sims)
    basis = np.array([values(s, POINTS[:3]) for s in sims]).T  # 3 points x 3 simulators
    for seed in (0, 5, -7):
        w = np.linalg.solve(basis, values(pool(seed), POINTS[:3]))
        engine = MT19937(seed)
        u = np.array([canonical(engine) for _ in sims])
        np.testing.assert_allclose(w, np.sqrt(u / u.sum()), rtol=0, atol=1e-9)
        assert abs(np.sum(w**2) - 1) < 1e-9
        assert pool(seed)(POINTS[3]) == pool(seed)(POINTS[3])
    assert q.SimulatorGenerator.Pool([])(3)(POINTS[0]) == 0.0
    np.testing.assert_allclose(values(q.SimulatorGenerator.Pool(sims[:1])(9)), values(sims[0]), atol=1e-12)


def test_same_seed_same_field_and_calls_leave_generators_unchanged():
    def pinned(make):
        return values(make()), values(make())

    for make in [
        lambda: q.TBSIM(CORNERS, SPH, 4, 60),
        lambda: q.TBSIM(CORNERS, [SPH, q.Covariance.gaussian(0.5, ISO)], 4, 60),
        lambda: q.FIM(CORNERS, SPH, 4, 16, 8, 12, 2),
        lambda: q.FIM(CORNERS, [SPH], 4, 16, 2),
    ]:
        a, b = pinned(make)
        np.testing.assert_array_equal(a, b)
    g = q.SimulatorGenerator.TBSIM(CORNERS, SPH, 3, 40, 2, 20)
    first = values(g(1))
    values(g(2))
    np.testing.assert_array_equal(values(g(1)), first)
    assert not np.array_equal(values(g(2)), first)
    f = q.SimulatorFactory.FIM(CORNERS, 16, 2)
    np.testing.assert_array_equal(values(f([SPH], 8)), values(f([SPH], 8)))


def test_single_size_forms_are_the_three_size_forms():
    np.testing.assert_array_equal(values(q.FIM(CORNERS, SPH, 5, 24)), values(q.FIM(CORNERS, SPH, 5, 24, 24, 24)))
    np.testing.assert_array_equal(values(q.FIM(CORNERS, SPH, 5, 24, 2)), values(q.FIM(CORNERS, SPH, 5, 24, 24, 24, 2)))
    np.testing.assert_array_equal(values(q.FIM(CORNERS, [SPH], 5, n=24)), values(q.FIM(CORNERS, [SPH], 5, 24, 24, 24)))
    np.testing.assert_array_equal(values(q.FIM(CORNERS, SPH, 5)), values(q.FIM(CORNERS, SPH, 5, 128, 128, 128)))
    assert not np.array_equal(values(q.FIM(CORNERS, SPH, 5, 24, 12, 6)), values(q.FIM(CORNERS, SPH, 5, 24)))
    np.testing.assert_array_equal(values(q.TBSIM(CORNERS, SPH, 5)), values(q.TBSIM(CORNERS, SPH, 5, 600)))
    np.testing.assert_array_equal(
        values(q.SimulatorFactory.TBSIM(CORNERS)([SPH], 5)), values(q.TBSIM(CORNERS, [SPH], 5, 600)))
    np.testing.assert_array_equal(
        values(q.SimulatorFactory.FIM(CORNERS, 16, 16, 16, 1)([SPH], 5)), values(q.FIM(CORNERS, [SPH], 5, 16, 1)))
    # Six integers after the seed reach the three-size generator form.
    three = q.SimulatorGenerator.FIM(CORNERS, SPH, 5, 16, 16, 16)
    named = q.SimulatorGenerator.FIM(CORNERS, SPH, 5, nx=16, ny=16, nz=16, n_threads=0, n_base_simulation_points=100)
    single = q.SimulatorGenerator.FIM(CORNERS, SPH, 5, n=16, n_threads=16, n_base_simulation_points=16)
    np.testing.assert_array_equal(values(three(2)), values(named(2)))
    assert not np.array_equal(values(three(2)), values(single(2)))
    np.testing.assert_array_equal(
        values(q.SimulatorGenerator.TBSIM(CORNERS, [SPH], 5, 30, 1, 10)(3)),
        values(q.SimulatorGenerator.TBSIM(CORNERS, [SPH], 5, n=30, n_threads=1, n_base_simulation_points=10)(3)))


def test_nugget_parts_draw_anew_at_every_call():
    z = q.TBSIM(CORNERS, [SPH, q.Covariance.nugget(0.5)], 1, 50)
    assert z(POINTS[0]) != z(POINTS[0])
    lines = q.TBSIM(CORNERS, q.Covariance.nugget(0.5), 1, 50)
    assert lines(POINTS[0]) != lines(POINTS[0])
    assert q.TBSIM(CORNERS, SPH, 1, 0)(POINTS[0]) == 0.0


def test_degenerate_extents():
    # One location: every FIM axis has one cell and the field is constant.
    one = q.FIM([np.array([1.0, 2.0, 3.0])], SPH, 3, 16)
    assert len(set(values(one))) == 1
    assert one(np.array([1e6, -1e6, 0.0])) == one(POINTS[0])
    assert len(set(values(q.FIM([], SPH, 3, 8)))) == 1
    # Cell counts below 1 work as 1.
    assert len(set(values(q.FIM(CORNERS, SPH, 3, 0, -5, 0)))) == 1
    # Far outside the box: the nearest edge cell, a finite value.
    assert math.isfinite(q.FIM(CORNERS, SPH, 3, 16)(np.array([1e300, 0.0, 0.0])))


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: q.simulator("abc"), TypeError),
        (lambda: q.simulator([None]), TypeError),
        (lambda: q.SimulatorGenerator.Pool("abc"), TypeError),
        (lambda: q.SimulatorGenerator(), TypeError),
        (lambda: q.SimulatorFactory(), TypeError),
        (lambda: q.TBSIM(CORNERS, None, 1), TypeError),
        (lambda: q.TBSIM(CORNERS, [SPH, None], 1), TypeError),
        (lambda: q.TBSIM(CORNERS, SPH, 1.5), TypeError),
        (lambda: q.TBSIM([np.zeros(2)], SPH, 1), TypeError),
        (lambda: q.FIM(CORNERS, SPH), TypeError),
        (lambda: q.FIM("abc", SPH, 1), TypeError),
        (lambda: q.SimulatorGenerator.TBSIM(CORNERS, SPH, 1)(None), TypeError),
        (lambda: q.SimulatorFactory.TBSIM(CORNERS)(SPH, 1), TypeError),
        (lambda: q.TBSIM([], SPH, 1), MemoryError),
        (lambda: q.TBSIM([np.array([np.nan, 0.0, 0.0])], SPH, 1), ValueError),
        (lambda: q.FIM([np.array([np.inf, 0.0, 0.0]), np.zeros(3)], SPH, 1, 8), ValueError),
        (lambda: q.SimulatorGenerator.TBSIM([np.array([np.nan, 0.0, 0.0]), np.zeros(3)], SPH, 1), ValueError),
        (lambda: q.SimulatorGenerator.FIM([np.zeros(3), np.array([0.0, np.inf, 0.0])], [SPH], 1, 8), ValueError),
    ],
)
def test_bad_input_raises(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("make, names_the_index", [
    (lambda c: q.FIM(c, SPH, 1, 8), True),
    (lambda c: q.FIM(c, [SPH], 1, 8, 8, 8), True),
    (lambda c: q.SimulatorFactory.FIM(c, 8)([SPH], 1), True),
    (lambda c: q.SimulatorGenerator.FIM(c, [SPH], 1, 8), True),
    (lambda c: q.SimulatorGenerator.TBSIM(c, SPH, 1, 10), True),
    (lambda c: q.TBSIM(c, SPH, 1, 10), False),
])
@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
@pytest.mark.parametrize("k", [0, 1, 2])
def test_a_non_finite_coordinate_in_any_corner_is_refused(make, names_the_index, bad, k):
    # The extent is a min/max over the corners, which a NaN after the first
    # corner would silently drop out of.
    corners = [np.zeros(3), np.ones(3), np.full(3, 2.0)]
    corners[k] = np.array([0.5, bad, 0.5])
    with pytest.raises(ValueError, match=rf"corners\[{k}\] is not finite" if names_the_index else None):
        make(corners)


def test_fim_refuses_locations_that_overflow_in_isotropic_space():
    tiny = q.Covariance.spherical(1.0, q.Ellipsoid(1e-20, 1e-20, 1e-20, 90, 0, 0))
    with pytest.raises(ValueError, match="overflows in the structure's isotropic space"):
        q.FIM([np.zeros(3), np.array([1e300, 0.0, 0.0])], tiny, 1, 8)


def test_gaussian_lines_need_no_extent():
    z = q.TBSIM([], q.Covariance.gaussian(1.0, ISO), 1, 20)
    assert math.isfinite(z(POINTS[0]))


def test_docstrings():
    for obj in [q.simulator, q.FIM, q.TBSIM, q.SimulatorGenerator, q.SimulatorGenerator.FIM,
                q.SimulatorGenerator.TBSIM, q.SimulatorGenerator.Pool, q.SimulatorFactory,
                q.SimulatorFactory.FIM, q.SimulatorFactory.TBSIM, q.simulate, q.SimulatorGenerator.__call__,
                q.SimulatorFactory.__call__, q.set_fft_n_threads]:
        assert obj.__doc__
    # Every overload of an overloaded name carries its own description.
    for obj in [q.FIM, q.TBSIM, q.SimulatorGenerator.FIM, q.SimulatorGenerator.TBSIM, q.SimulatorFactory.FIM]:
        forms = obj.__doc__.split("Overloaded function.")[1].strip().split("\n\n")
        assert len(forms) == 2 * obj.__doc__.count(") -> quorvane."), obj.__doc__


def signatures(function):
    """Argument names (with their defaults) of each overload, in order."""
    forms = re.findall(r"^(?:\d+\. )?\w+\((.*)\) -> ", function.__doc__, re.MULTILINE)
    # Types hold commas only inside brackets; arguments are separated by ", name: ".
    return [", ".join(re.sub(r": [^=]*?( = |$)", lambda m: "=" if m.group(1) else "", a)
                      for a in re.split(r", (?=\w+: )", f)) for f in forms]


FIM_TAIL, GENERATOR_TAIL = "n_threads=0", "n_threads=0, n_base_simulation_points=100"


# The overload families are emitted from one table: their Python signatures,
# defaults and order are part of the interface.
@pytest.mark.parametrize("function, expected", [
    (q.FIM, [f"corners, cov, seed, nx, ny, nz, {FIM_TAIL}", f"corners, cov, seed, n=128, {FIM_TAIL}",
             f"corners, covs, seed, nx, ny, nz, {FIM_TAIL}", f"corners, covs, seed, n=128, {FIM_TAIL}"]),
    (q.TBSIM, ["corners, cov, seed, n=600", "corners, covs, seed, n=600"]),
    (q.SimulatorGenerator.FIM, [f"corners, cov, seed, nx, ny, nz, {GENERATOR_TAIL}",
                                f"corners, covs, seed, nx, ny, nz, {GENERATOR_TAIL}",
                                f"corners, cov, seed, n=128, {GENERATOR_TAIL}",
                                f"corners, covs, seed, n=128, {GENERATOR_TAIL}"]),
    (q.SimulatorGenerator.TBSIM, [f"corners, cov, seed, n=600, {GENERATOR_TAIL}",
                                  f"corners, covs, seed, n=600, {GENERATOR_TAIL}"]),
    (q.SimulatorFactory.FIM, [f"corners, nx, ny, nz, {FIM_TAIL}", f"corners, n=128, {FIM_TAIL}"]),
    (q.SimulatorFactory.TBSIM, ["corners, n=600"]),
])
def test_simulator_maker_signatures(function, expected):
    assert signatures(function) == expected


def int32(u):
    return u - (1 << 32) if u >= 1 << 31 else u


def outputs(seed, n):
    engine = MT19937(seed)
    return [int32(engine()) for _ in range(n)]


@pytest.mark.parametrize("seed", [3, 2024, -1])
def test_structures_take_successive_master_outputs(seed):
    # A nugget of sill 0 adds nothing, but in a model it takes one master
    # output; in a generator of a model it takes none at construction, while
    # every realisation draws one sub-seed per structure.
    nug = q.Covariance.nugget(0.0)
    s = outputs(seed, 2)
    np.testing.assert_array_equal(values(q.TBSIM(CORNERS, [nug, SPH], seed, 40)), values(q.TBSIM(CORNERS, SPH, s[1], 40)))
    np.testing.assert_array_equal(values(q.FIM(CORNERS, [nug, SPH], seed, 12, 1)), values(q.FIM(CORNERS, SPH, s[1], 12, 1)))
    r = outputs(77, 2)
    model = q.SimulatorGenerator.TBSIM(CORNERS, [nug, SPH], seed, 30, 1, 12)(77)
    single = q.SimulatorGenerator.TBSIM(CORNERS, SPH, s[0], 30, 1, 12)(r[1])
    np.testing.assert_array_equal(values(model), values(single))
    model = q.SimulatorGenerator.FIM(CORNERS, [nug, SPH], seed, 12, 1, 12)(77)
    single = q.SimulatorGenerator.FIM(CORNERS, SPH, s[0], 12, 1, 12)(r[1])
    np.testing.assert_array_equal(values(model), values(single))
