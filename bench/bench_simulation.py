"""Speed and memory of the simulators.

Turning bands at 10^6 locations (1 thread and all threads); Fourier-integral
construction at 128^3 and 256^3 (seconds and peak resident memory, each in a
fresh process) and its evaluation; in the same run a NumPy FFT spectral
simulation of the same grids for the ratio. Times include converting the
locations from an (n, 3) array and the values to a Python list.
"""
import json
import os
import subprocess
import sys
import time

import numpy as np

import quorvane as q
from timing import best_of

N_LOCS = 1_000_000


# Run in a child process: build one simulation of an n^3 grid and report the
# seconds of the construction and the peak resident memory above the start.
CHILD = r"""
import json, sys, time
import numpy as np
kind, n, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from timing import restart_peak, status_mib
import quorvane as q

# Only the construction counts.
base = restart_peak()
corners = [np.zeros(3), np.full(3, 100.0)]
cov = q.Covariance.spherical(1.0, q.Ellipsoid(10, 10, 10, 90, 0, 0))
t0 = time.perf_counter()
if kind == "fim":
    sim = q.FIM(corners, cov, 1, n, threads)
else:
    # The same spectral method with NumPy: correlation on the periodic lags,
    # forward transform, random phases with amplitude sqrt(|S| / N), backward.
    size = 150.0
    cell = size / n
    lags = np.minimum(np.arange(n), n - np.arange(n)) * cell
    h = np.sqrt(lags[:, None, None] ** 2 + lags[None, :, None] ** 2 + lags[None, None, :] ** 2) / 10.0
    a = np.where(h < 1, 1 - 1.5 * h + 0.5 * h ** 3, 0.0)
    del h
    s = np.fft.rfftn(a)
    del a
    phase = np.random.default_rng(1).uniform(-np.pi, np.pi, s.shape)
    s = np.sqrt(np.abs(s) / n ** 3) * np.exp(1j * phase)
    del phase
    field = np.fft.irfftn(s, (n, n, n)) * n ** 3
t = time.perf_counter() - t0
print(json.dumps({"seconds": t, "peak_mb": status_mib("VmHWM") - base}))
"""


def construction(kind, n, threads):
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", CHILD, kind, str(n), str(threads), here], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    threads = q.check_n_threads(0)
    print(f"hardware threads: {threads}")
    rng = np.random.default_rng(0)
    # An (n, 3) array converts faster than a list of 3-vectors.
    locs = rng.uniform(0, 100, size=(N_LOCS, 3))
    corners = [np.zeros(3), np.full(3, 100.0)]
    cov = q.Covariance.spherical(1.0, q.Ellipsoid(10, 10, 10, 90, 0, 0))

    conversions = best_of(lambda: q.simulator([]).simulate(locs, 1), repeat=2)
    print(f"the zero simulator over 1e6 locations (argument and result conversions only): {conversions:.3f} s")

    def rate(label, f):
        s = best_of(f, repeat=2)
        core = s - conversions
        note = (f"(without conversions {N_LOCS / core:10.0f} points/s)" if core > 0.2 * s
                else "(conversion-bound: the evaluation itself is within timing noise)")
        print(f"{label}: {s:7.3f} s  {N_LOCS / s:10.0f} points/s  {note}")

    tb = q.TBSIM(corners, cov, 1)  # 600 lines
    for t in (1, threads):
        rate(f"turning bands, 600 lines, 1e6 locations, {t:2d} thread(s)", lambda: tb.simulate(locs, t))

    for n in (128, 256):
        ours = construction("fim", n, 0)
        numpy = construction("numpy", n, 0)
        print(f"FIM construction {n}^3 ({threads} threads): {ours['seconds']:7.3f} s, peak +{ours['peak_mb']:7.0f} MB"
              f"   numpy rfftn spectral: {numpy['seconds']:7.3f} s, peak +{numpy['peak_mb']:7.0f} MB"
              f"   time ratio {ours['seconds'] / numpy['seconds']:5.2f}")

    fim = q.FIM(corners, cov, 1, 128)
    for t in (1, threads):
        rate(f"FIM 128^3 evaluation, 1e6 locations, {t:2d} thread(s)", lambda: fim.simulate(locs, t))


if __name__ == "__main__":
    main()
