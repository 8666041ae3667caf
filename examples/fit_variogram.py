"""Fit a nested anisotropic covariance model to the FFT variogram of a gridded field.

A field is simulated with a known model (nugget 0.1, spherical ranges 30 x 12 x 6 at azimuth 60),
its variogram is computed through the FFT variogram map, and a nugget + one spherical structure is
fitted to the binned variogram by bounded least squares. The fitted model comes back close to the one
that made the field.
"""
import numpy as np
import quorvane as q

true_model = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 12, 6, 60, 0, 0))]

grid = q.CartesianGrid(np.array([80.0, 80.0, 20.0]), (80, 80, 20))      # 1 x 1 x 1 cells
cells = np.array(grid.locations())
field = q.TBSIM(grid.corners(), true_model, seed=7).simulate(cells)       # one realisation per cell

variogram = q.compute_variogram(grid, field, n_directions=60, n_lags=12, bandwidth=0.5,
                                seed=3, nx=80, ny=80, nz=20)
lags = np.array(variogram.lags())
values = np.array(variogram.variogram())
pairs = np.array(variogram.npairs(), dtype=float)

fitted = q.extract_covariance_from_varmap(
    lags, values, pairs, n_structures=1, cov_kernel="spherical",
    min_r1=1, min_r2=1, min_r3=1, max_r1=60, max_r2=60, max_r3=20, total_sill=float(np.var(field)),
    n_iterations=100, b=0.0, cauchy_loss=0.0, regularization_const=0.0, threshold=10.0, seed=0,
    debug=False)

print(f"{len(lags)} lags from {len(field)} cells, field variance {np.var(field):.3f}")
for structure in fitted:
    print(f"type {structure.type()}, sill {structure.sill():.3f}, {structure.ellipsoid()}")
