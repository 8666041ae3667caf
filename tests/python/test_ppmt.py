import threading

import numpy as np
import pytest
from scipy import stats

import quorvane as q
from interpreter_lock import other_threads_run_during
from isolated import run_isolated

pytestmark = pytest.mark.fit

# Solver threads sum their blocks' costs in varying order: pinned to one thread,
# fits repeat exactly.
ISO = q.IsomorphismParameters(n_threads=1)


def skewed_correlated(n, seed=0):
    z = np.random.default_rng(seed).normal(size=(n, 3))
    return np.column_stack([np.exp(0.6 * z[:, 0]),
                            0.8 * z[:, 0] + 0.6 * z[:, 1] + 0.4 * z[:, 1] ** 2,
                            np.exp(0.4 * z[:, 2] + 0.5 * z[:, 0])])


DATA = skewed_correlated(3000)


@pytest.fixture(scope="module")
def fitted():
    # Twelve steps: how far eight go towards zero correlation depends on which
    # local optimum each column's fit reaches, and that moves with the last bits
    # of the maths library, which differ from one processor to another (eight
    # left 0.08 on one machine where they had passed on another); twelve leave
    # about 0.01 on every data set tried.
    return q.PPMT(DATA, 12, iso_params=ISO, n_threads=2)


def ks_normal(columns):
    return [stats.kstest(c, "norm").statistic for c in columns.T]


def test_forward_scores_are_standard_uncorrelated_and_gaussian(fitted):
    y = fitted.forward(DATA)
    assert y.shape == DATA.shape and y.dtype == np.float64
    np.testing.assert_allclose(y.mean(axis=0), 0, atol=1e-12)
    np.testing.assert_allclose(y.std(axis=0), 1, atol=1e-12)
    corr = np.corrcoef(y.T)[np.triu_indices(3, 1)]
    assert np.all(np.abs(corr) < 0.05), corr
    assert np.all(np.abs(np.corrcoef(DATA.T)[np.triu_indices(3, 1)]) > 0.4)
    standardised = (DATA - DATA.mean(axis=0)) / DATA.std(axis=0)
    before, after = ks_normal(standardised), ks_normal(y)
    # The last step maps every column onto normal quantiles as closely as its fit
    # gets, and about one column fit in two hundred stops at its iteration limit
    # far from them (0.04 for this data changed in its last bit): one column of
    # three may miss, by no more than 0.05.
    assert sorted(after)[1] < 0.015 and max(after) < 0.05 and min(before) > 0.04, (before, after)
    # Towards independence, not only zero correlation: the squares, whose
    # correlations reach 0.51 in the data, are far less correlated.
    squares = np.abs(np.corrcoef((y ** 2).T)[np.triu_indices(3, 1)])
    assert np.all(squares < 0.17), squares


def assert_recovers(p, x, reference, share=0.95, bound=0.1):
    """backward(forward(x)) gives x back, errors in standard deviations of the reference's columns; the
    tails (outside the 5-95 % range of a reference column) are left out of the quantile at share."""
    back = p.backward(p.forward(x))
    error = np.abs(back - x) / reference.std(axis=0)
    inside = np.all((x > np.quantile(reference, 0.05, axis=0)) & (x < np.quantile(reference, 0.95, axis=0)), axis=1)
    assert np.median(error) < 0.02
    assert np.quantile(error[inside], share) < bound


def test_backward_recovers_the_data(fitted):
    # A step's backward map is a fit of its own, close to the inverse between the
    # column's quantiles but loose beyond the outermost ones, where only the
    # widened extremes are fitted; a row there comes back off by some tenths, and
    # the earlier steps' backward maps carry that further. In twelve steps about
    # one row in fifteen passes through such a tail, so the quantile stays below
    # their share.
    assert_recovers(fitted, DATA[:1000], DATA, share=0.9, bound=0.12)


