"""Speed and memory of the projection-pursuit multivariate transform.

PPMT fit (4 steps, default options but for the solver's thread count) and the
forward and backward transforms of 10^4 x 3 and 10^5 x 5 samples of
correlated, skewed data, at 1 thread and at all threads, each configuration in
its own interpreter so that its peak resident memory (above the data) is its
own. In the same run, a normal-score transform of every column with
NumPy/SciPy (ranks, then the standard-normal quantile): the floor of what a
transform of those samples can cost, given as the ratio. Times include the
conversion of the (m, d) arrays in and out.
"""
import json
import os
import subprocess
import sys

import numpy as np
from scipy import stats

import quorvane as q
from timing import best_of

STEPS = 4
SIZES = [(10_000, 3), (100_000, 5)]


def data(m, d, seed=0):
    """Correlated, skewed columns: exponentials of correlated Gaussians, one with a squared term."""
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(m, d)) @ np.linalg.cholesky(0.5 * np.eye(d) + 0.5).T
    x = np.exp(0.5 * z)
    x[:, 1] += 0.3 * z[:, 0] ** 2
    return x


CHILD = r"""
import ctypes, json, sys, time
import numpy as np
sys.path.insert(0, sys.argv[4])
from bench_ppmt import data, STEPS
from timing import best_of, restart_peak, status_mib
import quorvane as q

def reset_peak():
    # Heap freed by earlier work would be reused without raising the resident
    # size: hand it back first, so that the peak above the base is this work's.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    return restart_peak()

m, d, threads = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
x = data(m, d)
out = {}
base = reset_peak()
t0 = time.perf_counter()
p = q.PPMT(x, STEPS, iso_params=q.IsomorphismParameters(kernel_backward="spherical", n_threads=threads),
           n_threads=threads)
out["fit"] = (time.perf_counter() - t0, status_mib("VmHWM") - base)
for name in ("forward", "backward"):
    f = getattr(p, name)
    base = reset_peak()
    seconds = best_of(lambda: f(x, threads))
    out[name] = (seconds, status_mib("VmHWM") - base)
print(json.dumps(out))
"""


def measure(m, d, threads):
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, "-c", CHILD, str(m), str(d), str(threads), here], capture_output=True,
                          text=True, check=True)
    return json.loads(done.stdout)


def numpy_nscore(x):
    """Normal scores of every column: ranks, then the standard-normal quantile."""
    ranks = np.argsort(np.argsort(x, axis=0), axis=0)
    return stats.norm.ppf((ranks + 0.5) / x.shape[0])


def main():
    hw = q.check_n_threads(0)
    print(f"hardware threads: {hw}; PPMT with {STEPS} steps, n_bins 200; samples per second, peak memory "
          f"above the data")
    for m, d in SIZES:
        x = data(m, d)
        floor = best_of(lambda: numpy_nscore(x))
        print(f"\n{m} x {d}: numpy/scipy normal score of every column {floor:.4f} s "
              f"({m / floor:,.0f} samples/s)")
        for threads in (1, 0):
            label = "1 thread" if threads == 1 else f"{hw} threads"
            r = measure(m, d, threads)
            seconds, peak = r["fit"]
            print(f"  fit        {label:>10}: {seconds:8.2f} s  {m / seconds:12,.0f} samples/s  peak +{peak:6.1f} MB")
            for name in ("forward", "backward"):
                seconds, peak = r[name]
                print(f"  {name:<10} {label:>10}: {seconds:8.4f} s  {m / seconds:12,.0f} samples/s  peak "
                      f"+{peak:6.1f} MB  ratio to numpy normal score {seconds / floor:5.1f}")
        p = q.PPMT(x[:2000], STEPS, n_bins=50)
        rows = x[:10_000]
        t = best_of(lambda: [p.forward(u=row) for row in rows], repeat=1)
        print(f"  forward(u=row) of 10^4 single samples: {t:.3f} s  {len(rows) / t:12,.0f} samples/s")


if __name__ == "__main__":
    main()
