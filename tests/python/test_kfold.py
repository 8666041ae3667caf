import math

import numpy as np
import pytest

import quorvane
from estimation_reference import Model, anisotropy, random_data
from interpreter_lock import other_threads_run_during
from isolated import bad_input_test
from mt19937_model import MT19937, static_blocks

MODEL = Model([
    ("nugget", 0.2, None),
    ("spherical", 0.8, anisotropy((50, 30, 15), (30, 0, 0))),
])
MAX_DISTANCE = 30.0


def uniform_below(engine, n):
    """libstdc++'s uniform_int_distribution in [0, n) over a 32-bit engine
    (Lemire's nearly divisionless method)."""
    product = engine() * n
    low = product & 0xFFFFFFFF
    if low < n:
        threshold = ((1 << 32) - n) % n
        while low < threshold:
            product = engine() * n
            low = product & 0xFFFFFFFF
    return product >> 32


def shuffle(items, engine):
    """libstdc++'s std::shuffle: two swap positions per draw while n * n fits the
    engine's range."""
    n = len(items)
    if n == 0:
        return
    assert (2**32 - 1) // n >= n
    i = 1
    if n % 2 == 0:
        j = uniform_below(engine, 2)
        items[i], items[j] = items[j], items[i]
        i += 1
    while i != n:
        b = i + 1
        x = uniform_below(engine, b * (b + 1))
        for p in (x // (b + 1), x % (b + 1)):
            items[i], items[p] = items[p], items[i]
            i += 1


def z_scores(values):
    n = len(values)
    mean = sum(values) / n
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / n)
    return (np.asarray(values) - mean) / sd


def estimate(method, locs, z, chosen, x, power_a=3.0):
    if method == "idw":
        u = 1 - MODEL.matrix(locs[chosen], [x])[:, 0] if chosen else np.zeros(0)
        keep = u > 1e-10
        w = (1 / u[keep]) ** power_a
        return float(w @ z[chosen][keep] / w.sum()) if w.sum() > 1e-10 else math.nan
    k = len(chosen)
    if k == 0:
        return 0.0
    rhs = MODEL.matrix(locs[chosen], [x])[:, 0]
    a = MODEL.matrix(locs[chosen], locs[chosen])
    if method == "ok":
        a = np.block([[a, np.ones((k, 1))], [np.ones((1, k)), np.zeros((1, 1))]])
        rhs = np.append(rhs, 1.0)
    return float(np.linalg.solve(a, rhs)[:k] @ z[chosen])


def pool_of(locs, i, max_size):
    d = np.linalg.norm(locs - locs[i], axis=1)
    n = len(locs)
    if max_size == 0:
        order = [a for a in np.argsort(d, kind="stable") if d[a] < MAX_DISTANCE]
    elif 1 <= max_size < n:
        order = list(np.argsort(d, kind="stable")[:max_size])
    else:
        order = range(n)
    return [int(a) for a in order if a != i and d[a] < MAX_DISTANCE]


def reference(method, locs, values, max_size, min_p, max_p, n_p, threads, seed):
    """The cross validation written out from its definition, thread by thread."""
    z = z_scores(values)
    master = MT19937(seed)
    seeds = [master() for _ in range(threads)]
    rows = [[math.nan] * n_p for _ in locs]
    for t, block in static_blocks(len(locs), threads):
        engine = MT19937(seeds[t])
        for i in block:
            pool = pool_of(locs, i, max_size)
            if len(pool) < 3:
                continue
            for j in range(n_p):
                r = engine()
                shuffle(pool, engine)
                k = min_p + r % (max_p - min_p + 1)
                if k < 0 or k > len(pool):
                    k = len(pool)
                e = estimate(method, locs, z, pool[:k], locs[i])
                if not math.isnan(e):
                    rows[i][j] = e - z[i]
    return rows


def run(method, locs, values, **kw):
    covs = MODEL.covs
    if method == "idw":
        return quorvane.kfold_cross_validation_using_idw(locs, values, covs, MAX_DISTANCE, **kw)
    fn = quorvane.kfold_cross_validation_using_sk if method == "sk" else quorvane.kfold_cross_validation_using_ok
    return fn(locs, values, covs, MAX_DISTANCE, **kw)


