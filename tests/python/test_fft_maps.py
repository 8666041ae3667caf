"""The C++ two-array operations of the fft namespace (convolution, lag
covariance maps, the cross-variogram and variogram maps, normalised
correlation), which have no Python name, run through a small probe program on
random arrays with missing values: each transform form against its direct-sum
form and both against the same statistic computed with NumPy's FFT."""
import numpy as np
import pytest

from fft_probe import run  # skips this module when the probe is not built

RNG = np.random.default_rng(2024)


def with_missing(shape, share=0.2, scale=1.0):
    a = RNG.normal(2.0, scale, shape)
    a[RNG.uniform(size=shape) < share] = np.nan
    return a


def padded(a, b):
    return tuple(m + n - 1 for m, n in zip(a.shape, b.shape))


def rfftn(x, shape):
    return np.fft.rfftn(x, shape, axes=range(len(shape)))


def irfftn(x, shape):
    return np.fft.irfftn(x, shape, axes=range(len(shape)))


def corr(x, y, shape):
    """sum over cells c of x(c) y(c + p) at position p, negative lags wrapping."""
    return irfftn(np.conj(rfftn(x, shape)) * rfftn(y, shape), shape)


def zero(a):
    return np.where(np.isfinite(a), a, 0.0)


def present(a):
    return np.isfinite(a).astype(float)


# Padded extents both fast for the FFT library (14, 7 x 8, 6 x 6 x 6) and not
# (13, 11 x 7, 11 x 7 x 13), which the transforms lengthen and read back.
SHAPES = [((9,), (6,)), ((5, 4), (3, 6)), ((4, 3, 5), (3, 4, 2)),
          ((12,), (2,)), ((6, 5), (6, 3)), ((5, 6, 4), (7, 2, 10))]


@pytest.mark.parametrize("sa, sb", SHAPES)
def test_convolution(sa, sb):
    a, b = with_missing(sa), RNG.normal(size=sb)
    P = padded(a, b)
    expected = irfftn(rfftn(zero(a), P) * rfftn(b, P), P)
    (fft,) = run("convolve", [a, b])
    (direct,) = run("convolve_direct", [zero(a), b])
    np.testing.assert_allclose(fft.reshape(P), expected, atol=1e-10)
    np.testing.assert_allclose(direct.reshape(P), expected, atol=1e-10)
    if a.ndim == 1:
        for form in ("convolve_raw", "convolve_vector"):
            np.testing.assert_allclose(run(form, [a, b])[0], expected, atol=1e-10)
    # The direct sums spread a missing value.
    (spread,) = run("convolve_direct", [a, b])
    touched = irfftn(rfftn(np.isnan(a).astype(float), P) * rfftn(np.ones(sb), P), P) > 0.5
    np.testing.assert_array_equal(np.isnan(spread.reshape(P)), touched)


def covariance_reference(a, b, non_centred):
    P = padded(a, b)
    counts = np.round(corr(present(a), present(b), P))
    safe = np.maximum(counts, 1)
    mean = np.where(counts >= 1, corr(zero(a), zero(b), P) / safe, 0.0)
    if not non_centred:
        tail = corr(zero(a), present(b), P) / safe
        head = corr(present(a), zero(b), P) / safe
        mean = np.where(counts >= 1, mean - head * tail, 0.0)
    return mean, counts


@pytest.mark.parametrize("non_centred", [True, False])
@pytest.mark.parametrize("sa, sb", SHAPES)
def test_covariance_map(sa, sb, non_centred):
    a, b = with_missing(sa), with_missing(sb)
    P = padded(a, b)
    mean, counts = covariance_reference(a, b, non_centred)
    out, n = run("covariance_map", [a, b], int(non_centred))
    np.testing.assert_array_equal(n.reshape(P), counts)
    np.testing.assert_allclose(out.reshape(P), mean, atol=1e-9)
    if a.ndim > 1:
        out, n = run("covariance_map_direct", [a, b], int(non_centred))
        np.testing.assert_array_equal(n.reshape(P), counts)
        np.testing.assert_allclose(out.reshape(P), mean, atol=1e-9)
        return
    np.testing.assert_allclose(run("covariance_map_raw", [a, b], int(non_centred))[0], mean, atol=1e-9)
    # One dimension by direct sums: every index pair counts, so complete data
    # agree and a missing value turns the lags of its pairs into NaN.
    full_a, full_b = zero(a), zero(b)
    out, n = run("covariance_map_direct", [full_a, full_b], int(non_centred))
    np.testing.assert_allclose(out, covariance_reference(full_a, full_b, non_centred)[0], atol=1e-9)
    np.testing.assert_array_equal(n, np.round(corr(np.ones(sa), np.ones(sb), P)))
    out, _ = run("covariance_map_direct", [a, b], int(non_centred))
    bad = corr(np.isnan(a).astype(float), np.ones(sb), P) + corr(np.ones(sa), np.isnan(b).astype(float), P)
    np.testing.assert_array_equal(np.isnan(out), bad > 0.5)


@pytest.mark.parametrize("sa, sb", [SHAPES[0], SHAPES[4], SHAPES[5]])
def test_centred_covariance_map_of_data_far_from_zero(sa, sb):
    """The covariance about the pairs' own means does not change when constants
    are added to the data: data of mean 1e6 and spread 1 keep it."""
    a, b = with_missing(sa), with_missing(sb)
    near, near_counts = run("covariance_map", [a, b], 0)
    far, far_counts = run("covariance_map", [a + 1e6, b - 3e6], 0)
    np.testing.assert_array_equal(far_counts, near_counts)
    np.testing.assert_allclose(far, near, atol=1e-8)


