"""Shared by the benchmarks: best-of-n wall time."""
import time


def best_of(f, repeat=3):
    """The shortest of `repeat` wall times of f(), in seconds."""
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best
