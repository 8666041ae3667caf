"""The fft submodule: one-dimensional spectra against NumPy's FFT, and the
projections to and from a regular line against a NumPy transcription of their
rules."""
import math

import numpy as np
import pytest

import quorvane as q

S = q.fft.SpectralData1D
RNG = np.random.default_rng(7)


# ---------------------------------------------------------------- spectra

@pytest.mark.parametrize("n", [1, 2, 7, 64, 97, 1000])
def test_forward_is_numpys_fft_and_backward_returns_the_signal(n):
    data = RNG.normal(size=n)
    s = S.forward(data.tolist())
    x = np.fft.fft(data)
    assert len(s) == n
    real, imag = s.cartesian()
    magnitude, phase = s.polar()
    np.testing.assert_allclose(real, x.real, atol=1e-9)
    np.testing.assert_allclose(imag, x.imag, atol=1e-9)
    np.testing.assert_allclose(magnitude, np.abs(x), atol=1e-9)
    # Phases of bins with a magnitude are well defined.
    big = np.abs(x) > 1e-6
    np.testing.assert_allclose(np.exp(1j * np.asarray(phase)[big]), np.exp(1j * np.angle(x[big])), atol=1e-9)
    np.testing.assert_allclose(s.backward(), data, atol=1e-12)
    np.testing.assert_allclose(s.polar(True)[0], np.fft.fftshift(np.abs(x)), atol=1e-9)
    np.testing.assert_allclose(s.cartesian(True)[1], np.fft.fftshift(x.imag), atol=1e-9)


def test_worked_spectra():
    s = S.forward([1, 2, 3, 4])
    assert s.cartesian() == ([10, -2, -2, -2], [0, 2, 0, -2])
    magnitude, phase = s.polar()
    assert magnitude == pytest.approx([10, 2.8284271247461903, 2, 2.8284271247461903])
    assert phase[0] == 0 and phase[1] == pytest.approx(3 * math.pi / 4) and phase[3] == pytest.approx(-3 * math.pi / 4)
    assert S.forward([1, 0, 0, 0]).cartesian() == ([1, 1, 1, 1], [0, 0, 0, 0])
    real, imag = S.forward([0, 1, 0, 0]).cartesian()
    np.testing.assert_allclose(real, [1, 0, -1, 0], atol=1e-15)
    np.testing.assert_allclose(imag, [0, -1, 0, 1], atol=1e-15)


def test_constructed_spectrum_and_its_views():
    m, p = [2.0, 1.0, 0.5, 3.0, 1.5], [math.pi / 2, 0.3, -1.0, 2.0, 0.0]
    s = S(m, p)
    assert s.polar() == (m, p)
    real, imag = s.cartesian()
    np.testing.assert_allclose(real, np.multiply(m, np.cos(p)))
    np.testing.assert_allclose(imag, np.multiply(m, np.sin(p)))
    assert abs(real[0]) < 1e-15 and imag[0] == 2.0
    shifted = s.polar(shift=True)
    assert shifted == ([m[i] for i in (3, 4, 0, 1, 2)], [p[i] for i in (3, 4, 0, 1, 2)])
    assert S(m[:4], p[:4]).cartesian(True)[1] == [imag[i] for i in (2, 3, 0, 1)]
    # Results are copies: the spectrum never changes.
    shifted[0][0] = 99.0
    assert s.polar() == (m, p)


def test_filtered_spectrum_is_numpys_filtered_inverse():
    data = RNG.normal(size=12)
    s = S.forward(data.tolist())
    keep = [0, 2, 10, 3, 9, 2]  # bins k and n - k together keep the signal real; repeats are harmless
    x = np.fft.fft(data)
    mask = np.zeros(12, bool)
    mask[keep] = True
    np.testing.assert_allclose(s.filter_frequencies(keep).backward(), np.fft.ifft(np.where(mask, x, 0)).real,
                               atol=1e-12)
    np.testing.assert_allclose(s.filter_frequencies([0]).backward(), np.full(12, data.mean()), atol=1e-12)
    empty = s.filter_frequencies([])
    assert len(empty) == 12
    assert empty.polar() == ([0.0] * 12, [0.0] * 12)
    assert empty.cartesian() == ([0.0] * 12, [0.0] * 12)
    assert empty.backward() == [0.0] * 12
    assert s.polar() == S.forward(data.tolist()).polar()  # the original is unchanged


