"""Speed of the fitting and ensemble services.

- Ensemble estimation of 100,000 targets from 50,000 data with 8 local models
  (16 neighbours, the 4 nearest models per target), at 1 thread and all
  threads, against ordinary kriging of the same targets with one model (the
  ratio says what the blend of several local krigings costs), and against a
  SciPy cKDTree + NumPy per-target solve of the same blend on a subset.
- Local ellipsoid fits by IDW search over 20 folds of 400 points.
Peak memory is reported at the end."""
import os
import resource
import time

import numpy as np
from scipy.spatial import cKDTree

import quorvane as q

N_DATA = 50_000
N_TARGETS = 100_000
N_NEIGHBORS = 16
N_MODELS = 8
N_COV_NEIS = 4
N_REFERENCE = 1_000
EXTENT = np.array([1000.0, 1000.0, 100.0])


def timed(f):
    t0 = time.perf_counter()
    result = f()
    return result, time.perf_counter() - t0


def local_models(rng):
    centers = rng.uniform(0, 1, (N_MODELS, 3)) * EXTENT
    models, specs = [], []
    for k in range(N_MODELS):
        ranges = (rng.uniform(150, 300), rng.uniform(60, 150), rng.uniform(20, 50))
        azimuth = rng.uniform(0, 180)
        specs.append((ranges, azimuth))
        models.append([q.Covariance.nugget(0.1),
                       q.Covariance.spherical(0.9, q.Ellipsoid(*ranges, azimuth, 0, 0))])
    errors = list(rng.uniform(0.5, 1.0, N_MODELS))
    return q.LocalCovariances(list(centers), models, errors), centers, specs, errors


def numpy_ensemble(locs, values, targets, centers, specs, errors, search):
    """Per target: cKDTree neighbours, then per nearest model the ordinary
    kriging system in NumPy, blended with (1/E)^3 weights."""
    tree = cKDTree(locs @ search.T)
    center_tree = cKDTree(centers @ search.T)
    mats = [q.Ellipsoid(*r, az, 0, 0).matrix() for r, az in specs]

    def cov(h, m):
        d = np.linalg.norm(h @ m.T, axis=-1)
        return np.where(d > 1, 0.0, 0.9 * (1 - 1.5 * d + 0.5 * d**3)) + np.where(np.linalg.norm(h, axis=-1) < 1e-8, 0.1, 0)

    z = (values - values.mean()) / values.std()
    out = np.empty(len(targets))
    for t, x in enumerate(targets):
        _, idx = tree.query(search @ x, N_NEIGHBORS)
        _, near = center_tree.query(search @ x, N_COV_NEIS)
        p = locs[idx]
        s = zs = 0.0
        for c in near:
            a = np.ones((N_NEIGHBORS + 1, N_NEIGHBORS + 1))
            a[:N_NEIGHBORS, :N_NEIGHBORS] = cov(p[:, None, :] - p[None, :, :], mats[c])
            a[-1, -1] = 0
            k = np.append(cov(p - x, mats[c]), 1.0)
            e = np.linalg.solve(a, k)[:N_NEIGHBORS] @ z[idx]
            h = (1 / (np.linalg.norm(x - centers[c]) * errors[c])) ** 3
            s, zs = s + h, zs + h * e
        out[t] = values.mean() + values.std() * zs / s
    return out


def main():
    rng = np.random.default_rng(0)
    locs = rng.uniform(0, 1, (N_DATA, 3)) * EXTENT
    values = np.sin(locs[:, 0] / 80) + np.cos(locs[:, 1] / 50) + 0.1 * rng.normal(size=N_DATA)
    targets = rng.uniform(0, 1, (N_TARGETS, 3)) * EXTENT
    lc, centers, specs, errors = local_models(rng)
    search = q.Ellipsoid(200, 200, 200, 90, 0, 0)
    nei = q.Neighborhood(locs, search)
    hw = os.cpu_count()

    print(f"ensemble estimation: {N_TARGETS} targets, {N_DATA} data, {N_MODELS} local models "
          f"({N_COV_NEIS} per target), {N_NEIGHBORS} neighbours")
    single = lc.covariances[0]
    for threads in (1, 0):
        est, t_ens = timed(lambda: q.ensemble_estimation(targets, locs, values, lc, search, N_NEIGHBORS, 1.0,
                                                         N_COV_NEIS, -1, 3.0, 0.5, n_threads=threads, data_nei=nei))
        _, t_ok = timed(lambda: q.compute_ordinary_kriging(targets, locs, values, single, nei, N_NEIGHBORS,
                                                           n_threads=threads))
        label = "1 thread" if threads == 1 else f"{hw} threads"
        print(f"  {label:>10}: ensemble {N_TARGETS / t_ens:12,.0f} targets/s   ordinary kriging "
              f"{N_TARGETS / t_ok:12,.0f} targets/s   ensemble / kriging time {t_ens / t_ok:5.2f} "
              f"(about {N_COV_NEIS} krigings per target)")
    reference, t_np = timed(lambda: numpy_ensemble(locs, values, targets[:N_REFERENCE], centers, specs, errors,
                                                   search.matrix()))
    print(f"  NumPy/SciPy per-target blend: {N_REFERENCE / t_np:12,.0f} targets/s   "
          f"quorvane at all threads is {t_np / N_REFERENCE / (t_ens / N_TARGETS):,.0f}x faster; "
          f"max |difference| {np.max(np.abs(np.array(est[:N_REFERENCE]) - reference)):.1e}")

    fold_locs = rng.uniform(0, 1, (8000, 3)) * EXTENT
    fold_values = np.sin(fold_locs[:, 0] / 80) + 0.1 * rng.normal(size=8000)
    params = q.EllipsoidOptimizationParameters(n_rays=40, n_scales=3, n_iterations=40, n_iterations_without_upgrade=20,
                                               n_centers=4, max_nei_size=100, n_threads=0)
    lcs, t_local = timed(lambda: q.optimize_local_ellipsoids(fold_locs, fold_values, q.Kernel.spherical, 0.05, 0.5, 20,
                                                             1.0, 400, params))
    print(f"local ellipsoid fits by IDW search: {len(lcs.centers)} folds of 400 points, 40 + 40 candidates each, "
          f"{hw} threads: {t_local:.2f} s ({len(lcs.centers) / t_local:.2f} folds/s)")
    print(f"peak memory: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")


if __name__ == "__main__":
    main()
