"""Ellipsoid.forward over 10^6 locations, at 1 thread and at all threads, against NumPy.

The library call includes converting the locations from Python and the results back to a
list of arrays, which is what a caller pays; NumPy's `locs @ M.T` is the reference."""

import numpy as np

import quorvane
from timing import best_of

N = 1_000_000


def main():
    rng = np.random.default_rng(1)
    locs = rng.uniform(-1000, 1000, size=(N, 3))
    e = quorvane.Ellipsoid(100, 40, 10, 30, 20, 10)
    m = e.matrix()
    t_numpy = best_of(lambda: locs @ m.T)
    print(f"numpy locs @ M.T: {N / t_numpy:14,.0f} points/s ({t_numpy:.4f} s)")
    for n_threads in (1, 0):
        resolved = quorvane.check_n_threads(n_threads)
        t = best_of(lambda: e.forward(locs, n_threads=n_threads))
        print(f"Ellipsoid.forward, {resolved:2d} thread(s): {N / t:14,.0f} points/s ({t:.4f} s), "
              f"{t / t_numpy:8.1f} x numpy's time")


if __name__ == "__main__":
    main()
