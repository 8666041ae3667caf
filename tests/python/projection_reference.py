"""The library's kernels and the projection formula, written with NumPy."""
import numpy as np

KERNELS = {
    "spherical": lambda h: np.where(h > 1, 0.0, 1 - 1.5 * h + 0.5 * h**3),
    "gaussian": lambda h: np.exp(-3 * h * h),
    "exponential": lambda h: np.exp(-3 * h),
    "idw": lambda h: np.where(h < 1e-6, 1e6, 1 / np.maximum(h, 1e-6) ** 2),
    "nugget": lambda h: np.where(h < 1e-8, 1.0, 0.0),
}


def projection_values(triples, kernel, u):
    """sum_j w_j K(|u - c_j| b_j) / sum_j K(|u - c_j| b_j) at every u."""
    t = np.asarray(triples, float)[: len(triples) // 3 * 3].reshape(-1, 3)
    u = np.asarray(u, float)[:, None]
    k = KERNELS[kernel](np.abs(u - t[:, 0]) * t[:, 1])
    with np.errstate(invalid="ignore", divide="ignore"):
        return (k * t[:, 2]).sum(axis=1) / k.sum(axis=1)