def with_sum_column(noise):
    """Two columns of DATA and their sum, plus noise of the given scale."""
    x = DATA[:600, :2]
    return np.column_stack([x, x.sum(axis=1) + noise * np.random.default_rng(5).normal(size=len(x))])


def test_nearly_dependent_columns_still_fit_and_come_back():
    # The exact sum is refused (see the table of unusable input); a little noise
    # gives the third principal axis a spread of its own.
    near = with_sum_column(1e-3)
    p = q.PPMT(near, 1, iso_params=ISO)
    y = p.forward(near)
    np.testing.assert_allclose(y.std(axis=0), 1, atol=1e-12)
    assert np.abs(y).max() < 6
    assert_recovers(p, near, near)


def test_one_sample_and_matrix_forms_agree_for_any_thread_count(fitted):
    x = DATA[:200]
    y = fitted.forward(x)
    assert np.array_equal(y, fitted.forward(x, 1)) and np.array_equal(y, fitted.forward(x, n_threads=3))
    assert np.array_equal(fitted.backward(y, 1), fitted.backward(y, 4))
    for i in (0, 7, 199):
        assert np.array_equal(fitted.forward(u=x[i]), y[i])
        assert np.array_equal(fitted.forward(u=x[i].reshape(3, 1)), y[i])
        assert np.array_equal(fitted.forward(x[i].reshape(1, 3)), y[i:i + 1])
        assert np.array_equal(fitted.backward(u=y[i]), fitted.backward(y[i:i + 1])[0])
    x_copy = x.copy()
    fitted.forward(x)
    assert np.array_equal(x, x_copy)


def test_fit_does_not_depend_on_the_thread_count(fitted):
    x = DATA[:1500]
    one = q.PPMT(x, 2, iso_params=ISO, n_threads=1, n_bins=40)
    many = q.PPMT(x, 2, iso_params=ISO, n_threads=3, n_bins=40)
    assert np.array_equal(one.forward(DATA[:50]), many.forward(DATA[:50]))
    other_seed = q.PPMT(x, 2, iso_params=ISO, n_threads=3, seed=5, n_bins=40)
    assert not np.array_equal(other_seed.forward(DATA[:50]), many.forward(DATA[:50]))


def population_statistics(a):
    """Column means and population standard deviations, each term divided by m and summed in row order."""
    m = a.shape[0]
    mean = (a / m).cumsum(axis=0)[-1]
    return mean, np.sqrt(((a - mean) * (a - mean) / m).cumsum(axis=0)[-1])


def times(a, m):
    """a @ m with every entry summed over the inner index from left to right, as the library sums it: a BLAS
    product picks its order by processor, and the fits carry a last-bit difference far (0.008 on one)."""
    return sum(a[:, [i]] * m[i] for i in range(m.shape[0]))


def reference_step(x, n_bins, tol):
    """One step rebuilt from its parts: the standardised data turned onto its principal axes, every column
    mapped by an isomorphism from its own quantiles to standard-normal quantiles, standardised again.
    Returns the step's output and its backward transform."""
    mean, std = population_statistics(x)
    R, R_inv, _, _ = q.compute_optimum_rotation((x - mean) / std)
    z = times((x - mean) / std, R)
    probs = ((np.arange(n_bins) + 1.0) / (n_bins + 3.0)).tolist()
    t = np.array(q.CDF(q.gaussian_distribution(0.0, 1.0), 200000, 121515).values(probs))
    width = np.ptp(t)
    t[0], t[-1] = t.min() - tol * width, t.max() + tol * width
    isos, mapped = [], np.empty_like(z)
    for c, col in enumerate(z.T):
        s = np.array(q.CDF(q.data_distribution(col.tolist()), 200000, 121515).values(probs))
        s[0], s[-1] = col.min() - tol * np.ptp(col), col.max() + tol * np.ptp(col)
        isos.append(q.optimize_isomorphism(np.sort(s), np.sort(t), ISO))
        mapped[:, c] = isos[-1].forward(col.tolist(), 1)
    out_mean, out_std = population_statistics(mapped)

    def backward(y):
        y = y * out_std + out_mean
        back = np.column_stack([iso.backward(col.tolist(), 1) for iso, col in zip(isos, y.T)])
        return times(back, R_inv) * std + mean

    return (mapped - out_mean) / out_std, backward


