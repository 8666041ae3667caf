import math

import numpy as np
import pytest
from scipy import stats

import quorvane as q
from isolated import run_isolated
from mt19937_model import (MT19937, Empirical, PolarNormal, canonical, draws, exponential, parallel_draws,
                           uniform)


def two_threads_available():
    return q.check_n_threads(2) == 2


# --- exact draws against the reference model -------------------------------------------------------


def test_reference_engine_matches_published_value():
    engine = MT19937(5489)
    for _ in range(9999):
        engine()
    assert engine() == 4123659995


@pytest.mark.parametrize("seed", [0, 1, 12515, -1, -(2**31), 2**31 - 1])
def test_uniform_and_exponential_draws_are_exact(seed):
    assert q.uniform_distribution(-2.0, 3.0).simulate(7, seed) == draws(uniform(-2.0, 3.0), 7, seed)
    assert q.exponential_distribution(2.5).simulate(7, seed) == draws(exponential(2.5), 7, seed)


def test_rng_seed_wraps_modulo_2_32():
    d = q.uniform_distribution(0.0, 1.0)
    rng = q.RNG(-1)
    ref = MT19937(4294967295)
    assert [d(rng), d(rng)] == [canonical(ref), canonical(ref)]
    # A fresh engine with the same seed starts over: same value for a stateless family.
    assert d(q.RNG(5)) == d(q.RNG(5))


def test_gaussian_spare_deviate_carries_over_between_calls():
    g = q.gaussian_distribution(1.5, 2.0)
    ref = PolarNormal(1.5, 2.0)
    first = g.simulate(3, 1)
    second = g.simulate(3, 1)
    assert first == draws(ref, 3, 1)
    assert second == draws(ref, 3, 1)  # the model keeps its spare too
    assert first != second
    assert second[0] == pytest.approx(ref_spare_of_first_call(1.5, 2.0))
    # An even count leaves no spare: repeated calls agree.
    fresh = q.gaussian_distribution()
    assert fresh.simulate(4, 1) == fresh.simulate(4, 1) == draws(PolarNormal(), 4, 1)


def ref_spare_of_first_call(mean, std_dev):
    ref = PolarNormal(mean, std_dev)
    draws(ref, 3, 1)
    return ref.spare * std_dev + mean


def test_spare_deviate_is_used_whatever_engine_comes_next():
    g = q.gaussian_distribution()
    ref = PolarNormal()
    engine = MT19937(11)
    rng = q.RNG(11)
    assert g(rng) == ref(engine)
    # The saved deviate comes back without touching the other engine.
    other = q.RNG(999)
    assert g(other) == ref(MT19937(0))
    assert q.uniform_distribution(0.0, 1.0)(other) == canonical(MT19937(999))


@pytest.mark.parametrize("data, weight", [
    ([0.0, 1.0, 2.0], []),
    ([3.0, 1.0, 2.0, 10.0, -4.0], [0.5, 2.0, 1.0, 0.1, 3.0]),
    ([1.0, 1.0, 2.0, 0.5], [1.0, 3.0, 0.0, 2.0]),
])
def test_data_distribution_draws_are_exact(data, weight):
    assert q.data_distribution(data, weight).simulate(40, 77) == draws(Empirical(data, weight), 40, 77)


@pytest.mark.parametrize("threads, m", [(1, 7), (2, 7), (2, 1), (3, 10)])
def test_parallel_form_seeds_one_engine_per_thread(threads, m):
    if q.check_n_threads(threads) != threads:
        pytest.skip("needs %d hardware threads" % threads)
    got = q.uniform_distribution(0.0, 1.0).simulate(m, threads, 21)
    assert got == parallel_draws(lambda: uniform(0.0, 1.0), m, threads, 21)
    # Stateful families draw through a fresh copy per thread.
    got = q.gaussian_distribution(0.0, 1.0).simulate(N=m, n_threads=threads, seed=21)
    assert got == parallel_draws(PolarNormal, m, threads, 21)


