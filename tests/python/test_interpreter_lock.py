import numpy as np
import pytest

import quorvane as q
from interpreter_lock import other_threads_run_during

RNG = np.random.default_rng(0)
X = list(RNG.uniform(0, 1, (3000, 3)))
Z = list(RNG.uniform(0, 1, 3000))
ISO = q.Ellipsoid(1, 1, 1, 90, 0, 0)


def a_variogram():
    return q.compute_exp_variogram(X, Z, n_directions=20, n_threads=1)


def ids():
    return [i % 7 for i in range(len(X))]


# Each call works long enough (tens of milliseconds at least) for a waiting
# thread to get in if the lock were released.
CALLS = {
    "compute_exp_variogram": (lambda: q.compute_exp_variogram(X, Z, n_directions=100, n_threads=1), True),
    "smooth_variogram": (lambda v=a_variogram(): q.smooth_variogram(v, 400, 0, 0.3, 0.1, 1.0, 0.5, 0, n_threads=1),
                         True),
    "compute_variogram": (lambda: q.compute_variogram(q.CartesianGrid(np.ones(3), (10, 10, 10)), Z[:1000], 10, 10,
                                                      1.0, n_threads=1, nx=60, ny=60, nz=60), True),
    "fft.SpectralData1D.forward": (lambda s=list(RNG.normal(size=2**21)): q.fft.SpectralData1D.forward(s), True),
    "extreme_points": (lambda: q.extreme_points(X * 10, n_rays=3000, n_threads=1), False),
    "optimize_rotation": (lambda: q.optimize_rotation(X, n_iterations=200000, n_threads=1), False),
    "find_clusters": (lambda: q.find_clusters(X, ISO, 0.1, 5.0, 0.5, 1, n_threads=1), False),
    "compute_angular_distance_between_clusters": (
        lambda: q.compute_angular_distance_between_clusters(ISO, X, ids(), 0.1), False),
    "Neighborhood": (lambda: q.Neighborhood(X * 100), False),
    "CartesianGrid.locations": (lambda: q.CartesianGrid(np.ones(3), (100, 100, 50)).locations(), False),
}


@pytest.mark.parametrize("name", CALLS)
def test_only_the_long_computations_release_the_interpreter(name):
    call, releases = CALLS[name]
    # One call that keeps the lock shows it; a release may need a few calls
    # before the waiting thread is given a processor.
    assert other_threads_run_during(call, attempts=50 if releases else 1) is releases
