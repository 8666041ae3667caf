import math

import numpy as np
import pytest
from scipy import stats

import quorvane as q
from mt19937_model import PolarNormal, draws

N = 20_000
SEED = 4242


def table_prob(s, x):
    """The table's probability of each x, computed with NumPy from the sorted draws."""
    s = np.asarray(s)
    n = len(s)
    x = np.asarray(x, float)
    k = np.searchsorted(s, x, side="left")
    p = k / n
    inner = (k > 0) & (k < n - 1)
    kk = np.clip(k, 1, n - 2)
    wl = 1.0 / (x - s[kk - 1] + 1e-7)
    wh = 1.0 / (s[kk] - x + 1e-7)
    blended = wl / (wl + wh) * (p - 1.0 / n) + wh / (wl + wh) * p
    return np.where(k == n, 1.0, np.where(inner, blended, p))


def table_value(s, p):
    """The table's value at each probability: linear interpolation at position p * n."""
    s = np.asarray(s)
    n = len(s)
    pos = np.asarray(p, float) * n
    v = np.interp(pos, np.arange(n), s)
    return np.where(np.asarray(p) < 0, s[0], np.where(pos >= n - 1, s[-1], v))


# --- CDF and PDF against NumPy on the same sorted draws --------------------------------------------------


@pytest.fixture(scope="module", params=["weibull", "data"])
def table_case(request):
    d = q.weibull_distribution(1.5, 2.0) if request.param == "weibull" else \
        q.data_distribution([0.3, 5.0, 1.0, 2.5, 2.0], [1.0, 0.5, 2.0, 1.0, 3.0])
    return d, np.array(d.histogram(N, SEED))


def test_table_fields_are_the_sorted_draws(table_case):
    d, s = table_case
    for t in (q.CDF(d, N, SEED), q.PDF(d, N, SEED)):
        assert (t.min(), t.max()) == (s[0], s[-1])
        # Quantile positions are q * n (not q * (n - 1)).
        for got, qq in ((t.median(), 0.5), (t.q75(), 0.75), (t.q90(), 0.9)):
            pos = qq * N
            i = int(pos)
            assert got == pytest.approx((1 - (pos - i)) * s[i] + (pos - i) * s[i + 1], rel=1e-14)
    assert q.CDF(d, N, SEED).median() == pytest.approx(np.interp(0.5 * N, np.arange(N), s), rel=1e-14)


def test_cdf_lookups_match_numpy(table_case):
    d, s = table_case
    t = q.CDF(d, N, SEED)
    rng = np.random.default_rng(1)
    xs = np.concatenate([rng.uniform(s[0] - 1, s[-1] + 1, 500), s[:5], s[-5:], [s[0] - 10, s[-1] + 10]])
    got = np.array(t.probs(xs.tolist()))
    np.testing.assert_allclose(got, table_prob(s, xs), rtol=1e-12, atol=1e-15)
    # Away from the draws the blend is linear interpolation of the probabilities k / n.
    mid = 0.5 * (s[100:-100:97][:-1] + s[101:-100:97][:-1])
    np.testing.assert_allclose(t.probs(mid.tolist()), np.interp(mid, s, np.arange(N) / N), atol=1e-6)
    assert [t.prob(x) for x in xs[:50]] == got[:50].tolist()

    ps = np.concatenate([rng.uniform(0, 1, 500), [-0.5, 0.0, 1.0, 2.0, (N - 1) / N, 0.5]])
    got = np.array(t.values(ps.tolist()))
    np.testing.assert_allclose(got, table_value(s, ps), rtol=1e-14)
    assert [t.value(p) for p in ps] == got.tolist()
    assert t.values([-0.5, 0.0, 1.0, 2.0]) == [s[0], s[0], s[-1], s[-1]]
    assert t.prob(s[-1]) == (N - 1) / N and t.prob(s[0] - 1) == 0.0 and t.prob(s[-1] + 1) == 1.0


