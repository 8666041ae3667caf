"""A Fourier-integral realisation recomputed independently with NumPy's FFT:
the tabulated correlation on the lags, the half spectrum, one phase per
element drawn in row-major order from the engine seeded by the first output
of the seed's engine (one thread), the Hermitian planes, the unnormalised
backward transform and the lags copied onto the cells."""
import math

import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937, canonical

RESOLUTION = 2000000


def spherical(h):
    return np.where(h < 1, 1 - 1.5 * h + 0.5 * h**3, 0.0)


def tabulated(h):
    # The kernel table holds the model at i / resolution and is read at floor.
    t = np.floor(RESOLUTION * h)
    return np.where(t < RESOLUTION, spherical(t / RESOLUTION), 0.0)


def lags(n):
    return np.arange(-(n // 2), n - n // 2)


def model_values(extent, counts, seed, sill, points):
    counts = np.array(counts)
    cell = 1.5 * np.array(extent) / counts + 1e-20
    origin = -2 * cell
    nx, ny, nz = counts
    N = nx * ny * nz
    corr = np.zeros((nx, ny, nz))
    for i in lags(nx):
        for j in lags(ny):
            for k in lags(nz):
                corr[i, j, k] = tabulated(math.sqrt((i * cell[0]) ** 2 + (j * cell[1]) ** 2 + (k * cell[2]) ** 2))
    spectrum = np.fft.rfftn(corr)
    master = MT19937(seed)
    engine = MT19937(master())
    nzh = nz // 2 + 1
    for i in range(nx):
        for j in range(ny):
            for k in range(nzh):
                a = math.sqrt(abs(spectrum[i, j, k]) / N)
                phi = math.pi * (-1 + 2 * canonical(engine))
                spectrum[i, j, k] = a * complex(math.cos(phi), math.sin(phi))
    for kz in {0, nz // 2} if nz % 2 == 0 else {0}:
        for i in range(nx):
            for j in range(ny):
                mi, mj = (nx - i) % nx, (ny - j) % ny
                e, m = (i * ny + j) * nzh + kz, (mi * ny + mj) * nzh + kz
                if e == m:
                    spectrum[i, j, kz] = math.sqrt(2) * spectrum[i, j, kz].real
                elif e > m:
                    spectrum[i, j, kz] = np.conj(spectrum[mi, mj, kz])
    field = np.fft.irfftn(spectrum, s=(nx, ny, nz), axes=(0, 1, 2)) * N
    grid = np.zeros((nx, ny, nz))
    for ci in range(nx):
        for cj in range(ny):
            for ck in range(nz):
                li, lj, lk = (ci - nx // 2, cj - ny // 2, ck - nz // 2)
                li, lj, lk = (nx // 2 if nx % 2 == 0 and ci == nx - 1 else li,
                              ny // 2 if ny % 2 == 0 and cj == ny - 1 else lj,
                              nz // 2 if nz % 2 == 0 and ck == nz - 1 else lk)
                grid[ci, cj, ck] = field[li % nx, lj % ny, lk % nz]
    out = []
    for p in points:
        c = np.clip(np.trunc((p - origin) / cell), 0, counts - 1).astype(int)
        out.append(math.sqrt(sill) * grid[tuple(c)])
    return np.array(out)


@pytest.mark.parametrize("extent, counts", [
    ((2.0, 1.5, 1.0), (6, 5, 4)),
    ((2.0, 1.5, 1.0), (5, 4, 3)),
    ((2.0, 1.5, 0.0), (6, 6, 8)),  # flat: one z cell
])
@pytest.mark.parametrize("seed", [11, -3])
def test_fim_matches_an_independent_computation(extent, counts, seed):
    sill = 2.5
    cov = q.Covariance.spherical(sill, q.Ellipsoid(1, 1, 1, 90, 0, 0))
    corners = [np.zeros(3), np.array(extent)]
    counts_used = tuple(c if e > 0 else 1 for c, e in zip(counts, extent))
    rng = np.random.default_rng(4)
    points = rng.uniform(-0.5, 1.0, size=(40, 3)) * np.array([3.0, 2.5, 1.8])
    expected = model_values(extent, counts_used, seed, sill, points)
    got = np.array(q.FIM(corners, cov, seed, *counts, 1).simulate(list(points), 1))
    # Round-off of two FFT libraries, enlarged where a spectral modulus near 0
    # passes through the square root; a wrong draw or plane differs by O(1).
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-7)
