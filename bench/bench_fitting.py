"""Speed of the fitting and ensemble services.

- Ensemble estimation of 100,000 targets from 50,000 data with 8 local models
  (16 neighbours, the 4 nearest models per target), at 1 thread and all
  threads, against ordinary kriging of the same targets with one model (the
  ratio says what the blend of several local krigings costs), and against a
  SciPy cKDTree + NumPy per-target solve of the same blend on a subset.
- Local ellipsoid fits over 20 folds of 400 points: by IDW search, and by least
  squares at 1 thread and all threads.
- The least-squares fit of a nested model (two anisotropic spherical structures
  and a nugget) to its exact 64^3 variogram map, 20 solver iterations, at 1
  thread and all threads, with and without a Cauchy loss, against SciPy's
  least_squares on the same residuals from the same start.
Peak memory is reported at the end. Sections can be chosen by name:
`python bench/bench_fitting.py [ensemble] [local] [varmap]`."""
import os
import sys

import numpy as np
from scipy.optimize import least_squares
from scipy.spatial import cKDTree

import quorvane as q
from timing import status_mib, timed

N_DATA = 50_000
N_TARGETS = 100_000
N_NEIGHBORS = 16
N_MODELS = 8
N_COV_NEIS = 4
N_REFERENCE = 1_000
EXTENT = np.array([1000.0, 1000.0, 100.0])
HW = os.cpu_count()


def thread_label(threads):
    return "1 thread" if threads == 1 else f"{HW} threads"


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


def bench_ensemble(rng):
    locs = rng.uniform(0, 1, (N_DATA, 3)) * EXTENT
    values = np.sin(locs[:, 0] / 80) + np.cos(locs[:, 1] / 50) + 0.1 * rng.normal(size=N_DATA)
    targets = rng.uniform(0, 1, (N_TARGETS, 3)) * EXTENT
    lc, centers, specs, errors = local_models(rng)
    search = q.Ellipsoid(200, 200, 200, 90, 0, 0)
    nei = q.Neighborhood(locs, search)
    print(f"ensemble estimation: {N_TARGETS} targets, {N_DATA} data, {N_MODELS} local models "
          f"({N_COV_NEIS} per target), {N_NEIGHBORS} neighbours")
    single = lc.covariances[0]
    for threads in (1, 0):
        est, t_ens = timed(lambda: q.ensemble_estimation(targets, locs, values, lc, search, N_NEIGHBORS, 1.0,
                                                         N_COV_NEIS, -1, 3.0, 0.5, n_threads=threads, data_nei=nei))
        _, t_ok = timed(lambda: q.compute_ordinary_kriging(targets, locs, values, single, nei, N_NEIGHBORS,
                                                           n_threads=threads))
        print(f"  {thread_label(threads):>10}: ensemble {N_TARGETS / t_ens:12,.0f} targets/s   ordinary kriging "
              f"{N_TARGETS / t_ok:12,.0f} targets/s   ensemble / kriging time {t_ens / t_ok:5.2f} "
              f"(about {N_COV_NEIS} krigings per target)")
    reference, t_np = timed(lambda: numpy_ensemble(locs, values, targets[:N_REFERENCE], centers, specs, errors,
                                                   search.matrix()))
    print(f"  NumPy/SciPy per-target blend: {N_REFERENCE / t_np:12,.0f} targets/s   "
          f"quorvane at all threads is {t_np / N_REFERENCE / (t_ens / N_TARGETS):,.0f}x faster; "
          f"max |difference| {np.max(np.abs(np.array(est[:N_REFERENCE]) - reference)):.1e}")


def bench_local(rng):
    fold_locs = rng.uniform(0, 1, (8000, 3)) * EXTENT
    fold_values = np.sin(fold_locs[:, 0] / 80) + 0.1 * rng.normal(size=8000)
    params = q.EllipsoidOptimizationParameters(n_rays=40, n_scales=3, n_iterations=40, n_iterations_without_upgrade=20,
                                               n_centers=4, max_nei_size=100, n_threads=0)
    lcs, t_local = timed(lambda: q.optimize_local_ellipsoids(fold_locs, fold_values, q.Kernel.spherical, 0.05, 0.5, 20,
                                                             1.0, 400, params))
    print(f"local ellipsoid fits by IDW search: {len(lcs.centers)} folds of 400 points, 40 + 40 candidates each, "
          f"{HW} threads: {t_local:.2f} s ({len(lcs.centers) / t_local:.2f} folds/s)")
    for threads in (1, 0):
        lsq_params = q.EllipsoidLBFGSParameters(n_iterations=50, n_threads=threads)
        lsq, t_lsq = timed(lambda: q.optimize_local_ellipsoids_using_lbfgs(fold_locs, fold_values, "spherical", 20, 4,
                                                                            1.0, 400, 100, 300.0, lsq_params))
        print(f"local ellipsoid fits by least squares: {len(lsq.centers)} folds of 400 points (4 sub-folds, "
              f"7 partitions each, 50 iterations), {thread_label(threads)}: {t_lsq:.2f} s "
              f"({len(lsq.centers) / t_lsq:.2f} folds/s)")


MAP_MODEL = [(0.6, (30, 15, 8)), (0.3, (80, 40, 20))]
MAP_NUGGET = 0.1
MAP_BOUNDS = (1, 1, 1, 120, 60, 30)
MAP_ITERATIONS = 20


