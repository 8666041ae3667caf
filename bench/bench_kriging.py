"""Speed of 3-D ordinary and simple kriging, in three sections (run all, or
those named: `python bench/bench_kriging.py [local] [global] [grid]`):

- local: 500,000 scattered data, 100,000 targets, 30 neighbours, an
  anisotropic spherical model with a nugget, searched in the model's anisotropic
  space. Targets per second at 1 thread and at all threads, the kd-tree build
  time, and in the same run a plain SciPy cKDTree + NumPy per-target solve of
  the same problem on a subset of the targets (its per-target time
  extrapolated), checking that both agree.
- global: ordinary kriging of 20,000 targets from 2,000 data, every datum a
  neighbour. Seconds at 1 thread and at all threads against NumPy/LAPACK in the
  same run: numpy.linalg.solve of the bordered system with all targets as
  right-hand sides, at NumPy's own thread count and (in a subprocess) at 1
  thread, checking that both agree.
- grid: ordinary kriging of a 200 x 200 x 10 grid from 20,000 scattered data, 30
  neighbours: targets per second at 1 thread and at all threads.

Each section also runs the C++ benchmark (bench/cpp/kriging_bench.cpp, built
in build/bench) on the same data, with and without the reuse of one
decomposition by the targets that share their neighbour set: the solver's
report (systems decomposed, of which pivoted, and reused), the share of reused
systems and the speed-up of the reuse. Peak memory is reported after each
section."""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import cKDTree
from scipy.spatial.distance import cdist

import quorvane as q
from timing import build_cpp_bench, status_mib, timed

N_DATA = 500_000
N_TARGETS = 100_000
N_NEIGHBORS = 30
N_REFERENCE = 2_000
EXTENT = np.array([2000.0, 2000.0, 400.0])
NUGGET, SILL = 0.1, 0.9
RANGES, ANGLES = (300.0, 150.0, 50.0), (30.0, 10.0, 0.0)
# The global and grid sections.
SMALL_EXTENT = np.array([1000.0, 1000.0, 100.0])
N_GLOBAL_DATA, N_GLOBAL_TARGETS = 2_000, 20_000
N_GRID_DATA, GRID_SHAPE = 20_000, (200, 200, 10)
THREADS = q.check_n_threads(0)


def timed_threads(run, repeats):
    """run(1) and run(THREADS), the best of repeats[0] and of repeats[1] runs: the result, which must not depend
    on the thread count, and the two times."""
    one, t1 = timed(lambda: run(1), repeat=repeats[0])
    many, tn = timed(lambda: run(THREADS), repeat=repeats[1])
    assert one == many
    return one, t1, tn


def model():
    ellipsoid = q.Ellipsoid(*RANGES, *ANGLES)
    return ellipsoid, [q.Covariance.nugget(NUGGET), q.Covariance.spherical(SILL, ellipsoid)]


def cov_isotropic(d):
    """The model in its isotropic space: a spherical of range 1 and a nugget."""
    c = np.where(d > 1, 0.0, SILL * (1 - 1.5 * d + 0.5 * d**3))
    return c + np.where(d < 1e-8, NUGGET, 0.0)


def numpy_kriging(tree, scaled_locs, values, scaled_targets, kind, mean=0.0):
    """One target at a time: cKDTree query, then the covariance matrix and the
    solve in NumPy, in the model's isotropic space (spherical of range 1)."""
    out = np.empty((len(scaled_targets), 2))
    for t, x in enumerate(scaled_targets):
        _, idx = tree.query(x, N_NEIGHBORS)
        p = scaled_locs[idx]
        a = cov_isotropic(np.linalg.norm(p[:, None, :] - p[None, :, :], axis=2))
        k = cov_isotropic(np.linalg.norm(p - x, axis=1))
        if kind == "ok":
            a = np.block([[a, np.ones((N_NEIGHBORS, 1))], [np.ones((1, N_NEIGHBORS)), np.zeros((1, 1))]])
            k = np.append(k, 1.0)
        w = np.linalg.solve(a, k)
        est = w[:N_NEIGHBORS] @ values[idx]
        if kind == "sk":
            est += (1 - w.sum()) * mean
        out[t] = est, max(NUGGET + SILL - w @ k, 1e-10)
    return out