def smooth_reference(m, w):
    n = len(m)
    s = np.array([np.mean(m[max(0, i - w):min(n - 1, i + w) + 1]) for i in range(n)])
    return s * (np.sum(m) / np.sum(s))


@pytest.mark.parametrize("w", [0, 1, 3, 50])
def test_smoothing_is_a_window_mean_with_the_same_total(w):
    data = RNG.normal(size=33)
    s = S.forward(data.tolist())
    m, p = s.polar()
    smoothed = s.smooth_frequencies(w)
    np.testing.assert_allclose(smoothed.polar()[0], smooth_reference(np.array(m), w), rtol=1e-12)
    assert smoothed.polar()[1] == p
    assert sum(smoothed.polar()[0]) == pytest.approx(sum(m))


def test_smoothing_worked_examples():
    assert S([0, 3, 0], [0, 0, 0]).smooth_frequencies(1).polar()[0] == [1.125, 0.75, 1.125]
    assert S([1, 5, 2], [0, 1, 2]).smooth_frequencies(0).polar() == ([1, 5, 2], [0, 1, 2])
    assert S([0, 0, 0], [0, 1, 2]).smooth_frequencies(1).polar()[0] == [0, 0, 0]


@pytest.mark.parametrize("call, error", [
    (lambda: S.forward([]), ValueError),
    (lambda: S([], []).backward(), ValueError),
    (lambda: S([1.0, 2.0], [0.0]), ValueError),
    (lambda: S([1.0], [0.0, 1.0]), ValueError),
    (lambda: S.forward([1, 2, 3]).filter_frequencies([3]), IndexError),
    (lambda: S.forward([1, 2, 3]).filter_frequencies([0, -1]), IndexError),
    (lambda: S.forward([1, 2, 3]).filter_frequencies([1.0]), TypeError),
    (lambda: S.forward([1, 2, 3]).smooth_frequencies(-1), ValueError),
    (lambda: S.forward("abc"), TypeError),
])
def test_spectrum_errors(call, error):
    with pytest.raises(error):
        call()


# ---------------------------------------------------------------- line projections

def kernel_mean(xs, ds, p, b, a, h):
    if len(xs) == 0:
        return 0.0
    w = np.exp(-(np.abs(xs - p) * b / h) ** a)
    return float(np.sum(w * ds) / np.sum(w)) if np.sum(w) > 0 else 0.0


def project_to_line_reference(x, data, b, a, n_points, window):
    order = np.argsort(x, kind="stable")
    xs, ds = np.asarray(x)[order], np.asarray(data)[order]
    step = (xs[-1] - xs[0]) / n_points
    positions = np.arange(n_points) * step + xs[0]
    values = []
    for p in positions:
        r = np.searchsorted(xs, p, side="left")
        lo, hi = max(0, r - window), min(r + window, len(xs) - 1)
        values.append(kernel_mean(xs[lo:hi + 1], ds[lo:hi + 1], p, b, a, step))
    return positions, np.array(values)


def project_back_reference(targets, x, data, dr, b, a):
    order = np.argsort(x, kind="stable")
    xs, ds = np.asarray(x)[order], np.asarray(data)[order]
    out = []
    for t in targets:
        first = np.searchsorted(xs, t - dr, side="left")
        last = min(np.searchsorted(xs, t + dr, side="left"), len(xs) - 1)
        out.append(kernel_mean(xs[first:last + 1], ds[first:last + 1], t, b, a, dr) if last >= first else 0.0)
    return np.array(out)


@pytest.mark.parametrize("b, a, n_points, window", [(1.0, 2.0, 50, 3), (0.5, 1.0, 7, 0), (2.0, 1.5, 200, 10)])
def test_project_to_line_matches_its_rule(b, a, n_points, window):
    x = RNG.uniform(-5, 5, 80)
    data = np.sin(x) + 0.1 * RNG.normal(size=80)
    positions, values = q.fft.project_to_line(x.tolist(), data.tolist(), b, a, n_points, window)
    ref_positions, ref_values = project_to_line_reference(x, data, b, a, n_points, window)
    np.testing.assert_allclose(positions, ref_positions, rtol=1e-14)
    np.testing.assert_allclose(values, ref_values, rtol=1e-12, atol=1e-14)
    # The order of the sources does not matter.
    shuffled = RNG.permutation(80)
    again = q.fft.project_to_line(x[shuffled].tolist(), data[shuffled].tolist(), b, a, n_points, window)
    assert again == (positions, values)