def exact_map():
    model = [q.Covariance.nugget(MAP_NUGGET)] + [q.Covariance.spherical(s, q.Ellipsoid(*r, 90, 0, 0))
                                                 for s, r in MAP_MODEL]
    g = (np.arange(64) - 32) * 3.0
    lags = np.array(np.meshgrid(g, g, g, indexing="ij")).reshape(3, -1).T
    return lags, 1.0 - np.array(q.covariance_computer(model).simulate(lags, 0))


def rotation_scaling(r, a):
    """The structures' matrix, written as the library defines it."""
    c, s = np.cos(a), np.sin(a)
    z = np.array([[c[0], s[0], 0], [-s[0], c[0], 0], [0, 0, 1]])
    y = np.array([[c[1], 0, -s[1]], [0, 1, 0], [s[1], 0, c[1]]])
    x = np.array([[1, 0, 0], [0, c[2], s[2]], [0, -s[2], c[2]]])
    return np.diag(1 / np.asarray(r)) @ x @ y @ z


def scipy_varmap_fit(lags, gamma, b):
    """The same weighted residuals (distance weighting with exponent b, no lag
    shorter than 1e-10, soft_power) minimised by SciPy's trust-region
    reflective least squares with a finite-difference Jacobian, from the same
    start under the same bounds."""
    lo_r, hi_r = np.array(MAP_BOUNDS[:3], float), np.array(MAP_BOUNDS[3:], float)
    norms = np.linalg.norm(lags, axis=1)
    w = (1 / (norms / (np.linalg.norm(hi_r) / 3) + 1e-4)) ** b
    w = len(lags) * w / w.sum()
    keep = norms >= 1e-10
    h, g, w = lags[keep], gamma[keep], w[keep]

    def residuals(p):
        total = p[0] + p[7] + p[14]
        c = 0.0
        for s in (0, 7):
            d = np.linalg.norm(h @ rotation_scaling(p[s + 1:s + 4], p[s + 4:s + 7]).T, axis=1)
            c = c + p[s] / total * np.where(d > 1, 0.0, 1 - 1.5 * d + 0.5 * d**3)
        e = 2 * ((1 - c) - g)
        return np.where(np.abs(e) <= 1, e, np.sign(e) * (2 * np.sqrt(np.abs(e)) - 1)) * w

    start = np.array([0.5, *(lo_r + hi_r) / 2, 0, 0, 0] * 2 + [1e-4])
    lower = np.array([1e-4, *lo_r, -np.inf, -np.inf, -np.inf] * 2 + [1e-4])
    upper = np.array([1.0, *hi_r, np.inf, np.inf, np.inf] * 2 + [1.0])
    return least_squares(residuals, start, bounds=(lower, upper), method="trf", max_nfev=4 * MAP_ITERATIONS)


def fitted(model):
    """Sorted (range r1, sill) of the structures and the nugget's sill."""
    parts = sorted((c.ellipsoid().info().r1(), c.sill()) for c in model if c.type() != "nugget")
    nugget = sum(c.sill() for c in model if c.type() == "nugget")
    return ", ".join(f"r1 {r:.1f} sill {s:.3f}" for r, s in parts) + f", nugget {nugget:.3f}"


def bench_varmap():
    lags, gamma = exact_map()
    n = len(lags)
    print(f"variogram-map fit: exact map of 64^3 lags, 2 spherical structures and a nugget "
          f"(true: r1 30 sill 0.6, r1 80 sill 0.3, nugget 0.1), {MAP_ITERATIONS} iterations, b = 1")
    for cauchy, runs in ((0.0, (1, 0)), (0.05, (0,))):
        for threads in runs:
            model, t_fit = timed(lambda: q.extract_covariance_from_varmap(
                lags, gamma, [1.0] * n, 2, "spherical", *MAP_BOUNDS, 1.0, MAP_ITERATIONS, 1.0, cauchy, 0.0, 10.0, 1,
                threads, False))
            loss = "Cauchy loss 0.05 (one block per lag)" if cauchy else "no loss (blocks of lags)"
            print(f"  {loss}, {thread_label(threads)}: {t_fit:.2f} s ({n / t_fit:,.0f} lags/s for the whole fit): "
                  f"{fitted(model)}")
    result, t_scipy = timed(lambda: scipy_varmap_fit(lags, gamma, 1.0))
    p = result.x
    total = p[0] + p[7] + p[14]
    print(f"  SciPy least_squares (trf, 2-point Jacobian, {result.nfev} evaluations): {t_scipy:.2f} s: "
          f"r1 {p[1]:.1f} sill {p[0] / total:.3f}, r1 {p[8]:.1f} sill {p[7] / total:.3f}, nugget {p[14] / total:.3f} "
          f"(final cost {result.cost:.3g}; structures unsorted)")


def main():
    sections = sys.argv[1:] or ["ensemble", "local", "varmap"]
    rng = np.random.default_rng(0)
    if "ensemble" in sections:
        bench_ensemble(rng)
    if "local" in sections:
        bench_local(np.random.default_rng(1))
    if "varmap" in sections:
        bench_varmap()
    print(f"peak memory (VmHWM): {status_mib('VmHWM'):.0f} MB")


if __name__ == "__main__":
    main()
