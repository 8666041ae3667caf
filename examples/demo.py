"""The main road of quorvane: krige a regular grid from scattered data.

A few thousand scattered samples of a smooth anisotropic field plus noise are
indexed in a kd-tree; ordinary kriging with 24 neighbours estimates a 300 x 300
grid of targets on all cores; k-fold cross validation scores the model. With
matplotlib installed, the estimate and the kriging variance are saved as a PNG."""
import time

import numpy as np

import quorvane

rng = np.random.default_rng(7)

# Scattered data: a smooth field, elongated towards azimuth 60 degrees, plus noise.
n_data = 4000
extent = np.array([1000.0, 1000.0])
xy = rng.uniform(0, 1, (n_data, 2)) * extent
u = (xy[:, 0] * np.sin(np.radians(60)) + xy[:, 1] * np.cos(np.radians(60))) / 250
v = (xy[:, 0] * np.cos(np.radians(60)) - xy[:, 1] * np.sin(np.radians(60))) / 90
values = np.sin(u) + 0.8 * np.cos(v) + 0.15 * rng.normal(size=n_data)
data_locs = list(np.column_stack([xy, np.zeros(n_data)]))

# Covariance model: nugget + spherical with ranges 400 (azimuth 60) and 150.
model = [quorvane.Covariance.nugget(0.05),
         quorvane.Covariance.spherical(0.95, quorvane.Ellipsoid(400, 150, 10, 60, 0, 0))]

# A regular 300 x 300 grid of targets.
nx = ny = 300
gx, gy = np.meshgrid((np.arange(nx) + 0.5) * extent[0] / nx, (np.arange(ny) + 0.5) * extent[1] / ny, indexing="ij")
targets = list(np.column_stack([gx.ravel(), gy.ravel(), np.zeros(nx * ny)]))

t0 = time.perf_counter()
neighborhood = quorvane.Neighborhood(data_locs)
estimates, variances = quorvane.compute_ordinary_kriging(targets, data_locs, values.tolist(), model, neighborhood,
                                                         max_neighbors=24)
elapsed = time.perf_counter() - t0
estimates, variances = np.array(estimates).reshape(nx, ny), np.array(variances).reshape(nx, ny)

t1 = time.perf_counter()
errors = np.array(quorvane.kfold_cross_validation_using_ok(data_locs, values.tolist(), model, max_distance=300.0,
                                                           n_threads=0))
cv_time = time.perf_counter() - t1
finite = errors[np.isfinite(errors)]

print(f"threads: {quorvane.check_n_threads()}; {n_data} data, {nx * ny} targets, 24 neighbours")
print(f"ordinary kriging: {elapsed:.2f} s, {nx * ny / elapsed:,.0f} targets/s (kd-tree included)")
print(f"estimate range [{estimates.min():.2f}, {estimates.max():.2f}], "
      f"kriging variance range [{variances.min():.3f}, {variances.max():.3f}]")
print(f"k-fold cross validation (ordinary kriging, 15 partitions per datum): {cv_time:.2f} s, "
      f"mean absolute error {np.mean(np.abs(finite)):.3f} standard deviations over {finite.size} estimates")


def save_pair(grids, titles, filename, points=None):
    """Two maps of the grid side by side, as a PNG (when matplotlib is installed)."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print(f"matplotlib is not installed: no {filename}")
        return
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.8), constrained_layout=True)
    for ax, grid, title in zip(axes, grids, titles):
        image = ax.imshow(grid.T, origin="lower", extent=(0, extent[0], 0, extent[1]), cmap="viridis")
        ax.set_title(title)
        fig.colorbar(image, ax=ax, shrink=0.85)
    if points is not None:
        axes[0].scatter(points[:, 0], points[:, 1], s=2, c="white", alpha=0.6)
    fig.savefig(filename, dpi=110)
    print(f"saved {filename}")


save_pair((estimates, variances), ("ordinary kriging estimate", "kriging variance"), "kriging_demo.png",
          points=xy[:400])


def simulation_demo():
    """An unconditional turning-bands realisation of the same model on a 200 x 200 grid, and a realisation
    conditioned on the data by ordinary kriging of the residuals: it honours the data where they are
    dense and keeps the model's variability between them."""
    n = 200
    sx, sy = np.meshgrid((np.arange(n) + 0.5) * extent[0] / n, (np.arange(n) + 0.5) * extent[1] / n, indexing="ij")
    grid_locs = list(np.column_stack([sx.ravel(), sy.ravel(), np.zeros(n * n)]))
    corners = [np.zeros(3), np.array([extent[0], extent[1], 0.0])]

    t0 = time.perf_counter()
    realisation = quorvane.TBSIM(corners, model, 11)  # 600 lines per structure
    unconditional = np.array(realisation.simulate(grid_locs)).reshape(n, n)
    t1 = time.perf_counter()
    conditional = np.array(quorvane.simulate(realisation, quorvane.OrdinaryKriging(model, 24), grid_locs,
                                             quorvane.Neighborhood(data_locs), data_locs,
                                             values.tolist())).reshape(n, n)
    t2 = time.perf_counter()
    print(f"turning bands realisation of {n * n} cells: {t1 - t0:.2f} s; "
          f"mean {unconditional.mean():.2f}, variance {unconditional.var():.2f} (model sill 1.00)")
    print(f"conditional realisation (ordinary kriging of the residuals, 24 neighbours): {t2 - t1:.2f} s; "
          f"range [{conditional.min():.2f}, {conditional.max():.2f}]")
    save_pair((unconditional, conditional), ("unconditional realisation", "conditional realisation"),
              "simulation_demo.png")


simulation_demo()