def variogram_reference(a, b):
    """Cross-variogram map by NumPy's FFT: only NaN is missing."""
    P = tuple(2 * n - 1 for n in a.shape)
    ok = ~np.isnan(a) & ~np.isnan(b)
    f = lambda x: rfftn(np.where(ok, x, 0.0), P)
    fi, fp, fa, fb = f(np.ones(a.shape)), f(a * b), f(a), f(b)
    s = irfftn(2 * np.real(fp * np.conj(fi)) - 2 * np.real(fa * np.conj(fb)), P)
    counts = np.round(irfftn(np.abs(fi) ** 2, P))
    return np.where(counts >= 1, s / 2 / np.maximum(counts, 1), 0.0), counts


@pytest.mark.parametrize("shape", [(7, 1, 1), (5, 4, 1), (4, 5, 6), (8, 2, 3)])
def test_variogram_maps(shape):
    a, b = with_missing(shape, scale=3.0), with_missing(shape)
    P = tuple(2 * n - 1 for n in shape)
    gamma, counts = variogram_reference(a, a)
    for op in ("variogram_map", "direct_variogram_map"):
        out, n = run(op, [a])
        np.testing.assert_array_equal(n.reshape(P), counts)
        np.testing.assert_allclose(out.reshape(P), gamma, atol=1e-9)
    cross, counts = variogram_reference(a, b)
    for op in ("cross_variogram_map", "direct_variogram_map"):
        out, n = run(op, [a, b])
        np.testing.assert_array_equal(n.reshape(P), counts)
        np.testing.assert_allclose(out.reshape(P), cross, atol=1e-9)


@pytest.mark.parametrize("op", ["variogram_map", "cross_variogram_map"])
def test_variogram_maps_of_data_far_from_zero(op):
    """A variogram map does not change when a constant is added to the data:
    data of mean 1e6 and spread 1 keep their differences, lag by lag."""
    arrays = [with_missing((9, 8, 7)) for _ in range(1 if op == "variogram_map" else 2)]
    near_gamma, near_counts = run(op, arrays)
    far_gamma, far_counts = run(op, [a + 1e6 for a in arrays])
    np.testing.assert_array_equal(far_counts, near_counts)
    np.testing.assert_allclose(far_gamma, near_gamma, atol=1e-8)


def correlation_reference(d, k):
    P = padded(d, k)
    weights = corr(present(d), zero(k), P)
    weights[np.abs(weights) <= 1e-12 * np.abs(zero(k)).sum()] = 0.0
    values = np.where(weights > 0, corr(zero(d), zero(k), P) / np.where(weights > 0, weights, 1), 0.0)
    return values, weights


@pytest.mark.parametrize("sd, sk", [s for s in SHAPES if len(s[0]) > 1])
def test_normalized_correlation(sd, sk):
    d, k = with_missing(sd), with_missing(sk, share=0.1)
    k[(0,) * k.ndim] = -0.5  # negative weights are allowed
    values, weights = correlation_reference(d, k)
    dims = d.ndim
    for op in (f"normalized_correlation_{dims}d", f"normalized_correlation_direct_{dims}d"):
        out, w = run(op, [d, k])
        np.testing.assert_allclose(w.reshape(values.shape), weights, atol=1e-10)
        np.testing.assert_allclose(out.reshape(values.shape), values, atol=1e-9)


def shifted(d, k, o):
    """Data o cells from the origin and the kernel, both padded with NaN."""
    ds = np.full([n + s for n, s in zip(d.shape, o)], np.nan)
    ds[tuple(slice(s, None) for s in o)] = d
    ks = np.full([n + s for n, s in zip(k.shape, o)], np.nan)
    ks[tuple(slice(0, n) for n in k.shape)] = k
    return correlation_reference(ds, ks)


@pytest.mark.parametrize("o, h", [((0, 0, 0), (5, 5, 5)), ((1, 0, 2), (3, 5, 1)), ((2, 1, 1), (1, 1, 1))])
def test_normalized_correlation_window(o, h):
    d, k = with_missing((3, 3, 3)), RNG.uniform(0.1, 1.0, (3, 3, 3))
    values, weights = shifted(d, k, o)
    lags = np.ix_(*[np.arange(-(m // 2), m // 2 + 1) for m in h])
    for op in ("normalized_correlation_window", "normalized_correlation_window_direct"):
        out, w = run(op, [d, k], *o, *h)
        np.testing.assert_allclose(np.roll(out.reshape(h), [m // 2 for m in h], (0, 1, 2)), values[lags], atol=1e-9)
        np.testing.assert_allclose(np.roll(w.reshape(h), [m // 2 for m in h], (0, 1, 2)), weights[lags], atol=1e-10)


@pytest.mark.parametrize("o", [(0, 0, 0), (1, 2, 0)])
def test_normalized_correlation_indexed(o):
    d, k = with_missing((3, 4, 2)), RNG.uniform(0.1, 1.0, (3, 4, 2))
    values, weights = shifted(d, k, o)
    cells = np.indices(d.shape)
    at_lag = tuple(-c for c in cells)  # the probe keeps lag -(cell) at each cell
    # The full map's extents differ when offset: read lags through its own wrap.
    for op in ("normalized_correlation_indexed", "normalized_correlation_indexed_direct"):
        out, w = run(op, [d, k], *o)
        np.testing.assert_allclose(out, values[at_lag], atol=1e-9)
        np.testing.assert_allclose(w, weights[at_lag], atol=1e-10)
