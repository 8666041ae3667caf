"""Speed of the distributions and of the normal-score transform, each against
its NumPy/SciPy equivalent in the same run. Times include building the Python
lists that the library returns."""
import time

import numpy as np
from scipy import stats

import quorvane as q
from timing import best_of

DRAWS = 10_000_000
SCORES = 1_000_000


def report(label, ours, theirs, their_label):
    print(f"{label:<56} {ours:8.3f} s   {their_label:<34} {theirs:8.3f} s   ratio {ours / theirs:6.2f}")


def numpy_empirical(x, c, n, rng):
    """The same weighted empirical draw, vectorised: pick by cumulative weight, spread by two uniforms."""
    u = rng.random((3, n))
    k = np.searchsorted(c, u[0], side="left")
    a = u[1] / (u[1] + u[2])
    b = 1.0 - a
    km = np.clip(k, 1, len(x) - 2)
    lo = np.where(k == 0, x[0], np.where(k >= len(x) - 1, x[-2], 0.5 * (x[km] + x[km - 1])))
    hi = np.where(k == 0, x[1], np.where(k >= len(x) - 1, x[-1], 0.5 * (x[km + 1] + x[km])))
    return np.where(k == len(x), x[-1], a * lo + b * hi)


def main():
    threads = q.check_n_threads(0)
    print(f"hardware threads: {threads}")
    mt = lambda: np.random.Generator(np.random.MT19937(1))

    g = q.gaussian_distribution()
    ours = best_of(lambda: g.simulate(DRAWS, 1))
    report("gaussian, 1e7 draws, sequential", ours, best_of(lambda: mt().standard_normal(DRAWS)),
           "numpy MT19937 standard_normal")
    ours = best_of(lambda: g.simulate(DRAWS, 0, 1))
    report(f"gaussian, 1e7 draws, parallel ({threads} threads)", ours,
           best_of(lambda: mt().standard_normal(DRAWS)), "numpy MT19937 standard_normal")
    report(f"  same, then numpy array of the list", best_of(lambda: np.array(g.simulate(DRAWS, 0, 1))),
           best_of(lambda: mt().standard_normal(DRAWS)), "numpy MT19937 standard_normal")

    values = mt().standard_normal(DRAWS)
    print(f"{'(for scale: numpy tolist of 1e7 floats)':<56} {best_of(values.tolist):8.3f} s")

    rng = np.random.default_rng(3)
    data = rng.lognormal(0.0, 1.0, 1000)
    weight = rng.uniform(0.5, 2.0, 1000)
    d = q.data_distribution(data.tolist(), weight.tolist())
    order = np.argsort(data, kind="stable")
    x, w = data[order], weight[order] / weight.sum()
    c = np.cumsum(w)
    numpy_time = best_of(lambda: numpy_empirical(x, c, DRAWS, mt()))
    report("data_distribution (1000 values), 1e7 draws, sequential", best_of(lambda: d.simulate(DRAWS, 1)),
           numpy_time, "numpy searchsorted + 3 uniforms")
    report(f"data_distribution, 1e7 draws, parallel ({threads} threads)", best_of(lambda: d.simulate(DRAWS, 0, 1)),
           numpy_time, "numpy searchsorted + 3 uniforms")

    t0 = time.perf_counter()
    ns = q.NScore(d, q.gaussian_distribution())
    print(f"NScore construction (2 tables of 800000 draws): {time.perf_counter() - t0:.3f} s")
    src = np.array(d.histogram(800000, 12145))
    tgt = np.array(q.gaussian_distribution().histogram(800000, 12145))
    z = d.simulate(SCORES, 77)
    z_array = np.array(z)
    probs = np.arange(800000) / 800000
    numpy_forward = lambda: np.interp(np.interp(z_array, src, probs), probs, tgt)
    scipy_forward = lambda: stats.norm.ppf(np.clip(np.searchsorted(src, z_array) / 800000, 1e-9, 1 - 1e-9))
    ours = best_of(lambda: ns.forward(z))
    report(f"NScore.forward, 1e6 values ({threads} threads)", ours, best_of(numpy_forward),
           "numpy interp through both tables")
    report(f"NScore.forward, 1e6 values ({threads} threads)", ours, best_of(scipy_forward),
           "scipy norm.ppf of the source ECDF")
    report("NScore.forward, 1e6 values (1 thread)", best_of(lambda: ns.forward(z, 1)), best_of(numpy_forward),
           "numpy interp through both tables")
    report("NScore.forward, 1e6 values from a numpy array", best_of(lambda: ns.forward(z_array)),
           best_of(numpy_forward), "numpy interp through both tables")


if __name__ == "__main__":
    main()
