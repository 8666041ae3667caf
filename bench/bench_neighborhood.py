"""Neighborhood: kd-tree build over 500,000 scattered points and k-nearest / radius queries,
against SciPy's cKDTree on the same points.

Both sides are called from Python one query at a time, so the per-query figures include the
call overhead; the build figure of the library includes converting the locations."""

import numpy as np
from scipy.spatial import cKDTree

import quorvane
from timing import timed

N_DATA = 500_000
N_QUERIES = 20_000
K = 30


def main():
    rng = np.random.default_rng(5)
    data = rng.uniform(0, 1000, size=(N_DATA, 3))
    queries = rng.uniform(0, 1000, size=(N_QUERIES, 3))
    radius = 1000 * (K / N_DATA * 3 / (4 * np.pi)) ** (1 / 3)  # about K points per ball

    nb, t_build = timed(lambda: quorvane.Neighborhood(data))
    tree, t_tree = timed(lambda: cKDTree(data, leafsize=10))
    print(f"build, {N_DATA:,} points: Neighborhood {t_build:.3f} s, cKDTree {t_tree:.3f} s")

    _, t_knn = timed(lambda: [nb.find_neighbors(c, K) for c in queries])
    _, t_knn_ref = timed(lambda: [tree.query(c, K) for c in queries])
    print(f"{K}-nearest: Neighborhood {N_QUERIES / t_knn:10,.0f} queries/s, "
          f"cKDTree {N_QUERIES / t_knn_ref:10,.0f} queries/s (ratio {t_knn_ref / t_knn:.2f})")

    _, t_rad = timed(lambda: [nb.find_neighbors(c, radius) for c in queries])
    _, t_rad_ref = timed(lambda: [tree.query_ball_point(c, radius, return_sorted=True) for c in queries])
    print(f"radius {radius:.2f}: Neighborhood {N_QUERIES / t_rad:10,.0f} queries/s, "
          f"cKDTree {N_QUERIES / t_rad_ref:10,.0f} queries/s (ratio {t_rad_ref / t_rad:.2f})")


if __name__ == "__main__":
    main()
