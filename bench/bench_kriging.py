"""Speed of 3-D ordinary and simple kriging: 500,000 scattered data, 100,000
targets, 30 neighbours, an anisotropic spherical model with a nugget, searched in
the model's anisotropic space. Reports targets per second at 1 thread and at all
threads, the kd-tree build time and the peak memory, and in the same run times a
plain SciPy cKDTree + NumPy per-target solve of the same problem on a subset of
the targets (its per-target time extrapolated), checking that both agree."""
import os
import resource
import time

import numpy as np
from scipy.spatial import cKDTree

import quorvane as q

N_DATA = 500_000
N_TARGETS = 100_000
N_NEIGHBORS = 30
N_REFERENCE = 2_000
EXTENT = np.array([2000.0, 2000.0, 400.0])
NUGGET, SILL = 0.1, 0.9
RANGES, ANGLES = (300.0, 150.0, 50.0), (30.0, 10.0, 0.0)


def peak_memory_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def timed(f, repeat=1):
    """The result and the best time of repeat runs (other processes share the cores)."""
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = f()
        best = min(best, time.perf_counter() - t0)
    return result, best


def numpy_kriging(tree, scaled_locs, values, scaled_targets, kind, mean=0.0):
    """One target at a time: cKDTree query, then the covariance matrix and the
    solve in NumPy, in the model's isotropic space (spherical of range 1)."""
    def cov(d):
        c = np.where(d > 1, 0.0, SILL * (1 - 1.5 * d + 0.5 * d**3))
        return c + np.where(d < 1e-8, NUGGET, 0.0)

    out = np.empty((len(scaled_targets), 2))
    for t, x in enumerate(scaled_targets):
        _, idx = tree.query(x, N_NEIGHBORS)
        p = scaled_locs[idx]
        a = cov(np.linalg.norm(p[:, None, :] - p[None, :, :], axis=2))
        k = cov(np.linalg.norm(p - x, axis=1))
        if kind == "ok":
            a = np.block([[a, np.ones((N_NEIGHBORS, 1))], [np.ones((1, N_NEIGHBORS)), np.zeros((1, 1))]])
            k = np.append(k, 1.0)
        w = np.linalg.solve(a, k)
        est = w[:N_NEIGHBORS] @ values[idx]
        if kind == "sk":
            est += (1 - w.sum()) * mean
        out[t] = est, max(NUGGET + SILL - w @ k, 1e-10)
    return out


def main():
    threads = q.check_n_threads(0)
    rng = np.random.default_rng(2024)
    locs = rng.uniform(0, 1, (N_DATA, 3)) * EXTENT
    values = np.sin(locs[:, 0] / 150) * np.cos(locs[:, 1] / 200) + locs[:, 2] / 400 + 0.3 * rng.normal(size=N_DATA)
    targets = rng.uniform(0, 1, (N_TARGETS, 3)) * EXTENT
    ellipsoid = q.Ellipsoid(*RANGES, *ANGLES)
    covs = [q.Covariance.nugget(NUGGET), q.Covariance.spherical(SILL, ellipsoid)]
    mean = float(values.mean())

    # Locations as (n, 3) arrays (converted in one pass), values as a list.
    values_list = values.tolist()
    no_locs = np.empty((0, 3))
    empty_nb = q.Neighborhood(no_locs)
    print(f"hardware threads: {threads}; {N_DATA} data, {N_TARGETS} targets, {N_NEIGHBORS} neighbours")
    nb, build = timed(lambda: q.Neighborhood(locs, ellipsoid), repeat=3)
    print(f"kd-tree build (quorvane.Neighborhood, ellipsoid): {build:8.3f} s")

    results = {}
    for kind in ("ok", "sk"):
        def run(n, t=targets, d_locs=locs, d_values=values_list, neighborhood=nb):
            if kind == "ok":
                return q.compute_ordinary_kriging(t, d_locs, d_values, covs, neighborhood, N_NEIGHBORS, n_threads=n)
            return q.compute_simple_kriging(t, d_locs, d_values, covs, mean, neighborhood, N_NEIGHBORS,
                                            n_threads=n)
        run(threads)  # warm-up
        one, t1 = timed(lambda: run(1), repeat=3)
        many, tn = timed(lambda: run(threads), repeat=5)
        assert one == many
        # What the call spends outside the library (single-threaded, with the
        # interpreter lock): converting the data (the call without targets), and
        # converting the targets and the results (the call without data, whose
        # targets have no neighbour).
        _, c_data = timed(lambda: run(1, t=no_locs), repeat=3)
        _, c_targets = timed(lambda: run(1, d_locs=no_locs, d_values=[], neighborhood=empty_nb), repeat=3)
        t0 = c_data + c_targets
        results[kind] = (one, t1 - t0)
        for label, n, t in (("1 thread", 1, t1), (f"{threads} threads", threads, tn)):
            print(f"{kind.upper()} {label:>10}: {N_TARGETS / t:10,.0f} targets/s per call ({t:6.3f} s), "
                  f"{N_TARGETS / (t - t0):10,.0f} targets/s in the library (conversions {t0:5.3f} s)")
        eff = ((t1 - t0) / (tn - t0)) / threads
        print(f"{kind.upper()} library speed-up {(t1 - t0) / (tn - t0):5.2f} on {threads} "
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
    print(f"peak memory (ru_maxrss): {peak_memory_mb():8.1f} MB")
    print("load average during the run (other processes share the cores): %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
