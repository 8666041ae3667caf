"""Speed and peak memory of compute_exp_variogram with its defaults on scattered
3-D points, at one thread and at all threads, against a NumPy brute-force
omnidirectional variogram of 5,000 points in the same run.

Each measurement runs in its own interpreter so that its peak resident memory
is its own. "Pairs" are the pairs the estimator accepted (within the angle
tolerance and the longest lag class, counted once per centre and direction):
the sum of the pair counts of a run with window_size=0 and the same seed, which
visits the same pairs and adds each to exactly one class."""
import subprocess
import sys
import time

import numpy as np

import quorvane as q
from timing import restart_peak, status_mib

SIZES = (100_000, 10_000)
NUMPY_POINTS = 5_000


def data(n):
    rng = np.random.default_rng(42)
    x = rng.uniform(0, 1, (n, 3))
    z = np.sin(6 * x[:, 0]) + x[:, 1] + 0.1 * rng.standard_normal(n)
    return list(x), z.tolist()


def measure(n, n_threads, window_size):
    """Runs in a child interpreter: prints seconds, pair-count sum, peak and starting RSS (MiB)."""
    locs, values = data(n)
    start_rss = restart_peak()  # only the call itself counts
    t0 = time.perf_counter()
    v = q.compute_exp_variogram(locs, values, n_threads=n_threads, window_size=window_size)
    seconds = time.perf_counter() - t0
    print(seconds, sum(v.npairs()), status_mib("VmHWM"), start_rss)


def child(n, n_threads, window_size=2):
    out = subprocess.run([sys.executable, __file__, "--child", str(n), str(n_threads), str(window_size)],
                         capture_output=True, text=True, check=True)
    seconds, pairs, peak, start = out.stdout.split()
    return float(seconds), int(pairs), float(peak), float(start)


def numpy_variogram(x, z, n_lags=75, chunk=500):
    """Every pair once, binned by distance into n_lags classes up to the largest distance."""
    max_d = np.sqrt(3.0)
    sums = np.zeros(n_lags)
    counts = np.zeros(n_lags)
    for s in range(0, len(x), chunk):
        d = np.linalg.norm(x[s:s + chunk, None, :] - x[None, :, :], axis=2)
        g = 0.5 * (z[s:s + chunk, None] - z[None, :]) ** 2
        rows, cols = np.triu_indices(min(chunk, len(x) - s), 1, len(x) - s)
        d, g = d[:, s:][rows, cols], g[:, s:][rows, cols]
        k = np.minimum((d / max_d * n_lags).astype(int), n_lags - 1)
        sums += np.bincount(k, g, n_lags)
        counts += np.bincount(k, None, n_lags)
    return sums / np.maximum(counts, 1), counts


def main():
    threads = q.check_n_threads(0)
    print(f"hardware threads: {threads}")
    rng = np.random.default_rng(1)
    x = rng.uniform(0, 1, (NUMPY_POINTS, 3))
    z = np.sin(6 * x[:, 0]) + x[:, 1]
    t0 = time.perf_counter()
    _, counts = numpy_variogram(x, z)
    numpy_seconds = time.perf_counter() - t0
    numpy_rate = counts.sum() / numpy_seconds
    print(f"numpy brute force, {NUMPY_POINTS} points: {numpy_seconds:.3f} s, {counts.sum():.3e} pairs, "
          f"{numpy_rate:.3e} pairs/s")
    for n in SIZES:
        _, pairs, _, _ = child(n, 0, 0)
        for n_threads in (1, threads):
            seconds, contributions, peak, start = child(n, n_threads)
            rate = pairs / seconds
            print(f"compute_exp_variogram, {n} points, {n_threads} thread(s): {seconds:.3f} s, "
                  f"{pairs:.3e} pairs ({contributions:.3e} class contributions), {rate:.3e} pairs/s, "
                  f"peak RSS {peak:.0f} MiB (start {start:.0f} MiB), "
                  f"pairs/s ratio to numpy {rate / numpy_rate:.2f}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        measure(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        main()
