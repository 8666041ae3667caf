"""NumPy reference computations for the estimation tests: covariance models whose
anisotropy matrices are built here (not by the library), and kriging systems
assembled and solved with NumPy."""

import numpy as np

import quorvane


def rotation(axis, degrees):
    a = np.radians(degrees)
    c, s = np.cos(a), np.sin(a)
    i, j = [(1, 2), (0, 2), (0, 1)][axis]
    r = np.eye(3)
    r[i, i], r[i, j], r[j, i], r[j, j] = c, -s, s, c
    return r


def anisotropy(ranges, angles):
    """diag(1/r) times rotations about z, y and x: maps lags to a space where the
    range is 1 in every direction."""
    r = rotation(0, angles[2]) @ rotation(1, angles[1]) @ rotation(2, angles[0])
    return np.diag(1.0 / np.asarray(ranges, float)) @ r


KERNELS = {
    "spherical": lambda x: np.where(x > 1, 0.0, 1 - 1.5 * x + 0.5 * x**3),
    "exponential": lambda x: np.exp(-3 * x),
    "gaussian": lambda x: np.exp(-3 * x**2),
    "nugget": lambda x: np.where(x < 1e-8, 1.0, 0.0),
}


class Model:
    """A covariance model as library objects and as a NumPy function of lags."""

    def __init__(self, structures):
        # structures: list of (kind, sill, matrix or None for the nugget)
        self.structures = structures
        self.covs = []
        for kind, sill, m in structures:
            if kind == "nugget":
                self.covs.append(quorvane.Covariance.nugget(sill))
            else:
                self.covs.append(getattr(quorvane.Covariance, kind)(sill, quorvane.Ellipsoid(m)))

    def __call__(self, h):
        h = np.atleast_2d(np.asarray(h, float))
        c = np.zeros(len(h))
        for kind, sill, m in self.structures:
            x = np.linalg.norm(h, axis=1) if m is None else np.linalg.norm(h @ m.T, axis=1)
            c += sill * KERNELS[kind](x)
        return c

    def matrix(self, a, b):
        a, b = np.asarray(a, float), np.asarray(b, float)
        lags = (a[:, None, :] - b[None, :, :]).reshape(-1, 3)
        return self(lags).reshape(len(a), len(b))


def anisotropic_model():
    return Model([
        ("nugget", 0.1, None),
        ("spherical", 0.5, anisotropy((60, 30, 12), (30, 10, 5))),
        ("exponential", 0.4, anisotropy((90, 70, 25), (120, -5, 0))),
    ])


def krige(model, data_locs, data, target, mean=None):
    """Simple kriging (mean given) or ordinary kriging (mean None) of one target
    from all the given data: (estimate, variance) without any floor."""
    data_locs = np.asarray(data_locs, float)
    n = len(data_locs)
    k = model.matrix(data_locs, [target])[:, 0]
    c0 = model(np.zeros(3))[0]
    if mean is not None:
        w = np.linalg.solve(model.matrix(data_locs, data_locs), k)
        return w @ data + (1 - w.sum()) * mean, c0 - w @ k
    a = np.ones((n + 1, n + 1))
    a[:n, :n] = model.matrix(data_locs, data_locs)
    a[n, n] = 0
    rhs = np.append(k, 1.0)
    sol = np.linalg.solve(a, rhs)
    return sol[:n] @ data, c0 - sol @ rhs


def random_data(n, seed, extent=(100, 100, 30)):
    rng = np.random.default_rng(seed)
    locs = rng.uniform(0, 1, (n, 3)) * np.asarray(extent, float)
    values = np.sin(locs[:, 0] / 15) + np.cos(locs[:, 1] / 20) + 0.2 * rng.normal(size=n)
    return locs, values


KRIGING_SETUP = """
    import numpy as np
    import quorvane
    rng = np.random.default_rng(1)
    L = [list(x) for x in rng.uniform(0, 10, (40, 3))]
    D = list(rng.normal(size=40))
    T = [list(x) for x in rng.uniform(0, 10, (5, 3))]
    C = [quorvane.Covariance.spherical(1.0, quorvane.Ellipsoid(5, 5, 5, 90, 0, 0))]
    NB = quorvane.Neighborhood(L)
"""
