"""Least-squares fits: a variogram map, k-fold partitions of folds, local fits."""
import math
import re

import numpy as np
import pytest

import quorvane as q
from isolated import outcomes, run_isolated, standard_error

NESTED = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.6, q.Ellipsoid(30, 15, 8, 90, 0, 0)),
          q.Covariance.spherical(0.3, q.Ellipsoid(80, 40, 20, 90, 0, 0))]


def exact_map(model, half=7, step=6.0):
    cov = q.covariance_computer(model)
    g = np.arange(-half, half + 1) * step
    lags = np.array(np.meshgrid(g, g, g, indexing="ij")).reshape(3, -1).T
    c0 = cov(np.zeros(3))
    return lags, [c0 - cov(h) for h in lags]


@pytest.fixture(scope="module")
def varmap():
    return exact_map(NESTED)


def fit(lags, values, **changes):
    args = dict(n_structures=2, cov_kernel="spherical", min_r1=1, min_r2=1, min_r3=1, max_r1=120, max_r2=60,
                max_r3=30, total_sill=1.0, n_iterations=200, b=0.0, cauchy_loss=0.0, regularization_const=0.0,
                threshold=10.0, seed=1, n_threads=2, debug=False)
    args.update(changes)
    return q.extract_covariance_from_varmap(lags, values, [1.0] * len(lags), **args)


def ranges(structure):
    info = structure.ellipsoid().info()
    return info.r1(), info.r2(), info.r3()


def by_extent(structures):
    """The fitted structures from the smallest ellipsoid to the largest: a
    structure that collapsed may keep one long range."""
    return sorted(structures, key=lambda c: np.prod(ranges(c)))


def assert_long_structure(result):
    """The long structure of NESTED, which every fit of its map reaches, the
    ones that keep out outlying lags included."""
    long_ = by_extent(result[:2])[-1]
    assert ranges(long_) == pytest.approx((80, 40, 20), rel=0.05)
    assert long_.sill() == pytest.approx(0.3, abs=0.03)


@pytest.mark.fit
def test_varmap_fit_recovers_a_nested_model(varmap):
    # The map includes the zero lag at its centre: without a residual there the
    # solver moves (a NaN Jacobian used to stop it at the starting model).
    lags, values = varmap
    result = fit(*varmap)
    assert [c.type() for c in result] == ["spherical", "spherical", "nugget"]
    assert_long_structure(result)
    # The lags are 6 apart, and a spherical structure is flat beyond its range:
    # once the short structure's shortest range falls below 6, no lag pulls it
    # back, and some fits of this map perturbed in its last bits stop there (at
    # 1 to 3.5 instead of 8, its other ranges within 14%, its sill within 0.033).
    short = by_extent(result[:2])[0]
    assert ranges(short)[:2] == pytest.approx((30, 15), rel=0.15)
    assert short.sill() == pytest.approx(0.6, abs=0.04)
    assert sum(c.sill() for c in result) == pytest.approx(1.0, rel=1e-12)
    # seed is not used; total_sill scales the sills.
    again = fit(lags, [2 * v for v in values], seed=99, total_sill=2.0)
    assert [c.sill() for c in again] == pytest.approx([2 * c.sill() for c in result], rel=1e-6)


def map_misfit(model, lags, gamma, pairs):
    """The mean squared difference between a model's variogram and a variogram
    map, weighted by the map's pair counts."""
    cov = q.covariance_computer(model)
    sill = cov(np.zeros(3))
    model_gamma = np.array([sill - cov(h) for h in lags])
    return np.sum(pairs * (model_gamma - gamma) ** 2) / np.sum(pairs)