def test_parallel_form_leaves_the_shared_spare_alone():
    g = q.gaussian_distribution()
    ref = PolarNormal()
    assert g.simulate(1, 8) == draws(ref, 1, 8)
    g.simulate(N=1000, n_threads=2, seed=3)
    assert g(q.RNG(0)) == ref(MT19937(0))  # still the spare of the first call


# --- sampling operations and overloads -----------------------------------------------------------


def test_overload_order_and_defaults():
    d = q.uniform_distribution(0.0, 1.0)
    assert d.simulate(1000, 4) == draws(uniform(0.0, 1.0), 1000, 4)  # sequential, seed 4
    assert d.simulate(10) == d.simulate(10, 12515) == d.simulate(n=10, seed=12515)
    assert d.simulate(10, n_threads=1) == d.simulate(10, 1, 12515) == d.simulate(N=10, n_threads=1)
    assert d.simulate(10, n_threads=1) == parallel_draws(lambda: uniform(0.0, 1.0), 10, 1, 12515)
    assert d.simulate(10, n_threads=1) != d.simulate(10)
    g = q.gaussian_distribution()
    assert g.simulate(4) == draws(PolarNormal(), 4, 12515)


def test_sorted_forms():
    d = q.weibull_distribution(1.5, 2.0)
    values = d.simulate(501, 7)
    assert d.histogram(501, 7) == sorted(values) == d.histogram(501, 7)
    xs, ps = d.cdf(501, 7)
    assert xs == sorted(values)
    expected, acc = [0.0], 0.0
    for _ in range(500):
        acc += 1.0 / 501
        expected.append(acc)
    assert ps == expected and ps[-1] < 1.0
    assert q.gaussian_distribution().cdf(4, 1)[1] == [0.0, 0.25, 0.5, 0.75]


def test_empty_and_single_samples():
    d = q.cauchy_distribution(0.0, 1.0)
    assert d.simulate(0) == [] and d.histogram(0, 3) == [] and d.simulate(0, 2, 3) == []
    assert d.cdf(0, 3) == ([], [])
    x = d.simulate(1, 3)
    assert d.cdf(1, 3) == (x, [0.0])


@pytest.mark.parametrize("call", [
    lambda d: d.simulate(-1),
    lambda d: d.histogram(-5, 1),
    lambda d: d.cdf(-1, 1),
    lambda d: d.simulate(-1, 2, 1),
    lambda d: d.simulate(N=-3),
])
def test_negative_counts(call):
    with pytest.raises(ValueError, match=r"cannot create std::vector larger than max_size\(\)"):
        call(q.gaussian_distribution())


def test_parallel_form_depends_on_threads_only_as_stated():
    if not two_threads_available():
        pytest.skip("needs 2 hardware threads")
    d = q.extreme_value_distribution(1.0, 2.0)
    one, two = d.simulate(101, 1, 5), d.simulate(101, 2, 5)
    assert d.simulate(101, 2, 5) == two
    assert one[:51] == two[:51] and one[51:] != two[51:]
    hw = q.check_n_threads(0)
    small = d.simulate(2, 2, 5)
    assert all(d.simulate(2, t, 5) == small for t in range(2, hw + 1))


# --- data_distribution -----------------------------------------------------------------------------


def test_data_distribution_construction_rules():
    a = q.data_distribution([3.0, 1.0, 2.0], [0.0, 0.0, 1.0]).simulate(200, 9)
    b = q.data_distribution([1.0, 2.0, 3.0], [0.0, 1.0, 0.0]).simulate(200, 9)
    assert a == b
    assert q.data_distribution([1.0, 2.0, 3.0]).simulate(50) == \
        q.data_distribution([1.0, 2.0, 3.0], [1.0, 1.0, 1.0]).simulate(50) == \
        q.data_distribution(data=(1, 2, 3), weight=np.array([2.0, 2.0, 2.0])).simulate(50)
    for w in ([], [1.0, 0.0], [0.0, 5.0], [-1.0, 3.0]):
        v = np.array(q.data_distribution([1.0, 2.0], w).simulate(2000, 4))
        assert v.min() >= 1.0 and v.max() <= 2.0