@pytest.fixture(scope="module")
def data():
    locs, values = random_data(70, seed=12, extent=(100, 100, 20))
    locs[-1] = [500, 500, 500]  # isolated: fewer than three candidates
    return locs, values


# Partitions of 3 to 9 data mostly differ; those of 20 to 60 mostly take a
# datum's whole pool, partition after partition (one decomposition for all).
@pytest.mark.parametrize("method", ["idw", "sk", "ok"])
@pytest.mark.parametrize("max_size", [-1, 0, 25, 1000])
@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("min_p, max_p", [(3, 9), (20, 60)])
def test_matches_the_definition(method, max_size, threads, min_p, max_p, data):
    if quorvane.check_n_threads(threads) != threads:
        pytest.skip("needs %d hardware threads" % threads)
    locs, values = data
    got = run(method, locs, values, max_size=max_size, min_partition_size=min_p, max_partition_size=max_p,
              n_partition_size=6, n_threads=threads, seed=7)
    want = reference(method, locs, values, max_size, min_p, max_p, 6, threads, 7)
    np.testing.assert_allclose(np.array(got), np.array(want), rtol=0, atol=1e-8)
    assert all(math.isnan(x) for x in got[-1])


@pytest.mark.parametrize("method", ["idw", "sk", "ok"])
def test_thread_count_and_seed(method, data):
    locs, values = data
    def same(a, b):
        return np.array_equal(np.array(a), np.array(b), equal_nan=True)

    one = [run(method, locs, values, n_threads=1, seed=s) for s in (5, 5, 6)]
    assert same(one[0], one[1]) and not same(one[0], one[2])
    assert np.array(one[0]).shape == (len(locs), 15)
    if quorvane.check_n_threads(2) == 2:
        two = run(method, locs, values, n_threads=2, seed=5)
        assert same(two, run(method, locs, values, n_threads=2, seed=5))
        assert not same(two, one[0])


@pytest.mark.parametrize("method", ["idw", "sk", "ok"])
def test_degenerate_cases(method, data):
    locs, values = data
    assert run(method, locs, values, n_partition_size=0, n_threads=1) == [[]] * len(locs)
    flat = run(method, locs, [2.0] * len(locs), n_partition_size=3, n_threads=1)
    assert all(math.isnan(x) for row in flat for x in row)
    assert run(method, [], [], n_threads=1) == []


def test_idw_without_weightable_data_leaves_nan():
    """A gaussian of range 1e9: every 1 - C(h) is below 1e-10, no weight is formed."""
    locs, values = random_data(40, seed=3)
    covs = [quorvane.Covariance.gaussian(1.0, quorvane.Ellipsoid(1e9, 1e9, 1e9, 90, 0, 0))]
    rows = quorvane.kfold_cross_validation_using_idw(locs, values, covs, 1000.0, n_partition_size=4, n_threads=1)
    assert all(math.isnan(x) for row in rows for x in row)


def test_a_duplicate_location_can_be_a_candidate():
    """Data 0 and 1 share a location: each is in the other's pool, never in its own.
    With one datum per partition, ordinary kriging returns that datum's z-score."""
    locs = np.array([[0, 0, 0], [0, 0, 0], [5, 0, 0], [0, 5, 0], [80, 80, 0]], float)
    values = [1.0, 3.0, 2.0, 0.0, 5.0]
    z = z_scores(values)
    rows = quorvane.kfold_cross_validation_using_ok(locs, values, MODEL.covs, 10.0, min_partition_size=1,
                                                    max_partition_size=1, n_partition_size=20, n_threads=1)
    for i, pool in [(0, [1, 2, 3]), (1, [0, 2, 3]), (2, [0, 1, 3]), (3, [0, 1, 2])]:
        seen = {round(e + z[i], 9) for e in rows[i]}
        assert seen <= {round(z[a], 9) for a in pool} and len(seen) > 1
    assert all(math.isnan(x) for x in rows[4])


def test_releases_the_interpreter_lock():
    locs, values = random_data(3000, seed=1)
    assert other_threads_run_during(lambda: quorvane.kfold_cross_validation_using_ok(
        locs, values, MODEL.covs, 40.0, max_partition_size=30, n_partition_size=15, n_threads=1))