@pytest.mark.fit
def test_varmap_fit_of_the_fft_variogram_map_of_a_simulated_field():
    """The library's FFT variogram map of one turning-bands field of a known
    nested model, its central lags weighted by their pair counts (the zero lag
    included): the model comes back within the field's fluctuation."""
    from fft_probe import run  # skips this test when the probe is not built

    n = 40
    model = [q.Covariance.nugget(0.2), q.Covariance.spherical(0.4, q.Ellipsoid(5, 5, 5, 90, 0, 0)),
             q.Covariance.spherical(0.4, q.Ellipsoid(24, 10, 10, 90, 0, 0))]
    i = np.arange(n, dtype=float)
    cells = np.stack(np.meshgrid(i, i, i, indexing="ij"), axis=-1).reshape(-1, 3)
    z = np.array(q.TBSIM([np.zeros(3), np.full(3, n - 1.0)], model, seed=0, n=500).simulate(cells))
    gamma, pairs = run("variogram_map", [z.reshape(n, n, n)])
    d = np.arange(-12, 13)
    lags = np.stack(np.meshgrid(d, d, d, indexing="ij"), axis=-1).reshape(-1, 3)
    at = tuple(lags.T)  # negative lags wrap, as in the map
    lags, gamma, pairs = lags.astype(float), gamma[at], pairs[at]
    result = q.extract_covariance_from_varmap(lags, gamma, pairs, 2, "spherical", 1, 1, 1, 40, 40, 40, 1.0, 100, 0.0,
                                              0.0, 0.0, 10.0, 1, n_threads=2, debug=False)
    assert [c.type() for c in result] == ["spherical", "spherical", "nugget"]
    assert sum(c.sill() for c in result) == pytest.approx(1.0, rel=1e-12)
    long_ = by_extent(result[:2])[-1]
    assert ranges(long_) == pytest.approx((24, 10, 10), rel=0.25)
    info = long_.ellipsoid().info()
    assert abs((info.azimuth() - 90 + 90) % 180 - 90) < 15  # the long axis along x
    # The short structure may shrink onto its lower bound of 1, a second nugget
    # on these lags (in some fits of this map perturbed in its last bits; the
    # long one then takes 0.55 of the sill): the nugget, the short structure
    # and the sill's split are not what every fit reaches. Every fit reproduces
    # the map as well as the model that made the field, to 1% (0.5% at worst;
    # a short range of 3 or 8 instead of 5 is 6% and 17% worse, a long
    # structure along azimuth 60 28% worse).
    assert map_misfit(result, lags, gamma, pairs) < 1.01 * map_misfit(model, lags, gamma, pairs)


@pytest.mark.fit
@pytest.mark.parametrize("keep_out", ["threshold", "cauchy_loss", "zero_weight"])
def test_outlying_lags_are_kept_out(varmap, keep_out):
    """One lag in twenty far above the plateau: a plain fit collapses; a
    threshold below them, a Cauchy loss (one residual block per lag) or a weight
    of 0 (their values may then be NaN) recovers the long structure. Not always
    the short one: besides its shortest range (above), a fit with the Cauchy
    loss may turn it into a second nugget."""
    lags, values = varmap
    bad = np.random.default_rng(3).uniform(size=len(values)) < 0.05
    corrupted = np.where(bad, 3.0, values)
    # Fitted plainly, both structures shrink (shortest ranges below 3): the
    # larger one has a range more than 50% off the long structure's (87% at least).
    plain = by_extent(fit(lags, corrupted)[:2])[-1]
    assert ranges(plain) != pytest.approx((80, 40, 20), rel=0.5)
    if keep_out == "threshold":
        result = fit(lags, corrupted, threshold=2.0)
    elif keep_out == "cauchy_loss":
        result = fit(lags, corrupted, cauchy_loss=0.01, n_iterations=30)
    else:
        result = q.extract_covariance_from_varmap(lags, np.where(bad, np.nan, values), np.where(bad, 0.0, 1.0), 2,
                                                  "spherical", 1, 1, 1, 120, 60, 30, 1.0, 200, 0.0, 0.0, 0.0, 10.0,
                                                  1, 2, False)
    assert_long_structure(result)