@pytest.mark.parametrize("scale", [2.0**1022, 2.0**-1070])
def test_data_distribution_weights_of_any_magnitude(scale):
    # Weights whose sum overflows (or that are subnormal) draw as the same weights near 1.
    data, weight = [4.0, 1.0, 3.0, 2.0], [3.0, 1.0, 2.0, 2.0]
    expected = q.data_distribution(data, weight).simulate(500, 6)
    assert q.data_distribution(data, [w * scale for w in weight]).simulate(500, 6) == expected
    assert q.data_distribution([1.0, 2.0, 3.0], [1e308] * 3).simulate(300, 2) == \
        q.data_distribution([1.0, 2.0, 3.0]).simulate(300, 2)


def test_data_distribution_middle_value_spreads_between_midpoints():
    v = np.array(q.data_distribution([0.0, 1.0, 2.0]).simulate(60000, 3))
    assert v.min() >= 0.0 and v.max() <= 2.0
    # Each value is picked with probability 1/3. The middle one lands in [0.5, 1.5]; the first gives
    # b = u2 / (u1 + u2) in [0, 1], whose CDF is t / (2 (1 - t)) for t <= 1/2; the last 1 + b.
    n = len(v)
    for lo, hi, p in [(0.0, 0.25, (1 / 3) * (0.25 / 1.5)), (0.0, 0.5, 1 / 6), (0.5, 1.5, 2 / 3),
                      (1.5, 2.0, 1 / 6), (1.75, 2.0, (1 / 3) * (0.25 / 1.5))]:
        frac = np.mean((v >= lo) & (v < hi))
        assert abs(frac - p) < 5 * math.sqrt(p * (1 - p) / n), (lo, hi)


@pytest.mark.parametrize("data, weight, message", [
    ([5.0], [], "Data must have at least 2 elements"),
    ([], [], "Data must have at least 2 elements"),
    ([1.0, 2.0], [1.0], "as many as the data"),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0], "as many as the data"),
    ([1.0, float("nan"), 3.0], [], r"NaN \(index 1\)"),
    ([1.0, 2.0, float("inf")], [], r"finite \(index 2\)"),
    ([-float("inf"), 2.0, 3.0], [1.0, 1.0, 1.0], r"finite \(index 0\)"),
    ([1.0, 2.0, 3.0], [1.0, float("nan"), 1.0], r"Weights must be finite \(index 1\)"),
    ([1.0, 2.0, 3.0], [1.0, 1.0, float("inf")], r"Weights must be finite \(index 2\)"),
    ([1.0, 2.0], [0.0, 0.0], "must not add up to 0"),
    ([1.0, 2.0, 3.0], [2.0, -1.0, -1.0], "must not add up to 0"),
])
def test_data_distribution_bad_input(data, weight, message):
    with pytest.raises(ValueError, match=message):
        q.data_distribution(data, weight)


# --- moments of every family -------------------------------------------------------------------------

N_MOMENTS = 200_000


def one_minus_ln2():
    # E[b^2] for b = u2 / (u1 + u2), u1 and u2 uniform: the integral of y / (1 + y) over [0, 1].
    return 1.0 - math.log(2.0)