@pytest.mark.parametrize("columns, n_bins, tol", [([0], 30, 0.1), ([0, 1, 2], 5, 0.3)])
def test_a_step_is_rebuilt_from_rotation_quantiles_and_isomorphisms(columns, n_bins, tol):
    # Rebuilt to the last bit, with the same operations in the same order. Step 0
    # takes the optimum rotation whatever prob_random_rotation says.
    atol = 1e-12
    x = DATA[:500, columns]
    want, backward = reference_step(x, n_bins, tol)
    p = q.PPMT(x, 1, prob_random_rotation=1.0, iso_params=ISO, n_bins=n_bins, extrapolation_tol=tol)
    np.testing.assert_allclose(p.forward(x), want, rtol=0, atol=atol)
    y = np.random.default_rng(2).normal(size=(50, len(columns)))
    np.testing.assert_allclose(p.backward(y), backward(y), rtol=0, atol=atol, equal_nan=True)
    if len(columns) == 1:
        # Steps chain: the second is fitted on the output of the first (and
        # here takes the optimum rotation too, 1 / t rather than a random 1).
        twice, _ = reference_step(want, n_bins, tol)
        p = q.PPMT(x, 2, prob_random_rotation=-1.0, iso_params=ISO, n_bins=n_bins, extrapolation_tol=tol)
        np.testing.assert_allclose(p.forward(x), twice, rtol=0, atol=atol)


def test_nan_samples_give_nan_and_empty_matrices_come_back(fitted):
    x = DATA[:5].copy()
    x[2, 1] = np.nan
    y = fitted.forward(x)
    assert np.all(np.isnan(y[2])) and np.all(np.isfinite(np.delete(y, 2, axis=0)))
    assert np.all(np.isnan(fitted.backward(u=np.array([0.0, np.nan, 0.0]))))
    for f in (fitted.forward, fitted.backward):
        empty = f(np.zeros((0, 3)))
        assert empty.shape == (0, 3)


def test_progress_lines_on_standard_error(capfd):
    x = DATA[:400]
    q.PPMT(x, 2, iso_params=ISO, n_bins=20)
    err = capfd.readouterr().err.splitlines()
    assert [line for line in err if line.startswith("Step ")] == ["Step 0", "Step 1"]
    dims = [line for line in err if line.startswith("optimizing")]
    assert err.index("Step 1") == 4
    for block in (dims[:3], dims[3:]):
        assert sorted(block) == [f"optimizing isomorphism for dimension {k}/3" for k in (1, 2, 3)]


def test_no_steps_write_nothing_and_map_samples_to_themselves(capfd):
    p = q.PPMT(DATA[:10], 0)
    assert capfd.readouterr().err == ""
    assert np.array_equal(p.forward(DATA[:10]), DATA[:10])
    assert np.array_equal(p.backward(u=DATA[3]), DATA[3])
    assert capfd.readouterr().err == ""


def test_random_rotations_and_small_bin_counts_still_standardise():
    x = DATA[:600]
    for params in (dict(prob_random_rotation=1.0, n_bins=40), dict(n_bins=2, extrapolation_tol=0.0),
                   dict(prob_random_rotation=-1.0, n_bins=3)):
        y = q.PPMT(x, 2, iso_params=ISO, **params).forward(x)
        np.testing.assert_allclose(y.mean(axis=0), 0, atol=1e-12)
        np.testing.assert_allclose(y.std(axis=0), 1, atol=1e-12)