def test_project_to_line_worked_example():
    positions, values = q.fft.project_to_line([0, 1, 2, 3, 4], [0, 10, 20, 30, 40], 1, 2, 4, 0)
    assert positions == [0, 1, 2, 3]
    assert values == [0, 10, 20, 30]
    assert q.fft.project_to_line([0, 1, 2, 3, 4], [0, 10, 20, 30, 40], 1, 2, 0, 2) == ([], [])


@pytest.mark.parametrize("dr, b, a", [(0.5, 1.0, 2.0), (2.0, 0.3, 1.0), (0.05, 1.0, 2.0)])
def test_project_back_to_source_matches_its_rule(dr, b, a):
    x = RNG.uniform(0, 10, 60)
    data = np.cos(x)
    targets = RNG.uniform(-2, 12, 300)
    got = q.fft.project_back_to_source(targets.tolist(), x.tolist(), data.tolist(), dr, b, a)
    np.testing.assert_allclose(got, project_back_reference(targets, x, data, dr, b, a), rtol=1e-12, atol=1e-14)


def test_project_back_to_source_worked_examples():
    value = q.fft.project_back_to_source([1.0], [0, 1, 2], [5, 6, 7], 0.5, 1, 2)[0]
    assert value == pytest.approx((6 + 7 * math.exp(-4)) / (1 + math.exp(-4)))
    far, nan_target = q.fft.project_back_to_source([100.0, float("nan")], [0, 1, 2], [5, 6, 7], 0.5, 1, 2)
    assert far == 0.0
    assert math.isnan(nan_target)
    assert q.fft.project_back_to_source([1.0, 2.0], [], [], 0.5, 1, 2) == [0.0, 0.0]
    assert q.fft.project_back_to_source([], [0.0], [1.0], 0.5, 1, 2) == []


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("args, error", [
    (([0, NAN, 2], [1, 2, 3], 1, 2, 4, 1), ValueError),   # a NaN position is never sorted
    (([0, INF, 2], [1, 2, 3], 1, 2, 4, 1), ValueError),
    (([], [], 1, 2, 4, 1), ValueError),
    (([0, 1, 2], [1, 2], 1, 2, 4, 1), ValueError),
    (([0, 1, 2], [1, 2, 3], 1, 2, -1, 1), ValueError),
    (([0, 1, 2], [1, 2, 3], 1, 2, 4, -1), ValueError),
    (([1, 1, 1], [1, 2, 3], 1, 2, 4, 1), ValueError),     # no range to make a line of
    (([0, 1, 2], [1, 2, 3], -1, 2, 4, 1), ValueError),
    (([0, 1, 2], [1, 2, 3], NAN, 2, 4, 1), ValueError),
    (([0, 1, 2], [1, 2, 3], 1, NAN, 4, 1), ValueError),
    (([0, 1, 2], [1, 2, 3], 1, 2, 4.0, 1), TypeError),
])
def test_project_to_line_errors(args, error):
    with pytest.raises(error):
        q.fft.project_to_line(*args)


@pytest.mark.parametrize("args", [
    ([1.0], [0, NAN, 2], [1, 2, 3], 0.5, 1, 2),
    ([1.0], [0, 1, 2], [1, 2], 0.5, 1, 2),
    ([1.0], [0, 1, 2], [1, 2, 3], 0.0, 1, 2),
    ([1.0], [0, 1, 2], [1, 2, 3], NAN, 1, 2),
    ([1.0], [0, 1, 2], [1, 2, 3], 0.5, -1, 2),
    ([1.0], [0, 1, 2], [1, 2, 3], 0.5, 1, INF),
])
def test_project_back_to_source_errors(args):
    with pytest.raises(ValueError):
        q.fft.project_back_to_source(*args)


def test_the_submodule():
    assert q.fft.__name__ == "quorvane.fft"
    assert {"SpectralData1D", "project_to_line", "project_back_to_source"} <= set(dir(q.fft))
    for name in ("SpectralData1D", "project_to_line", "project_back_to_source"):
        assert getattr(q.fft, name).__doc__
    for name in ("forward", "backward", "filter_frequencies", "smooth_frequencies", "polar", "cartesian"):
        assert getattr(S, name).__doc__