def empirical_reference(data, weight):
    """Mean, variance and fourth central moment of the empirical draw, derived from
    value = lo + b (hi - lo) with E[b] = 1/2, E[b^2] = 1 - ln 2 and the pick by weight."""
    x = np.sort(np.asarray(data, float))
    w = np.asarray(weight, float)[np.argsort(data, kind="stable")]
    p = w / w.sum()
    n = len(x)
    lo = np.empty(n)
    hi = np.empty(n)
    lo[0], hi[0] = x[0], x[1]
    lo[-1], hi[-1] = x[-2], x[-1]
    lo[1:-1] = 0.5 * (x[:-2] + x[1:-1])
    hi[1:-1] = 0.5 * (x[1:-1] + x[2:])
    # The law of b (CDF t/(2(1-t)) below 1/2, symmetric above) is integrated numerically for the
    # fourth moment only, which just sets the tolerance.
    from scipy import integrate
    dens = lambda t: 1 / (2 * (1 - t) ** 2) if t <= 0.5 else 1 / (2 * t ** 2)
    mb = [integrate.quad(lambda t: t ** k * dens(t), 0, 1, points=[0.5])[0] for k in range(5)]
    assert abs(mb[2] - one_minus_ln2()) < 1e-10
    d = hi - lo
    m1 = np.sum(p * (lo + d * mb[1]))
    raw = [np.sum(p * sum(math.comb(k, j) * lo ** (k - j) * d ** j * mb[j] for j in range(k + 1)))
           for k in range(5)]
    var = raw[2] - m1 ** 2
    mu4 = raw[4] - 4 * m1 * raw[3] + 6 * m1 ** 2 * raw[2] - 3 * m1 ** 4
    return m1, var, mu4


def scipy_reference(frozen):
    mean, var, kurt = frozen.stats(moments="mvk")
    mu4 = (float(kurt) + 3.0) * float(var) ** 2
    return float(mean), float(var), mu4


FAMILIES = [
    ("uniform", lambda: q.uniform_distribution(-1.0, 3.0), lambda: scipy_reference(stats.uniform(-1.0, 4.0))),
    ("extreme_value", lambda: q.extreme_value_distribution(1.0, 2.0),
     lambda: scipy_reference(stats.gumbel_r(loc=1.0, scale=2.0))),
    ("weibull", lambda: q.weibull_distribution(2.0, 1.5),
     lambda: scipy_reference(stats.weibull_min(2.0, scale=1.5))),
    ("exponential", lambda: q.exponential_distribution(2.0),
     lambda: scipy_reference(stats.expon(scale=0.5))),
    ("gaussian", lambda: q.gaussian_distribution(3.0, 0.5), lambda: scipy_reference(stats.norm(3.0, 0.5))),
    ("lognormal", lambda: q.lognormal_distribution(0.5, 0.25),
     lambda: scipy_reference(stats.lognorm(0.25, scale=math.exp(0.5)))),
    ("student_t", lambda: q.student_t_distribution(10.0), lambda: scipy_reference(stats.t(10.0))),
    ("fisher_f", lambda: q.fisher_f_distribution(5.0, 20.0), lambda: scipy_reference(stats.f(5.0, 20.0))),
    ("chi_squared", lambda: q.chi_squared_distribution(3.0), lambda: scipy_reference(stats.chi2(3.0))),
    ("gamma", lambda: q.gamma_distribution(2.5, 1.5), lambda: scipy_reference(stats.gamma(2.5, scale=1.5))),
    ("gamma_small_shape", lambda: q.gamma_distribution(0.5, 2.0),
     lambda: scipy_reference(stats.gamma(0.5, scale=2.0))),
    ("data", lambda: q.data_distribution([3.0, -1.0, 0.5, 7.0, 2.0], [1.0, 2.0, 0.5, 1.0, 3.0]),
     lambda: empirical_reference([3.0, -1.0, 0.5, 7.0, 2.0], [1.0, 2.0, 0.5, 1.0, 3.0])),
]