def test_one_column_positional_vectors_are_matrices():
    x = DATA[:300, 0]
    p = q.PPMT(x, 1, iso_params=ISO, n_bins=50)
    y = p.forward(x)
    assert y.shape == (300, 1)
    np.testing.assert_allclose(y.std(), 1, atol=1e-12)
    assert np.array_equal(p.forward(u=x[:1]), y[0])


@pytest.mark.parametrize("data, kwargs, match", [
    (DATA[:50, :2].copy(), dict(n_bins=1), "n_bins must be at least 2"),  # "n_bins >= 1" leaves a single bin
    (DATA[:50], dict(n_bins=0), "n_bins"),
    (DATA[:50], dict(n_bins=-5), "n_bins"),
    (np.where(DATA[:50] > 3, np.nan, DATA[:50]), {}, "NaN"),
    (np.where(DATA[:50] > 3, np.inf, DATA[:50]), {}, "NaN or infinite"),
    (np.column_stack([DATA[:50, :2], np.full(50, 2.0)]), {}, "column 2 is constant"),
    (with_sum_column(0.0), {}, "the columns of data are linearly dependent"),
    (DATA[:2], {}, "at least as many rows as columns"),
    (DATA[:1], {}, "at least 2 rows"),
    (np.zeros((5, 0)), {}, "at least one column"),
    (DATA[:50], dict(extrapolation_tol=np.nan), "extrapolation_tol"),
    (DATA[:50], dict(min_v=-np.inf), "min_v"),
    (DATA[:50], dict(min_v=-1e308, max_v=1e308), "max_v - min_v must be finite"),
    (DATA[:50], dict(iso_params=q.IsomorphismParameters(n_partitions=0)), "n_partitions"),
    (DATA[:50], dict(iso_params=q.IsomorphismParameters(cauchy_loss=np.inf)), "cauchy_loss"),
])
def test_fit_refuses_unusable_input(data, kwargs, match):
    with pytest.raises(ValueError, match=match):
        q.PPMT(data, 1, **kwargs)


def test_samples_of_the_wrong_width_or_type(fitted):
    for call in (lambda: fitted.forward(DATA[:5, :2]), lambda: fitted.backward(np.zeros((4, 4))),
                 lambda: fitted.forward(u=np.zeros(2)), lambda: fitted.backward(u=np.zeros(4)),
                 lambda: fitted.forward(DATA[0])):  # positional: a (3, 1) matrix of one variable
        with pytest.raises(ValueError, match="but the PPMT was fitted on 3 variables"):
            call()
    for call in (lambda: fitted.forward(None), lambda: fitted.backward(u=None), lambda: q.PPMT(None, 1),
                 lambda: q.PPMT(DATA[:50], 1, iso_params=None), lambda: fitted.forward([["a", "b", "c"]])):
        with pytest.raises(TypeError):
            call()


def test_errors_of_the_column_fits_reach_the_caller():
    # A nugget forward kernel is NaN away from its centres: the fit of every column
    # fails on a worker thread. Run apart so that an escaped exception fails one test.
    out = run_isolated("""
import numpy as np, quorvane as q
x = np.random.default_rng(0).lognormal(size=(200, 3))
try:
    q.PPMT(x, 1, iso_params=q.IsomorphismParameters(kernel_forward="nugget", n_threads=1), n_threads=3)
except RuntimeError as e:
    print("caught", "forward projection" in str(e))
""")
    assert out == ["caught", "True"]


def test_fit_and_transforms_release_the_interpreter_lock(fitted):
    big = skewed_correlated(200_000, seed=3)
    assert other_threads_run_during(lambda: q.PPMT(DATA[:500], 1, iso_params=ISO, n_bins=50))
    assert other_threads_run_during(lambda: fitted.forward(big, 1))
    assert other_threads_run_during(lambda: fitted.backward(big, 1))


def test_threads_share_one_ppmt(fitted):
    x = skewed_correlated(2000, seed=4)
    want = fitted.forward(x, 1)
    results = [None] * 4

    def work(k):
        results[k] = fitted.forward(x, 2)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, want) for r in results)