class CppBench:
    """The C++ benchmark on one data set and one target set, written once to
    files of this process."""

    def __init__(self, executable, locs, values, targets, search):
        self.executable, self.search = executable, search
        self.files = []
        for rows in (np.column_stack([locs, values]), np.asarray(targets, dtype=np.float64)):
            handle, path = tempfile.mkstemp(prefix=f"quorvane-bench-kriging-{os.getpid()}-", suffix=".bin")
            os.close(handle)
            np.ascontiguousarray(rows, dtype=np.float64).tofile(path)
            self.files.append(path)

    def run(self, kind, max_neighbors, threads, reuse, repeat, targets_file=None):
        """(seconds, decomposed, pivoted, reused)."""
        args = [str(self.executable), self.files[0], targets_file or self.files[1], kind, str(max_neighbors),
                str(threads), str(int(reuse)), str(repeat), str(NUGGET), str(SILL),
                *map(str, RANGES), *map(str, ANGLES), str(int(self.search))]
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
        return float(out[0]), int(out[1]), int(out[2]), int(out[3])

    def close(self):
        for path in self.files:
            os.remove(path)


def print_reuse(label, on, off, off_targets=None, n_targets=None):
    """The report with reuse and the speed-up over a decomposition per target
    (timed on off_targets of n_targets and extrapolated when given)."""
    seconds, decomposed, pivoted, reused = on
    share = reused / max(1, decomposed + reused)
    off_seconds = off[0] if off_targets is None else off[0] / off_targets * n_targets
    note = "" if off_targets is None else f" (extrapolated from {off_targets} targets)"
    print(f"  {label}: reuse {seconds:7.3f} s: {decomposed:,} decomposed ({pivoted} pivoted), {reused:,} reused "
          f"({100 * share:5.1f} %); without reuse {off_seconds:8.3f} s{note}: speed-up {off_seconds / seconds:6.2f}")


def print_neighbour_reuse(executable, locs, values, targets, repeats):
    """The C++ benchmark's ordinary kriging from N_NEIGHBORS neighbours, with reuse and without, at 1 thread and
    at THREADS threads, the best of repeats[0] and repeats[1] runs."""
    cpp = CppBench(executable, locs, values, targets, search=True)
    print("C++ benchmark, ordinary kriging:")
    for threads, repeat in zip((1, THREADS), repeats):
        print_reuse(f"{threads} thread(s)", cpp.run("ok", N_NEIGHBORS, threads, True, repeat),
                    cpp.run("ok", N_NEIGHBORS, threads, False, repeat))
    cpp.close()