def test_solver_failures_raise_runtime_error(folds):
    # Values that overflow once divided by total_sill give infinite residuals.
    lags = [np.array([1.0, 0, 0]), np.array([2.0, 0, 0])]
    with pytest.raises(RuntimeError, match="variogram-map fit failed"):
        q.extract_covariance_from_varmap(lags, [1e300, 1e300], [1.0, 1.0], 1, "spherical", 1, 1, 1, 5, 5, 5, 1e-10, 10,
                                         0.0, 0.0, 0.0, math.inf, 1, 1, False)
    # Constant values cannot be standardised.
    locs, _, _ = folds
    with pytest.raises(RuntimeError, match="k-fold ellipsoid fit failed"):
        q.optimize_ellipsoid_using_kfold([(list(locs[:60]), [2.0] * 60)], "spherical", 10, 10, 10, n_iterations=5,
                                         n_threads=1)


# Fits whose solve fails (the cost is not finite at the start), or a local fit
# with folds whose solves fail, each in its own interpreter: the solver library
# logs through a process-wide logger on the process's standard error.
FAILING_SOLVES = """
import math
import numpy as np
import quorvane as q

rng = np.random.default_rng(4)
locs = rng.uniform(0, 20, (60, 3))
clusters = np.vstack([rng.uniform(0, 20, (300, 3)), rng.uniform(0, 20, (100, 3)) + 1000])
values = np.concatenate([rng.normal(size=300), np.full(100, 10.0)])
debug = {debug}
try:
    {call}
except RuntimeError:
    pass
"""
FAILING_SOLVE_CALLS = {
    "k-fold fit of constant values": "q.optimize_ellipsoid_using_kfold([(list(locs), [2.0] * 60)], 'spherical', 10, "
                                     "10, 10, n_iterations=5, n_threads=1, debug=debug)",
    "variogram-map fit of overflowing values": "q.extract_covariance_from_varmap([np.array([1.0, 0, 0]), np.array("
                                               "[2.0, 0, 0])], [1e300, 1e300], [1.0, 1.0], 1, 'spherical', 1, 1, 1, "
                                               "5, 5, 5, 1e-10, 10, 0.0, 0.0, 0.0, math.inf, 1, 1, debug)",
    "local fit with folds of constant values": "q.optimize_local_ellipsoids_using_lbfgs(clusters, values, "
                                               "'spherical', 4, 2, 0.2, 150, 60, 30.0, q.EllipsoidLBFGSParameters("
                                               "n_iterations=5, n_threads=1, debug=debug))",
}


@pytest.mark.parametrize("debug", [False, True])
@pytest.mark.parametrize("call", FAILING_SOLVE_CALLS)
def test_a_failing_solve_writes_nothing_without_debug(call, debug):
    """Without debug, nothing of the solver's reaches standard error (it used to
    dump the residual block that failed, some thirty lines); with debug, its
    full report does."""
    err = standard_error(FAILING_SOLVES.format(debug=debug, call=FAILING_SOLVE_CALLS[call]))
    if debug:
        assert "Solver Summary" in err
    else:
        assert err == ""


