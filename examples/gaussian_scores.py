"""Transform correlated, skewed variables to independent standard Gaussian scores and back (PPMT).

Three variables (lognormal, a nonlinear function of the first, a mixture) are fitted with a
projection-pursuit multivariate transform. The forward scores have mean 0, standard deviation 1 and
near-zero correlations; backward(forward(x)) gives the data back.
"""
import sys

import numpy as np
import quorvane as q

rng = np.random.default_rng(1)
n = 5000
a = rng.lognormal(0.0, 0.6, n)
b = np.sqrt(a) + 0.3 * rng.normal(size=n)
c = np.where(rng.uniform(size=n) < 0.3, rng.normal(3, 0.5, n), rng.normal(0, 1, n)) + 0.5 * a
data = np.column_stack([a, b, c])

params = q.IsomorphismParameters(n_threads=1)            # one solver thread: the same fit on every run
ppmt = q.PPMT(data, n_steps=8, iso_params=params, prob_random_rotation=-1.0)
scores = ppmt.forward(data)
back = ppmt.backward(scores)

np.set_printoptions(precision=3, suppress=True)
print("input correlations\n", np.corrcoef(data, rowvar=False))
print("score means", scores.mean(axis=0), "standard deviations", scores.std(axis=0))
print("score correlations\n", np.corrcoef(scores, rowvar=False))
print("median |backward(forward(x)) - x| per column", np.median(np.abs(back - data), axis=0))
sys.stdout.flush()