def section_local(executable):
    rng = np.random.default_rng(2024)
    locs = rng.uniform(0, 1, (N_DATA, 3)) * EXTENT
    values = np.sin(locs[:, 0] / 150) * np.cos(locs[:, 1] / 200) + locs[:, 2] / 400 + 0.3 * rng.normal(size=N_DATA)
    targets = rng.uniform(0, 1, (N_TARGETS, 3)) * EXTENT
    ellipsoid, covs = model()
    mean = float(values.mean())

    # Locations as (n, 3) arrays and values as 1-D arrays, each converted in one pass.
    no_locs = np.empty((0, 3))
    empty_nb = q.Neighborhood(no_locs)
    print(f"== local: {N_DATA} data, {N_TARGETS} targets, {N_NEIGHBORS} neighbours")
    nb, build = timed(lambda: q.Neighborhood(locs, ellipsoid), repeat=3)
    print(f"kd-tree build (quorvane.Neighborhood, ellipsoid): {build:8.3f} s")

    results = {}
    for kind in ("ok", "sk"):
        def run(n, t=targets, d_locs=locs, d_values=values, neighborhood=nb):
            if kind == "ok":
                return q.compute_ordinary_kriging(t, d_locs, d_values, covs, neighborhood, N_NEIGHBORS, n_threads=n)
            return q.compute_simple_kriging(t, d_locs, d_values, covs, mean, neighborhood, N_NEIGHBORS,
                                            n_threads=n)
        run(THREADS)  # warm-up
        one, t1, tn = timed_threads(run, (3, 5))
        # What the call spends outside the library (single-threaded, with the
        # interpreter lock): converting the data (the call without targets), and
        # converting the targets and the results (the call without data, whose
        # targets have no neighbour).
        _, c_data = timed(lambda: run(1, t=no_locs), repeat=3)
        _, c_targets = timed(lambda: run(1, d_locs=no_locs, d_values=[], neighborhood=empty_nb), repeat=3)
        t0 = c_data + c_targets
        results[kind] = (one, t1 - t0)
        for label, n, t in (("1 thread", 1, t1), (f"{THREADS} threads", THREADS, tn)):
            print(f"{kind.upper()} {label:>10}: {N_TARGETS / t:10,.0f} targets/s per call ({t:6.3f} s), "
                  f"{N_TARGETS / (t - t0):10,.0f} targets/s in the library (conversions {t0:5.3f} s)")
        eff = ((t1 - t0) / (tn - t0)) / THREADS
        print(f"{kind.upper()} library speed-up {(t1 - t0) / (tn - t0):5.2f} on {THREADS} "
              f"threads: parallel efficiency {100 * eff:5.1f} %")

    # The same problem with SciPy and NumPy on a subset of the targets.
    m = ellipsoid.matrix()
    scaled_locs, scaled_targets = locs @ m.T, targets[:N_REFERENCE] @ m.T
    tree, scipy_build = timed(lambda: cKDTree(scaled_locs, leafsize=10))
    print(f"kd-tree build (scipy cKDTree):                    {scipy_build:8.3f} s")
    for kind in ("ok", "sk"):
        ref, tr = timed(lambda: numpy_kriging(tree, scaled_locs, values, scaled_targets, kind, mean))
        ours, t1 = results[kind]
        per_ref, per_ours = tr / N_REFERENCE, t1 / N_TARGETS
        diff_e = np.max(np.abs(np.array(ours[0][:N_REFERENCE]) - ref[:, 0]))
        diff_v = np.max(np.abs(np.array(ours[1][:N_REFERENCE]) - ref[:, 1]))
        print(f"{kind.upper()} scipy+numpy per target: {1e6 * per_ref:8.1f} us ({N_REFERENCE} targets), "
              f"quorvane 1 thread: {1e6 * per_ours:6.2f} us -> ratio {per_ref / per_ours:6.1f}x "
              f"(max |diff| estimate {diff_e:.1e}, variance {diff_v:.1e})")

    print_neighbour_reuse(executable, locs, values, targets, repeats=(3, 5))


def numpy_global(locs, values, targets):
    """Ordinary kriging of every target from every datum in NumPy: the bordered
    system with all targets as right-hand sides, one numpy.linalg.solve.
    Returns the estimates, the variances, and the seconds to set up and to solve."""
    m = q.Ellipsoid(*RANGES, *ANGLES).matrix()
    t0 = time.perf_counter()
    scaled_locs, scaled_targets = locs @ m.T, targets @ m.T
    n = len(locs)
    a = np.ones((n + 1, n + 1))
    a[:n, :n] = cov_isotropic(cdist(scaled_locs, scaled_locs))
    a[n, n] = 0.0
    b = np.ones((n + 1, len(targets)))
    b[:n] = cov_isotropic(cdist(scaled_locs, scaled_targets))
    t1 = time.perf_counter()
    x = np.linalg.solve(a, b)
    t2 = time.perf_counter()
    estimates = values @ x[:n]
    variances = np.maximum(NUGGET + SILL - np.einsum("ij,ij->j", x, b), 1e-10)
    return estimates, variances, t1 - t0, t2 - t1


def global_case():
    rng = np.random.default_rng(11)
    locs = rng.uniform(0, 1, (N_GLOBAL_DATA, 3)) * SMALL_EXTENT
    values = rng.normal(size=N_GLOBAL_DATA)
    targets = rng.uniform(0, 1, (N_GLOBAL_TARGETS, 3)) * SMALL_EXTENT
    return locs, values, targets