FITS = """
import math
import numpy as np
import quorvane as q

lags = [np.array([x, y, z], float) for x in range(-2, 3) for y in range(-2, 3) for z in range(-2, 3)]
gamma = [min(1.0, np.linalg.norm(h) / 3) for h in lags]
ones = [1.0] * len(lags)
rng = np.random.default_rng(1)
locs = rng.uniform(0, 100, (200, 3))
values = np.sin(locs[:, 0] / 10)
folds = q.create_folds(locs, values, 40.0, 100, 2, 1)


def varmap(lags=lags, variogram=gamma, weight=ones, **changes):
    args = dict(n_structures=1, cov_kernel="spherical", min_r1=1, min_r2=1, min_r3=1, max_r1=5, max_r2=5, max_r3=5,
                total_sill=1.0, n_iterations=5, b=0.0, cauchy_loss=0.0, regularization_const=0.0, threshold=10.0,
                seed=1, n_threads=2, debug=False)
    args.update(changes)
    return q.extract_covariance_from_varmap(lags, variogram, weight, **args)


def kfold(folds=folds, **changes):
    args = dict(cov_type="spherical", r1_max=60, r2_max=40, r3_max=20, n_iterations=5, n_threads=2)
    args.update(changes)
    return q.optimize_ellipsoid_using_kfold(folds, **args)


def local(locs=locs, values=values, **changes):
    return q.optimize_local_ellipsoids_using_lbfgs(locs, values, "spherical", 2, 2, 1.0, 100, 50, 30.0,
                                                   q.EllipsoidLBFGSParameters(n_iterations=5, **changes))
"""
CRASH_PRONE = FITS + """

nan_lag = [h.copy() for h in lags]
nan_lag[3][1] = math.nan
nan_fold = [(list(locs[:30]), list(values[:29]) + [math.nan])]
inf_fold = [(list(locs[:29]) + [np.array([0.0, math.inf, 0.0])], list(values[:30]))]
nan_locs = locs.copy()
nan_locs[5, 2] = math.nan
cases = {
    "no structure": lambda: varmap(n_structures=0),
    "negative structure count": lambda: varmap(n_structures=-1),
    "crossed bounds": lambda: varmap(min_r1=50, max_r1=10),
    "NaN bound": lambda: varmap(max_r2=math.nan),
    "every lag above the threshold": lambda: varmap(threshold=-1.0),
    "every weight zero": lambda: varmap(weight=[0.0] * len(lags)),
    "zero total sill": lambda: varmap(total_sill=0.0),
    "no lags": lambda: varmap(lags=[], variogram=[], weight=[]),
    "lists of different lengths": lambda: varmap(variogram=gamma[:-1]),
    "NaN lag": lambda: varmap(lags=nan_lag),
    "NaN value of positive weight": lambda: varmap(variogram=[math.nan] + gamma[1:]),
    "NaN weight": lambda: varmap(weight=[math.nan] + ones[1:]),
    "negative weight": lambda: varmap(weight=[-1.0] + ones[1:]),
    "NaN exponent": lambda: varmap(b=math.nan),
    "NaN threshold": lambda: varmap(threshold=math.nan),
    "infinite Cauchy scale": lambda: varmap(cauchy_loss=math.inf),
    "negative iteration count": lambda: varmap(n_iterations=-1),
    "equal partition sizes": lambda: kfold(min_partition_size=20, max_partition_size=20),
    "crossed partition sizes": lambda: kfold(min_partition_size=20, max_partition_size=10),
    "no partition": lambda: kfold(n_partitions=0),
    "zero maximum range": lambda: kfold(r1_max=0.0),
    "NaN maximum range": lambda: kfold(r2_max=math.nan),
    "no folds": lambda: kfold(folds=[]),
    "NaN fold value": lambda: kfold(folds=nan_fold),
    "infinite fold location": lambda: kfold(folds=inf_fold),
    "fold of different lengths": lambda: kfold(folds=[(list(locs[:30]), list(values[:29]))]),
    "fold of one point": lambda: kfold(folds=[(list(locs[:1]), list(values[:1]))]),
    "NaN regularisation": lambda: kfold(regularization_const=math.nan),
    "local: no data": lambda: local(locs=np.zeros((0, 3)), values=[]),
    "local: NaN value": lambda: local(values=np.where(np.arange(200) == 7, math.nan, values)),
    "local: NaN location": lambda: local(locs=nan_locs),
    "local: data of another length": lambda: local(values=values[:-1]),
    "local: equal partition sizes": lambda: local(min_partition_size=20, max_partition_size=20),
}
for name, call in cases.items():
    try:
        call()
        print(name.replace(" ", "_"), "returned")
    except Exception as e:
        print(name.replace(" ", "_"), type(e).__name__)
"""