@pytest.mark.parametrize("form", ["sequential", "parallel"])
@pytest.mark.parametrize("name, make, reference", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_moments_within_standard_errors(name, make, reference, form):
    d = make()
    v = np.array(d.simulate(N_MOMENTS, 2024) if form == "sequential" else d.simulate(N_MOMENTS, 0, 2024))
    mean, var, mu4 = reference()
    se_mean = math.sqrt(var / N_MOMENTS)
    se_var = math.sqrt((mu4 - var ** 2) / N_MOMENTS)
    assert abs(v.mean() - mean) < 5 * se_mean
    assert abs(v.var() - var) < 5 * se_var


def test_cauchy_quantiles_within_standard_errors():
    # No moments: check the quartiles; the SE of a sample p-quantile is sqrt(p(1-p)/n) / f(x_p).
    a, b = 2.0, 0.5
    v = np.array(q.cauchy_distribution(a, b).simulate(N_MOMENTS, 2024))
    ref = stats.cauchy(a, b)
    for p in (0.25, 0.5, 0.75):
        se = math.sqrt(p * (1 - p) / N_MOMENTS) / ref.pdf(ref.ppf(p))
        assert abs(np.quantile(v, p) - ref.ppf(p)) < 5 * se


# --- Python-side argument handling -------------------------------------------------------------------


def test_factories_and_defaults():
    assert q.gaussian_distribution().simulate(6, 2) == draws(PolarNormal(0.0, 1.0), 6, 2)
    assert q.gaussian_distribution(std_dev=2.0).simulate(6, 2) == draws(PolarNormal(0.0, 2.0), 6, 2)
    assert q.exponential_distribution(**{"lambda": 2.0}).simulate(5) == q.exponential_distribution(2).simulate(5)
    assert q.uniform_distribution(0, 1).simulate(3) == q.uniform_distribution(0.0, 1.0).simulate(3)
    for f in (q.student_t_distribution, q.chi_squared_distribution, q.exponential_distribution):
        assert isinstance(f(3.0), q.Distribution)
    for f in (q.fisher_f_distribution, q.cauchy_distribution, q.extreme_value_distribution,
              q.weibull_distribution, q.uniform_distribution, q.gamma_distribution, q.lognormal_distribution):
        assert isinstance(f(2.0, 3.0), q.Distribution)


@pytest.mark.parametrize("call", [
    lambda: q.RNG(2**31),
    lambda: q.RNG(1.0),
    lambda: q.RNG(None),
    lambda: q.Distribution(),
    lambda: q.gaussian_distribution()(None),
    lambda: q.gaussian_distribution()(5),
    lambda: q.gaussian_distribution().simulate(10, 1.5),
    lambda: q.gaussian_distribution().simulate(2.0),
    lambda: q.gaussian_distribution().simulate(10, 2**31),
    lambda: q.gaussian_distribution().simulate(10, 1, 2**32),
    lambda: q.gaussian_distribution().histogram(None),
    lambda: q.uniform_distribution("a", 1.0),
    lambda: q.data_distribution("abc"),
    lambda: q.data_distribution(None),
    lambda: q.data_distribution([1.0, "x"]),
    lambda: q.CDF(lambda rng: 0.0),
    lambda: q.NScore(q.gaussian_distribution(), None),
])
def test_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_huge_parallel_thread_counts_are_capped():
    d = q.uniform_distribution(0.0, 1.0)
    hw = q.check_n_threads(0)
    assert d.simulate(20, 2**31 - 1, 3) == d.simulate(20, hw, 3) == d.simulate(20, 0, 3)
    assert len(d.simulate(20, -(2**31), 3)) == 20


def test_nonsense_parameters_do_not_crash():
    # Parameters are not checked; whatever the standard distribution makes of them comes back.
    code = ("import quorvane as q, math\n"
            "for d in (q.gaussian_distribution(float('nan'), 1.0), q.uniform_distribution(1.0, -1.0),\n"
            "          q.gamma_distribution(-1.0, 1.0), q.data_distribution([1.0, 2.0], [-1.0, 3.0])):\n"
            "    d.simulate(50); d.histogram(50); d.simulate(50, 2, 1)\n"
            "    try:\n"
            "        t = q.CDF(d, 50)\n"
            "    except ValueError as e:\n"
            "        assert 'finite draw' in str(e)\n"
            "        continue\n"
            "    t.values([0.1, 0.5]); t.probs([0.0])\n"
            "print('ok')\n")
    assert run_isolated(code, timeout=60) == ["ok"]