def section_global(executable):
    locs, values, targets = global_case()
    _, covs = model()
    nb = q.Neighborhood(locs)
    print(f"== global: {N_GLOBAL_DATA} data, {N_GLOBAL_TARGETS} targets, every datum a neighbour")

    def run(n):
        return q.compute_ordinary_kriging(targets, locs, values, covs, nb, N_GLOBAL_DATA, n_threads=n)

    ours, t1, tn = timed_threads(run, (1, 2))
    print(f"quorvane OK  1 thread: {t1:7.3f} s ({N_GLOBAL_TARGETS / t1:8,.0f} targets/s); {THREADS} threads: "
          f"{tn:7.3f} s ({N_GLOBAL_TARGETS / tn:8,.0f} targets/s)")
    print(f"peak memory (VmHWM) after quorvane: {status_mib('VmHWM'):8.1f} MB")

    cpp = CppBench(executable, locs, values, targets, search=False)
    few = max(2, THREADS)
    handle, few_file = tempfile.mkstemp(prefix=f"quorvane-bench-kriging-{os.getpid()}-", suffix=".bin")
    os.close(handle)
    targets[:few].tofile(few_file)
    print("C++ benchmark, ordinary kriging:")
    for threads in (1, THREADS):
        print_reuse(f"{threads} thread(s)", cpp.run("ok", N_GLOBAL_DATA, threads, True, 1),
                    cpp.run("ok", N_GLOBAL_DATA, threads, False, 1, targets_file=few_file), few, N_GLOBAL_TARGETS)
    os.remove(few_file)
    cpp.close()

    estimates, variances, t_setup, t_solve = numpy_global(locs, values, targets)
    one_thread = subprocess.run([sys.executable, __file__, "--numpy-global"], check=True, capture_output=True,
                                text=True, env=dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
                                                    MKL_NUM_THREADS="1")).stdout.split()
    t1_setup, t1_solve = float(one_thread[0]), float(one_thread[1])
    diff_e = np.max(np.abs(np.array(ours[0]) - estimates))
    diff_v = np.max(np.abs(np.array(ours[1]) - variances))
    print(f"numpy.linalg.solve, all targets as right-hand sides: BLAS threads {t_solve:7.3f} s "
          f"(+{t_setup:6.3f} s to set up), 1 thread {t1_solve:7.3f} s (+{t1_setup:6.3f} s)")
    print(f"quorvane / numpy solve: {THREADS} threads {tn / t_solve:5.2f}, 1 thread {t1 / t1_solve:5.2f} "
          f"(max |diff| estimate {diff_e:.1e}, variance {diff_v:.1e})")


def section_grid(executable):
    rng = np.random.default_rng(12)
    locs = rng.uniform(0, 1, (N_GRID_DATA, 3)) * SMALL_EXTENT
    values = rng.normal(size=N_GRID_DATA)
    axes = [(np.arange(n) + 0.5) * e / n for n, e in zip(GRID_SHAPE, SMALL_EXTENT)]
    targets = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, 3)
    ellipsoid, covs = model()
    nb = q.Neighborhood(locs, ellipsoid)
    print(f"== grid: {N_GRID_DATA} data, a {GRID_SHAPE[0]} x {GRID_SHAPE[1]} x {GRID_SHAPE[2]} grid of "
          f"{len(targets)} targets, {N_NEIGHBORS} neighbours")

    def run(n):
        return q.compute_ordinary_kriging(targets, locs, values, covs, nb, N_NEIGHBORS, n_threads=n)

    _, t1, tn = timed_threads(run, (1, 3))
    print(f"quorvane OK  1 thread: {len(targets) / t1:10,.0f} targets/s ({t1:6.3f} s); {THREADS} threads: "
          f"{len(targets) / tn:10,.0f} targets/s ({tn:6.3f} s)")
    print_neighbour_reuse(executable, locs, values, targets, repeats=(1, 3))


def main():
    if sys.argv[1:] == ["--numpy-global"]:
        # The NumPy side of the global section at the thread count of the environment.
        _, _, t_setup, t_solve = numpy_global(*global_case())
        print(t_setup, t_solve)
        return
    sections = {"local": section_local, "global": section_global, "grid": section_grid}
    chosen = sys.argv[1:] or list(sections)
    executable = build_cpp_bench("quorvane_kriging_bench")
    print(f"hardware threads: {THREADS}")
    for name in chosen:
        sections[name](executable)
        print(f"peak memory (VmHWM): {status_mib('VmHWM'):8.1f} MB")
    print("load average during the run (other processes share the cores): %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