def test_what_would_trip_the_solver_or_is_no_input_raises_value_error():
    """Bounds on a block the problem never saw (no residual), a structure count
    below 1 or a zero partition modulus abort the process inside the solver;
    empty, NaN and mismatched inputs would give garbage. All are ValueError
    before any work, run in a fresh interpreter so that a crash fails this test
    only."""
    words = run_isolated(CRASH_PRONE)
    outcomes = dict(zip(words[::2], words[1::2]))
    assert len(outcomes) == 33
    assert {name: kind for name, kind in outcomes.items() if kind != "ValueError"} == {}


# Counts that overflowed an int, in the library or in the solver: each refused
# by name before any work (the structure count used to crash the interpreter,
# the partition size was undefined behaviour).
REFUSED = {
    "7 n + 1 beyond an int": ("varmap(n_structures=613566757)",
                              r"^n_structures = 613566757 is too large: a block of 7 n_structures \+ 1 parameters "
                              r"exceeds the solver's limit of 2147483647$"),
    "7 n + 1 at the limit": ("varmap(n_structures=306783378)",
                             r"^n_structures = 306783378 is too large: a residual block of 124 residuals over "
                             r"2147483647 parameters exceeds"),
    "regularisation residuals times 7 n + 1": ("varmap(n_structures=10000, regularization_const=1.0)",
                                               r"^n_structures = 10000 is too large: a residual block of 40000 "
                                               r"residuals over 70001 parameters exceeds"),
    "most negative partition size": ("q.optimize_ellipsoid_using_kfold(folds, 'spherical', 50, 50, 50, 0, 0, -2**31, "
                                     "6, 2, 5, 1, 1, False)", r"^min_partition_size must not be negative$"),
    "negative partition size": ("kfold(min_partition_size=-1, max_partition_size=6)",
                                r"^min_partition_size must not be negative$"),
    "local: negative partition size": ("local(min_partition_size=-1, max_partition_size=6)",
                                       r"^min_partition_size must not be negative$"),
}




# Two faults at once: the refusal a caller sees is the first check in the order
# of the arguments. The k-fold fit checks its folds, partition sizes and ranges
# itself and leaves the rest to the fit; the local fit checks its range and
# partition sizes once, before the data, and each fold's fit the Cauchy scale
# and its own regularisation weight (m n_partitions regularization_const).
FIRST_REFUSAL = {
    "no folds, then partition sizes": ("kfold(folds=[], min_partition_size=-1)", r"^folds must not be empty$"),
    "partition sizes, then ranges": ("kfold(min_partition_size=5, max_partition_size=5, r1_max=0.0)",
                                     r"^max_partition_size must exceed min_partition_size$"),
    "ranges, then the Cauchy scale": ("kfold(r2_max=-1.0, cauchy_loss=math.nan)", r"^r2_max must be positive$"),
    "Cauchy scale, then the folds' values": ("kfold(folds=[(list(locs[:30]), [math.nan] * 30)], cauchy_loss=math.inf)",
                                             r"^cauchy_loss and regularization_const must be finite$"),
    "local: range, then partition sizes": (
        "q.optimize_local_ellipsoids_using_lbfgs(locs, values, 'spherical', 2, 2, 1.0, 100, 50, math.nan, "
        "q.EllipsoidLBFGSParameters(min_partition_size=-1))", r"^max_local_range must be positive$"),
    "local: partition sizes, then data": ("local(values=np.where(np.arange(200) == 7, math.nan, values), "
                                          "min_partition_size=-1)", r"^min_partition_size must not be negative$"),
    "local: data, then the Cauchy scale": ("local(values=np.where(np.arange(200) == 7, math.nan, values), "
                                           "cauchy_loss=math.nan)", r"^data\[7\] is not finite$"),
    "local: the folds' fits refuse a NaN Cauchy scale": ("local(cauchy_loss=math.nan)",
                                                         r"^cauchy_loss and regularization_const must be finite$"),
    "local: the folds' fits refuse a weight that overflows": ("local(regularization_const=1e308)",
                                                              r"^cauchy_loss and regularization_const must be finite$"),
}


