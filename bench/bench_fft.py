"""FFT variography and convolution.

compute_variogram of an n^3 grid (a tenth of the cells missing) binned at its
own resolution, n = 64, 128, 200: seconds at 1 thread and at all threads and
peak memory, each in its own interpreter; in the same run a direct NumPy loop
over the lags of the same map on 32^3, compared per cell pair (n^6 ordered
pairs of cells make a map of n^3 cells).

Convolution of two 256^3 arrays through transforms (the C++ operation, run by
the test probe built with the C++ tests) against SciPy's FFT convolution of the
same arrays, both at one FFT thread and at all threads, and the agreement of
the transform and direct-sum forms on a 16^3 case."""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import quorvane as q
from timing import restart_peak, status_mib

SIZES = (64, 128, 200)
NUMPY_SIZE = 32
PROBE = pathlib.Path(__file__).resolve().parents[1] / "build" / "dev" / "quorvane_fft_probe"


def grid_data(n):
    rng = np.random.default_rng(1)
    x = np.arange(n) / n
    z = np.sin(7 * x)[:, None, None] + np.cos(5 * x)[None, :, None] * x[None, None, :]
    z = z + 0.1 * rng.standard_normal((n, n, n))
    z[rng.uniform(size=(n, n, n)) < 0.1] = np.nan
    return z


def measure(n, n_threads):
    """In a child interpreter: prints seconds and the peak resident memory of the call (MiB)."""
    grid = q.CartesianGrid(np.full(3, float(n)), (n, n, n))
    data = grid_data(n).ravel().tolist()
    q.set_fft_n_threads(n_threads)
    start = restart_peak()
    t0 = time.perf_counter()
    v = q.compute_variogram(grid, data, 20, 20, 1.0, n_threads=n_threads, nx=n, ny=n, nz=n)
    seconds = time.perf_counter() - t0
    assert len(v.variogram()) > 0
    print(seconds, status_mib("VmHWM") - start)


def child(n, n_threads):
    out = subprocess.run([sys.executable, __file__, "--child", str(n), str(n_threads)], capture_output=True,
                         text=True, check=True)
    seconds, peak = out.stdout.split()
    return float(seconds), float(peak)


def numpy_map(values):
    """The variogram and pair maps by one NumPy step per lag: over the cells
    present at both ends, sum (z_h - z_t)^2 = sum I_t Q_h + Q_t I_h - 2 Z_t Z_h
    (Z, Q = z, z^2 and I = 1 where present, 0 elsewhere)."""
    n = values.shape
    gamma = np.zeros([2 * m - 1 for m in n])
    pairs = np.zeros_like(gamma)
    ok = np.isfinite(values)
    I = ok.astype(float)
    Z = np.where(ok, values, 0.0)
    Q = Z * Z
    dot = lambda x, y: np.einsum("ijk,ijk->", x, y)
    for dx in range(-n[0] + 1, n[0]):
        for dy in range(-n[1] + 1, n[1]):
            for dz in range(-n[2] + 1, n[2]):
                t = tuple(slice(max(0, -d), m - max(0, d)) for d, m in zip((dx, dy, dz), n))
                h = tuple(slice(max(0, d), m - max(0, -d)) for d, m in zip((dx, dy, dz), n))
                c = dot(I[t], I[h])
                pairs[dx, dy, dz] = c
                if c:
                    gamma[dx, dy, dz] = (dot(I[t], Q[h]) + dot(Q[t], I[h]) - 2 * dot(Z[t], Z[h])) / (2 * c)
    return gamma, pairs


def probe(op, arrays, fft_threads=1):
    """Seconds of the operation, its outputs and the probe's peak memory (MiB)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            for a in arrays:
                np.array([3, *a.shape], np.int64).tofile(f)
                a.astype(np.float64).tofile(f)
        done = subprocess.run([str(PROBE), op, src, dst], capture_output=True, text=True, check=True,
                              env=dict(os.environ, QUORVANE_FFT_THREADS=str(fft_threads)))
        raw = np.fromfile(dst, np.uint8)
    header = raw[:32].view(np.int64)
    out = raw[32:].view(np.float64).reshape(header[1:])
    seconds, peak = map(float, done.stdout.split())
    return seconds, out, peak


def convolution():
    rng = np.random.default_rng(3)
    small = [rng.normal(size=(16, 16, 16)) for _ in range(2)]
    _, fft_small, _ = probe("convolve", small)
    direct_seconds, direct_small, _ = probe("convolve_direct", small)
    agreement = np.max(np.abs(fft_small - direct_small)) / np.max(np.abs(direct_small))
    big = [rng.normal(size=(256, 256, 256)) for _ in range(2)]
    from scipy import fft as scipy_fft
    from scipy.signal import fftconvolve
    print("convolution 256^3 * 256^3 (511^3 outputs), against SciPy's fftconvolve with as many FFT workers:")
    for threads in (1, os.cpu_count()):
        seconds, out, peak = probe("convolve", big, threads)
        del out
        with scipy_fft.set_workers(threads):
            t0 = time.perf_counter()
            fftconvolve(big[0], big[1])
            scipy_seconds = time.perf_counter() - t0
        print(f"  {threads} FFT thread(s): {seconds:.1f} s, peak {peak:.0f} MiB; "
              f"SciPy {scipy_seconds:.1f} s (ratio {scipy_seconds / seconds:.2f})")
    direct_rate = 16**6 / direct_seconds
    print(f"  direct sums at {direct_rate:.3g} products/s would take {256**6 / direct_rate / 86400:.0f} days; "
          f"16^3 case: FFT and direct forms agree to {agreement:.1e} (relative)")


def main():
    cores = os.cpu_count()
    print(f"compute_variogram of an n^3 grid, map at n^3, 20 x 2 directions x 20 lags ({cores} cores)")
    rates = {}
    for n in SIZES:
        s1, m1 = child(n, 1)
        sa, ma = child(n, 0)
        rates[n] = n**6 / sa
        print(f"  {n}^3: 1 thread {s1:6.2f} s ({n**3 / s1:.3g} cells/s, peak {m1:.0f} MiB); "
              f"all threads {sa:6.2f} s ({n**3 / sa:.3g} cells/s, peak {ma:.0f} MiB)")
    values = grid_data(NUMPY_SIZE)
    t0 = time.perf_counter()
    numpy_map(values)
    numpy_seconds = time.perf_counter() - t0
    numpy_rate = NUMPY_SIZE**6 / numpy_seconds
    print(f"  NumPy lag loop of the map at {NUMPY_SIZE}^3: {numpy_seconds:.1f} s, {numpy_rate:.3g} cell pairs/s")
    for n in SIZES:
        print(f"  FFT at {n}^3 (all threads): {rates[n]:.3g} cell pairs/s, {rates[n] / numpy_rate:.0f} x NumPy's")
    if PROBE.exists():
        convolution()
    else:
        print(f"convolution: {PROBE} is missing (build with the C++ tests: make test)")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        measure(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main()