def fold_reference(locs, values, max_distance, max_size, n_centers, seed):
    n = len(locs)
    order = sorted(range(n), key=lambda i: (-values[i], i))
    engine = MT19937(seed)
    folds, p = [], 0
    for c in range(n_centers):
        center = locs[order[p]]
        d = np.linalg.norm(locs - center, axis=1)
        ranked = np.argsort(d, kind="stable")
        members = ranked[:max_size] if 1 <= max_size < n else [a for a in ranked if d[a] < abs(max_distance)]
        members = [a for a in members if d[a] <= max_distance]
        if members:
            folds.append((locs[members], values[members]))
        if c + 1 < n_centers:
            p = engine() % (n // 2 + 1)
    return folds or [(locs, values)]


@pytest.mark.parametrize("max_distance, max_size, n_centers, seed", [
    (20.0, -1, 6, 21315), (20.0, 8, 6, 3), (35.0, 0, 1, 99), (15.0, 1000, 4, -5),
    (20.0, -1, 0, 1), (-1.0, -1, 5, 1),
])
def test_create_folds_matches_the_definition(max_distance, max_size, n_centers, seed):
    locs, values = random_data(80, seed=4)
    folds = quorvane.create_folds(locs, values, max_distance, max_size, n_centers, seed)
    want = fold_reference(locs, values, max_distance, max_size, n_centers, seed)
    assert len(folds) == len(want)
    for (fl, fv), (wl, wv) in zip(folds, want):
        np.testing.assert_array_equal(np.array(fl), wl)
        assert fv == list(wv)
    if n_centers >= 1 and max_distance > 0:
        top = int(np.argmax(values))
        assert any((np.array(folds[0][0]) == locs[top]).all(axis=1))


def test_create_folds_default_seed_and_single_datum():
    locs, values = random_data(30, seed=8)
    default, explicit = (quorvane.create_folds(locs, values, 20.0, -1, 5, *seed) for seed in ((), (21315,)))
    assert len(default) == len(explicit)
    for (dl, dv), (el, ev) in zip(default, explicit):
        np.testing.assert_array_equal(dl, el)
        assert dv == ev
    folds = quorvane.create_folds([[1, 2, 3]], [4.0], 1.0, -1, 3)
    assert len(folds) == 3 and all(f[1] == [4.0] for f in folds)


BAD_CALLS = {
    "zero modulus": "quorvane.kfold_cross_validation_using_ok(L, D, C, 5.0, min_partition_size=10, max_partition_size=9)",
    "reversed range": "quorvane.kfold_cross_validation_using_idw(L, D, C, 5.0, min_partition_size=10, max_partition_size=2)",
    "negative partitions": "quorvane.kfold_cross_validation_using_sk(L, D, C, 5.0, n_partition_size=-1)",
    "short values": "quorvane.kfold_cross_validation_using_sk(L, D[:-1], C, 5.0)",
    "power_a on kriging": "quorvane.kfold_cross_validation_using_sk(L, D, C, 5.0, power_a=2)",
    "None covs": "quorvane.kfold_cross_validation_using_ok(L, D, None, 5.0)",
    "folds of no data": "quorvane.create_folds([], [], 5.0, -1, 2)",
    "folds with short values": "quorvane.create_folds(L, D[:3], 5.0, -1, 2)",
    "folds with NaN": "quorvane.create_folds(L, [float('nan')] * len(L), 5.0, -1, 2)",
    "folds float max_size": "quorvane.create_folds(L, D, 5.0, 2.5, 2)",
}
EXPECTED = {"zero modulus": "ValueError", "reversed range": "ValueError", "negative partitions": "ValueError",
            "short values": "ValueError", "folds of no data": "ValueError", "folds with short values": "ValueError",
            "folds with NaN": "ValueError"}

SETUP = """
    import numpy as np
    import quorvane
    rng = np.random.default_rng(1)
    L = [list(x) for x in rng.uniform(0, 10, (40, 3))]
    D = list(rng.normal(size=40))
    C = [quorvane.Covariance.spherical(1.0, quorvane.Ellipsoid(5, 5, 5, 90, 0, 0))]
"""


test_bad_input_raises_python_exceptions = bad_input_test(SETUP, BAD_CALLS, EXPECTED)


def test_no_folds_of_no_data():
    assert quorvane.create_folds([], [], 5.0, -1, 0) == [([], [])]