@pytest.fixture(scope="module")
def refused():
    """The outcomes of both tables, from one fresh interpreter."""
    return outcomes(FITS, {name: call for name, (call, _) in {**REFUSED, **FIRST_REFUSAL}.items()})


def assert_refused(refused, table, name):
    assert refused[name] is not None, "returned"
    kind, message = refused[name]
    assert kind == "ValueError" and re.search(table[name][1], message), message


@pytest.mark.parametrize("name", REFUSED)
def test_counts_beyond_an_int_are_refused_by_name(refused, name):
    assert_refused(refused, REFUSED, name)


@pytest.mark.parametrize("name", FIRST_REFUSAL)
def test_of_two_faults_the_first_checked_is_refused(refused, name):
    assert_refused(refused, FIRST_REFUSAL, name)


def test_partitions_without_known_points_are_allowed(folds):
    # The smallest known count is 0 (every point of the partition a test point).
    _, _, f = folds
    q.optimize_ellipsoid_using_kfold(f, "spherical", 60, 40, 20, min_partition_size=0, max_partition_size=3,
                                     n_iterations=5, n_threads=1)


@pytest.fixture(scope="module")
def folds():
    rng = np.random.default_rng(1)
    locs = rng.uniform(0, 100, (400, 3))
    values = np.sin(locs[:, 0] / 10) + 0.1 * rng.normal(size=400)
    return locs, values, q.create_folds(locs, values, 40.0, 100, 4, 1)


@pytest.mark.fit
def test_kfold_fit_is_reproducible_and_bounded(folds):
    _, _, f = folds
    a = q.optimize_ellipsoid_using_kfold(f, "spherical", 60, 40, 20, n_iterations=50, n_threads=1)
    b = q.optimize_ellipsoid_using_kfold(f, "spherical", 60, 40, 20, n_iterations=50, n_threads=1)
    assert np.array_equal(a.matrix(), b.matrix())
    info = a.info()
    assert 60 * (1 + 1e-9) >= info.r1() >= info.r2() >= info.r3() >= 0.001 * 20 * (1 - 1e-9)


@pytest.mark.fit
def test_kfold_fit_finds_the_direction_of_continuity():
    """Data of a field ranging 60 along x and 12 across: the fitted ellipsoid's
    long axis lies along x and is several times its shorter ones."""
    rng = np.random.default_rng(2)
    locs = rng.uniform(0, 100, (500, 3)) * [1, 1, 0.2]
    true = [q.Covariance.spherical(1.0, q.Ellipsoid(60, 12, 12, 90, 0, 0))]
    values = q.TBSIM([np.zeros(3), np.array([100, 100, 20.0])], true, seed=2, n=500).simulate(locs)
    e = q.optimize_ellipsoid_using_kfold(q.create_folds(locs, values, 50.0, 150, 4, 2), "spherical", 80, 80, 80,
                                         n_iterations=100, n_threads=2)
    info = e.info()
    assert abs((info.azimuth() - 90 + 90) % 180 - 90) < 15
    assert info.r1() > 2.5 * info.r2()


@pytest.mark.fit
def test_kfold_fit_keeps_a_test_point_in_every_partition():
    # A fold of exactly max_partition_size - 1 points can draw k = n known points;
    # it keeps one test point instead of a NaN residual.
    rng = np.random.default_rng(2)
    small = [(list(rng.uniform(0, 10, (6, 3))), list(rng.normal(size=6))) for _ in range(3)]
    e = q.optimize_ellipsoid_using_kfold(small, "gaussian", 10, 10, 10, min_partition_size=5, max_partition_size=7,
                                         n_partitions=10, n_iterations=20, n_threads=1)
    assert np.isfinite(e.matrix()).all()