def test_pdf_lookups_match_numpy(table_case):
    d, s = table_case
    t = q.PDF(d, N, SEED)
    xs = np.linspace(s[0] - 0.5, s[-1] + 0.5, 300)
    for dv in (0.05, 0.3):
        expected = (table_prob(s, xs + dv) - table_prob(s, xs - dv)) / (2 * dv)
        np.testing.assert_allclose(t.probs(xs.tolist(), dv), expected, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(t.probs(xs.tolist()), t.probs(xs.tolist(), 0.05))
    ps = np.linspace(-0.1, 1.1, 301)
    for dp in (0.001, 0.02):
        expected = 0.5 * (table_value(s, ps - dp) + table_value(s, ps + dp))
        np.testing.assert_allclose(t.values(ps.tolist(), dp), expected, rtol=1e-14)
    assert t.value(0.0) == pytest.approx(0.5 * (s[0] + table_value(s, 0.001)), rel=1e-15)
    assert t.prob(s[0] - 100) == 0.0 and t.prob(s[-1] + 100) == 0.0


def test_pdf_of_gaussian_matches_density():
    t = q.PDF(q.gaussian_distribution(), 200_000, 3)
    # SE of (F(x+dv) - F(x-dv)) / 2dv from n draws: sqrt(P (1 - P) / n) / (2 dv).
    for x in (-1.5, 0.0, 0.7):
        p = stats.norm.cdf(x + 0.05) - stats.norm.cdf(x - 0.05)
        se = math.sqrt(p * (1 - p) / 200_000) / 0.1
        assert abs(t.prob(x) - p / 0.1) < 5 * se
    assert abs(t.probs([0.0])[0] - 0.3989) < 0.02
    assert abs(t.values([0.5])[0]) < 0.02


@pytest.mark.parametrize("n_threads", [1, 2, 3, 0, -1, 2**31 - 1])
def test_list_forms_equal_scalar_forms(n_threads):
    d = q.lognormal_distribution(0.0, 0.5)
    c, p = q.CDF(d, 5000, 9), q.PDF(d, 5000, 9)
    xs = list(np.linspace(-0.5, 6.0, 1001))
    ps = list(np.linspace(-0.1, 1.1, 1001))
    assert c.probs(xs, n_threads) == [c.prob(x) for x in xs]
    assert c.values(ps, n_threads=n_threads) == [c.value(x) for x in ps]
    assert p.probs(xs, 0.1, n_threads) == [p.prob(x, 0.1) for x in xs]
    assert p.values(ps, 0.01, n_threads) == [p.value(x, 0.01) for x in ps]
    for f in (c.probs, c.values, p.probs, p.values):
        assert f([], n_threads=n_threads) == []


def test_single_draw_table():
    d = q.exponential_distribution(1.0)
    x = d.simulate(1, 5)[0]
    for t in (q.CDF(d, 1, 5), q.PDF(d, 1, 5)):
        assert t.min() == t.max() == t.median() == t.q75() == t.q90() == x
    c = q.CDF(d, 1, 5)
    assert c.probs([x - 1, x, x + 1]) == [0.0, 0.0, 1.0]
    assert c.values([-1.0, 0.0, 0.5, 1.0, 3.0]) == [x] * 5


def test_tables_default_size_and_seed():
    d = q.uniform_distribution(0.0, 1.0)
    s = d.histogram(800000, 12145)
    for t in (q.CDF(d), q.PDF(d)):
        assert (t.min(), t.max(), t.median()) == (s[0], s[-1], s[400000])
    c = q.CDF(dist=d, N=800000, seed=12145)
    assert c.median() == s[400000]


@pytest.mark.parametrize("bad", [
    float("inf"), 1e300, 2.0**31 / 1000, 1e10, float("-inf"),
])
def test_probability_out_of_range_reads_the_ends(bad):
    # p * n beyond the int range must not be converted: those take the largest draw.
    d = q.gamma_distribution(2.0, 1.0)
    s = d.histogram(1000, 2)
    c, p = q.CDF(d, 1000, 2), q.PDF(d, 1000, 2)
    expected = s[0] if bad < 0 else s[-1]
    assert c.value(bad) == expected
    assert c.values([bad, 0.5, bad]) == [expected, c.value(0.5), expected]
    assert p.value(bad) == expected
    ns = q.NScore(d, q.gaussian_distribution(), 1000, 2)
    target_max = q.CDF(q.gaussian_distribution(), 1000, 2).max()
    assert ns.backward(target_max + 1) == s[-1]


NAN = float("nan")


@pytest.mark.parametrize("query", [
    lambda c, p, ns: c.prob(NAN),
    lambda c, p, ns: c.value(NAN),
    lambda c, p, ns: c.probs([0.5, NAN], 2)[1],
    lambda c, p, ns: c.values([0.5, NAN], 2)[1],
    lambda c, p, ns: p.prob(NAN),
    lambda c, p, ns: p.prob(1.0, NAN),
    lambda c, p, ns: p.value(NAN),
    lambda c, p, ns: p.value(0.5, NAN),
    lambda c, p, ns: p.probs([NAN, 1.0], 0.05, 2)[0],
    lambda c, p, ns: p.values([NAN, 0.5], 0.001, 2)[0],
    lambda c, p, ns: ns.forward(NAN),
    lambda c, p, ns: ns.backward(NAN),
    lambda c, p, ns: ns.forward([1.0, NAN], 2)[1],
    lambda c, p, ns: ns.backward([NAN, 0.0], 2)[0],
])
def test_nan_queries_answer_nan(query):
    d = q.gamma_distribution(2.0, 1.0)
    c, p, ns = q.CDF(d, 1000, 2), q.PDF(d, 1000, 2), q.NScore(d, q.gaussian_distribution(), 1000, 2)
    assert math.isnan(query(c, p, ns))


def test_nan_draws_never_enter_a_table():
    # Half the draws of this family are 0 / 0 and a fifth are infinite.
    def d():  # a fresh object each time: the family keeps a spare deviate
        return q.fisher_f_distribution(0.001, 0.001)
    draws = np.array(d().histogram(N, SEED))
    s = np.sort(draws[~np.isnan(draws)])
    assert 0 < len(s) < N and np.isinf(s).any()
    c = q.CDF(d(), N, SEED)
    assert (c.min(), c.max()) == (s[0], s[-1])
    for got, qq in ((c.median(), 0.5), (c.q75(), 0.75), (c.q90(), 0.9)):
        assert got == pytest.approx(table_value(s, qq), rel=1e-14)
    finite = s[np.isfinite(s)]
    xs = np.concatenate([finite[::500], [finite[-1] + 1]])
    np.testing.assert_allclose(c.probs(xs.tolist()), table_prob(s, xs), rtol=1e-12, atol=1e-15)
    # +inf is a draw of the table: its probability is the share of draws below it.
    assert c.prob(math.inf) == np.searchsorted(s, math.inf) / len(s)
    values = c.values(np.linspace(0, 1, 1001).tolist())
    assert values == sorted(values) and not np.isnan(values).any()
    ns = q.NScore(d(), q.gaussian_distribution(), N, SEED)
    scores = ns.forward(np.concatenate([finite[::500], [math.inf]]).tolist())
    assert scores == sorted(scores) and not np.isnan(scores).any()


@pytest.mark.parametrize("make", [
    lambda d: q.CDF(d, 100),
    lambda d: q.PDF(d, 100, 3),
    lambda d: q.NScore(d, q.gaussian_distribution(), 100),
    lambda d: q.NScore(q.gaussian_distribution(), d, 100),
])
@pytest.mark.parametrize("d", [
    lambda: q.gaussian_distribution(NAN, 1.0),
    lambda: q.uniform_distribution(-math.inf, math.inf),
], ids=["nan", "inf-inf"])
def test_tables_need_a_finite_draw(make, d):
    with pytest.raises(ValueError, match="at least 1 finite draw"):
        make(d())


@pytest.mark.parametrize("make", [
    lambda d, n: q.CDF(d, n),
    lambda d, n: q.PDF(d, n, 3),
    lambda d, n: q.NScore(d, d, n),
    lambda d, n: q.NScore(d, q.gaussian_distribution(), n=n, seed=1),
])
@pytest.mark.parametrize("n", [0, -1, -(2**31)])
def test_tables_need_at_least_one_draw(make, n):
    with pytest.raises(ValueError, match="at least 1 draw"):
        make(q.uniform_distribution(0.0, 1.0), n)


# --- NScore --------------------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def skewed():
    data = np.random.default_rng(7).lognormal(1.0, 0.8, 400)
    source = q.data_distribution(data.tolist())
    return data, source, q.NScore(source, q.gaussian_distribution(), 200_000, 5)


def test_forward_scores_are_normal(skewed):
    data, source, ns = skewed
    z = np.array(ns.forward(source.simulate(20_000, 99)))
    assert abs(z.mean()) < 5 / math.sqrt(20_000)
    assert abs(z.std() - 1) < 5 * math.sqrt(0.5 / 20_000)
    assert stats.kstest(z, "norm").pvalue > 1e-3
    assert stats.normaltest(z).pvalue > 1e-3
    # Forward is increasing, as a score transform must be.
    xs = np.sort(data)
    assert np.all(np.diff(ns.forward(xs.tolist())) >= 0)


def test_round_trip(skewed):
    data, source, ns = skewed
    lo, hi = np.quantile(data, [0.01, 0.99])
    xs = np.linspace(lo, hi, 2001)
    back = np.array(ns.backward(ns.forward(xs.tolist())))
    # Interpolation in two tables of 200000 draws: far below the data's spacing.
    np.testing.assert_allclose(back, xs, atol=1e-3 * (hi - lo))
    zs = np.linspace(-2.5, 2.5, 501)
    np.testing.assert_allclose(ns.forward(ns.backward(zs.tolist())), zs, atol=5e-3)


def test_forward_backward_match_the_tables(skewed):
    data, source, ns = skewed
    src = q.CDF(source, 200_000, 5)
    tgt = q.CDF(q.gaussian_distribution(), 200_000, 5)
    xs = np.linspace(data.min() - 1, data.max() + 1, 257).tolist()
    assert ns.forward(xs) == tgt.values(src.probs(xs))
    zs = np.linspace(-6, 6, 257).tolist()
    assert ns.backward(zs) == src.values(tgt.probs(zs))
    assert ns.forward(src.min() - 5) == ns.forward(src.min()) == tgt.min()
    assert ns.forward(src.max() + 5) == tgt.max()
    assert ns.backward(tgt.min() - 5) == src.min() and ns.backward(tgt.max() + 5) == src.max()


def test_same_stateless_distribution_is_the_identity():
    d = q.weibull_distribution(2.0, 1.0)
    ns = q.NScore(d, d, 50_000, 3)
    s = np.array(d.histogram(50_000, 3))
    xs = np.linspace(s[10], s[-10], 301)
    np.testing.assert_allclose(ns.forward(xs.tolist()), xs, atol=1e-5)
    np.testing.assert_allclose(ns.backward(xs.tolist()), xs, atol=1e-5)


def test_same_stateful_object_twice():
    g = q.gaussian_distribution()
    ns = q.NScore(g, g, 1001, 3)  # odd: the target's draws start with the source's spare
    fresh = q.gaussian_distribution()
    src, tgt = q.CDF(fresh, 1001, 3), q.CDF(fresh, 1001, 3)
    ref = PolarNormal()
    src_draws = np.sort(draws(ref, 1001, 3))
    tgt_draws = np.sort(draws(ref, 1001, 3))
    ps = np.linspace(0, 1, 2003)
    np.testing.assert_allclose(src.values(ps), table_value(src_draws, ps), rtol=1e-14)
    np.testing.assert_allclose(tgt.values(ps), table_value(tgt_draws, ps), rtol=1e-14)
    assert src.values(ps) != tgt.values(ps)
    xs = np.linspace(-2, 2, 101).tolist()
    assert ns.forward(xs) == tgt.values(src.probs(xs))


@pytest.mark.parametrize("n_threads", [1, 2, 3, 0])
def test_nscore_list_forms(skewed, n_threads):
    data, source, ns = skewed
    xs = np.linspace(data.min() - 1, data.max() + 1, 999)
    assert ns.forward(xs.tolist(), n_threads) == [ns.forward(x) for x in xs]
    assert ns.backward(xs.tolist(), n_threads=n_threads) == [ns.backward(float(x)) for x in xs]
    assert ns.forward(xs, n_threads) == ns.forward(tuple(xs), n_threads)  # any sequence
    assert ns.forward([], n_threads) == [] and ns.backward([], n_threads) == []


def test_nscore_overloads_and_bad_input(skewed):
    data, source, ns = skewed
    assert isinstance(ns.forward(2), float) and ns.forward(2) == ns.forward(2.0)
    assert ns.forward([2]) == [ns.forward(2.0)]
    for call in (lambda: ns.forward("abc"), lambda: ns.forward(None), lambda: ns.forward([1.0], 1.5),
                 lambda: q.NScore(source, None), lambda: q.NScore(None, source),
                 lambda: q.NScore(source, source, 1.5), lambda: q.PDF(source, 10, 2**31)):
        with pytest.raises(TypeError):
            call()