@pytest.mark.fit
def test_local_lsq_fits_label_their_type_and_normalise_errors(folds):
    locs, values, _ = folds
    lc = q.optimize_local_ellipsoids_using_lbfgs(locs, values, "gaussian", 3, 3, 1.0, 150, 50, 60.0,
                                                 q.EllipsoidLBFGSParameters(n_iterations=20, n_threads=2))
    assert len(lc.centers) == len(lc.errors) == 3
    assert sum(lc.errors) == pytest.approx(1.0)
    assert all(m[0].type() == "gaussian" and m[0].sill() == 1.0 for m in lc.covariances)
    est = q.ensemble_estimation(locs[:5] + 0.5, locs, values, lc, q.Ellipsoid(30, 30, 30, 90, 0, 0), 12, 3.0, -1,
                                -1, 3.0, 0.5)
    assert np.isfinite(est).all()

    with pytest.raises(TypeError):
        q.optimize_local_ellipsoids_using_lbfgs(locs, values, "gaussian", 3, 3, 1.0, 150, 50, 60.0, None)


@pytest.mark.fit
def test_a_fold_whose_fit_fails_gets_error_inf_and_no_part_in_the_ensemble():
    """Three of four folds fall in a cluster of constant values, whose k-fold
    fit cannot standardise them: those folds get the error +inf, the other
    fold's error is normalised alone, and ensemble estimation blends the usable
    model only."""
    rng = np.random.default_rng(4)
    varying = rng.uniform(0, 20, (300, 3))
    locs = np.vstack([varying, rng.uniform(0, 20, (100, 3)) + 1000])
    values = np.concatenate([rng.normal(size=300), np.full(100, 10.0)])
    lc = q.optimize_local_ellipsoids_using_lbfgs(locs, values, "spherical", 4, 2, 0.2, 150, 60, 30.0,
                                                 q.EllipsoidLBFGSParameters(n_iterations=20, n_threads=2))
    errors = np.array(lc.errors)
    usable = np.isfinite(errors)
    assert np.all(np.isinf(errors[~usable])) and usable.sum() == 1 and (~usable).sum() == 3
    assert errors[usable].sum() == pytest.approx(1.0)
    assert np.linalg.norm(np.array(lc.centers)[usable][0] - 10) < 10
    targets = varying[:3] + 0.1
    search = q.Ellipsoid(30, 30, 30, 90, 0, 0)
    only = q.LocalCovariances([c for c, u in zip(lc.centers, usable) if u],
                              [m for m, u in zip(lc.covariances, usable) if u], [1.0])
    assert q.ensemble_estimation(targets, locs, values, lc, search, 12, 3.0, -1, -1, 3.0, 0.5) == pytest.approx(
        q.ensemble_estimation(targets, locs, values, only, search, 12, 3.0, -1, -1, 3.0, 0.5), rel=1e-12)


@pytest.mark.parametrize("call", [
    lambda: q.extract_covariance_from_varmap(None, [], [], 1, "spherical", 1, 1, 1, 5, 5, 5, 1.0, 5, 0.0, 0.0, 0.0,
                                             10.0, 1),
    lambda: q.optimize_ellipsoid_using_kfold(None, "spherical", 10, 10, 10),
    lambda: q.optimize_ellipsoid_using_kfold([None], "spherical", 10, 10, 10),
    lambda: q.optimize_ellipsoid_using_kfold([], None, 10, 10, 10),
    lambda: q.optimize_local_ellipsoids_using_lbfgs(None, [1.0], "spherical", 1, 1, 1.0, 10, 10, 10.0,
                                                    q.EllipsoidLBFGSParameters()),
])
def test_none_raises_type_error(call):
    with pytest.raises(TypeError):
        call()
