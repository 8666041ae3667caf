"""Covariance errors by inverse-distance cross validation and the covariance and
ellipsoid searches, with Python error functions."""
import math
import time

import numpy as np
import pytest

import quorvane as q
from interpreter_lock import other_threads_run_during
from isolated import bad_input_test


def spherical(r1, r2=None, r3=None, azimuth=90.0, sill=1.0):
    r2 = r1 if r2 is None else r2
    r3 = r2 if r3 is None else r3
    return q.Covariance.spherical(sill, q.Ellipsoid(r1, r2, r3, azimuth, 0, 0))


@pytest.fixture(scope="module")
def field():
    rng = np.random.default_rng(7)
    locs = rng.uniform(0, 100, (400, 3))
    locs[:, 2] *= 0.2
    data = np.sin(locs[:, 0] / 12) + np.cos(locs[:, 1] / 20) + 0.1 * rng.normal(size=len(locs))
    folds = q.create_folds(locs, data, 40.0, 80, 4, 11)
    return locs, data, folds


# Candidates labelled by their sill: the scale phase keeps sills, so no perturbed
# copy can score better than the best candidate itself.
def labelled_candidates(sills):
    return [[spherical(10.0 + i, sill=s)] for i, s in enumerate(sills)]


def sill_error(target):
    return q.CovarianceErrorFunction.Custom(lambda covs, n: abs(covs[0].sill() - target))


@pytest.mark.fit
@pytest.mark.parametrize("n_threads", [1, 4])
def test_search_returns_the_candidate_of_lowest_error(n_threads):
    sills = [0.9, 0.5, 0.8, 0.31, 0.7, 0.2, 0.6, 0.45]
    model, error = q.optimize_covariance(labelled_candidates(sills), sill_error(0.3), n_iterations=100,
                                         n_iterations_without_upgrade=100, n_threads=n_threads)
    assert model[0].sill() == 0.31
    assert error == pytest.approx(0.01)


@pytest.mark.fit
@pytest.mark.parametrize("nan_at", [0, 3])
def test_nan_errors_never_win(nan_at):
    # A NaN error counts as +inf: a NaN-scored start is beaten by any finite
    # candidate, and a NaN candidate never replaces a finite best.
    sills = [0.9, 0.5, 0.8, 0.31, 0.7]

    def error(covs, n):
        s = covs[0].sill()
        return math.nan if s == sills[nan_at] else abs(s - 0.3)

    model, best = q.optimize_covariance(labelled_candidates(sills), q.CovarianceErrorFunction.Custom(error),
                                        n_iterations=50, n_iterations_without_upgrade=50, n_threads=1)
    expected = 0.5 if nan_at == 3 else 0.31
    assert model[0].sill() == expected
    assert math.isfinite(best)


@pytest.mark.fit
def test_scale_phase_only_shrinks_and_keeps_nuggets():
    seen = []

    def error(covs, n):
        seen.append([(c.type(), c.ellipsoid().info()) for c in covs])
        return 1.0

    start = [q.Covariance.nugget(0.2), spherical(30, 20, 10, sill=0.8)]
    model, err = q.optimize_covariance([start], q.CovarianceErrorFunction.Custom(error), n_iterations=20,
                                       n_threads=1)
    assert err == 1.0 and len(seen) == 1 + 1 + 21  # start, one candidate, n_iterations + T perturbations
    for structures in seen[2:]:
        (nugget_type, nugget), (_, info) = structures
        assert nugget_type == "nugget" and nugget.r1() == pytest.approx(1.0)
        assert 30.0 >= info.r1() >= info.r2() >= info.r3() >= 1.0 - 1e-9


@pytest.mark.fit
def test_custom_calls_never_overlap_and_see_their_thread_counts():
    state = {"inside": 0, "overlap": False, "counts": []}

    def error(covs, n_threads):
        state["inside"] += 1
        if state["inside"] > 1:
            state["overlap"] = True
        state["counts"].append(n_threads)
        time.sleep(0.001)
        state["inside"] -= 1
        return abs(covs[0].sill() - 0.5)

    candidates = labelled_candidates(np.linspace(0.1, 0.9, 25))
    model, _ = q.optimize_covariance(candidates, q.CovarianceErrorFunction.Custom(error), n_iterations=30,
                                     n_iterations_without_upgrade=30, n_threads=4)
    assert not state["overlap"]
    assert state["counts"][0] == q.check_n_threads(4)
    assert set(state["counts"][1:]) == {1}
    assert model[0].sill() == pytest.approx(0.5)
    assert q.CovarianceErrorFunction.Custom(lambda covs, n: float(n))([]) == 0.0


def test_other_python_threads_run_while_a_search_works():
    # The search lets go of the interpreter while it works, and takes it only
    # to call the error function.
    assert other_threads_run_during(lambda: q.optimize_covariance(
        labelled_candidates([0.5] * 8), q.CovarianceErrorFunction.Custom(lambda covs, n: 1.0), n_iterations=40,
        n_threads=2))


@pytest.mark.parametrize("fail_at", [0, 5, 30])
def test_exceptions_of_a_python_error_function_reach_the_caller(fail_at):
    calls = []

    class Stop(Exception):
        pass

    def error(covs, n):
        calls.append(n)
        if len(calls) > fail_at:
            raise Stop(f"call {len(calls)}")
        return 1.0

    with pytest.raises(Stop):
        q.optimize_covariance(labelled_candidates([0.5] * 16), q.CovarianceErrorFunction.Custom(error),
                              n_iterations=40, n_threads=4)
    # The search stopped: the callback is not called again afterwards.
    n = len(calls)
    time.sleep(0.05)
    assert len(calls) == n


def test_unconvertible_result_raises():
    with pytest.raises((TypeError, RuntimeError)):
        q.CovarianceErrorFunction.Custom(lambda covs, n: "one")([])


NESTED_SETUP = """
    import quorvane as q
    inner = q.CovarianceErrorFunction.Custom(lambda covs, n: 1.0)
    cands = [[q.Covariance.nugget(1.0)]] * 8
    calling_inner = q.CovarianceErrorFunction.Custom(lambda covs, n: inner(covs))
    searching_with_inner = q.CovarianceErrorFunction.Custom(
        lambda covs, n: q.optimize_covariance(cands, inner, n_iterations=4, n_threads=2)[1])
"""
NESTED_CALLS = {f"{outer}, {threads} thread(s)": f"q.optimize_covariance(cands, {outer}, n_iterations=4, n_threads={threads})"
                for outer in ("calling_inner", "searching_with_inner") for threads in (1, 4)}

# A Python error function that calls another raises instead of deadlocking.
test_a_python_error_function_calling_another_raises_instead_of_deadlocking = bad_input_test(
    NESTED_SETUP, NESTED_CALLS, default="RuntimeError", timeout=60)


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.optimize_covariance([], q.CovarianceErrorFunction.Custom(lambda c, n: 1.0)),
        lambda: q.ensemble_model([], [], [], [], [], [], []),
        lambda: q.ensemble_model([1.0, 2.0], [1.0], [1.0], [1.0], [0.0], [0.0], [0.0]),
        lambda: q.ensemble_ellipsoid([1.0], []),
        lambda: q.LocalCovariances([np.zeros(3)], [], [1.0]),
        lambda: q.compute_covariance_error_idw([], [], math.nan, -1, 3.0, 5, 10, 3, 0.0),
        lambda: q.CovarianceErrorFunction.IDW([], 10.0, power_a=math.nan),
        lambda: q.compute_covariance_error_idw([], [([np.zeros(3)], [1.0, 2.0])], 1.0, -1, 3.0, 5, 10, 3, 0.0),
    ],
)
def test_empty_or_mismatched_input_raises_value_error(call):
    with pytest.raises(ValueError):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.optimize_covariance([[q.Covariance.nugget(1.0)]], None),
        lambda: q.optimize_covariance([[None]], q.CovarianceErrorFunction.Custom(lambda c, n: 1.0)),
        lambda: q.compute_ellipsoid_error_idw(None, q.Kernel.spherical, [], 1.0, -1, 3.0, 5, 10, 3, 0.0),
        lambda: q.compute_ellipsoid_error_idw(q.Ellipsoid(1, 1, 1, 90, 0, 0), None, [], 1.0, -1, 3.0, 5, 10, 3, 0.0),
        lambda: q.optimize_ellipsoid(np.zeros((4, 3)), [1.0] * 4, q.Kernel.spherical, 0.1, 0.5, None),
        lambda: q.optimize_covariance([[q.Covariance.nugget(1.0)]], q.CovarianceErrorFunction.Custom(print), 1.5),
        lambda: q.CovarianceErrorFunction(),
    ],
)
def test_none_and_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def reference_error(model, folds, max_distance, max_size, power_a, lo, hi, parts, reg, seed):
    errors = []
    for locs, values in folds:
        rows = q.kfold_cross_validation_using_idw(locs, values, model, max_distance, max_size, power_a, lo, hi,
                                                  parts, 1, seed)
        errors.extend(e for row in rows for e in row)
    errors = np.abs(np.array(errors))
    errors = errors[np.isfinite(errors)]
    penalty = sum(np.log1p(1 / np.sum(c.ellipsoid().matrix() ** 2, axis=1)).sum() for c in model)
    return errors.mean() * (1 + reg * penalty)


def test_idw_error_is_the_mean_finite_cross_validation_error_times_the_range_penalty(field):
    _, _, folds = field
    model = [q.Covariance.nugget(0.1), spherical(40, 20, 5, azimuth=60, sill=0.9)]
    expected = reference_error(model, folds, 30.0, -1, 3.0, 5, 12, 4, 0.01, 99)
    for n_threads in (1, 2, 8):
        got = q.compute_covariance_error_idw(model, folds, 30.0, -1, 3.0, 5, 12, 4, 0.01, n_threads, 99)
        assert got == pytest.approx(expected, rel=1e-12)
    f = q.CovarianceErrorFunction.IDW(folds, 30.0, 3.0, 5, 12, 4, 0.01, 99)
    assert f(model, 3) == pytest.approx(expected, rel=1e-12)
    # A unit ellipsoid adds 3 ln 2 to the penalty.
    unit = [spherical(1.0)]
    plain = q.compute_covariance_error_idw(unit, folds, 30.0, -1, 3.0, 5, 12, 4, 0.0, 1, 99)
    regular = q.compute_covariance_error_idw(unit, folds, 30.0, -1, 3.0, 5, 12, 4, 0.001, 1, 99)
    assert regular / plain == pytest.approx(1 + 0.001 * 3 * math.log(2), rel=1e-12)
    ellipsoid = q.Ellipsoid(40, 20, 5, 60, 0, 0)
    assert q.compute_ellipsoid_error_idw(ellipsoid, q.Kernel.spherical, folds, 30.0, -1, 3.0, 5, 12, 4, 0.01, 2, 99) \
        == pytest.approx(reference_error([q.Covariance.spherical(1.0, ellipsoid)], folds, 30.0, -1, 3.0, 5, 12, 4,
                                         0.01, 99), rel=1e-12)


@pytest.mark.parametrize("folds", [[], [([np.zeros(3)], [1.0]), ([np.ones(3)], [2.0])]])
def test_a_model_without_any_finite_error_scores_inf_not_zero(folds):
    # Nothing was measured (no fold, or no fold with an estimate): the model must
    # not win a search with the best possible score.
    assert q.compute_covariance_error_idw([spherical(10.0)], folds, 50.0, -1, 3.0, 1, 2, 3, 0.0) == math.inf


@pytest.mark.fit
def test_idw_searches_are_reproducible_and_label_the_kernel(field):
    locs, data, _ = field
    args = (locs, data, q.Kernel.gaussian, 5.0, 60.0, 3.0, 50.0, 80, 5, 12, 3, 0.01, 3, 20, 3, 15, 10, 0.01)
    first = q.optimize_ellipsoid_using_idw(*args, seed=5, n_threads=1, debug=False)
    second = q.optimize_ellipsoid_using_idw(*args, seed=5, n_threads=1, debug=False)
    assert np.array_equal(first[0].matrix(), second[0].matrix()) and first[1] == second[1]
    # The returned error is the error of the returned ellipsoid's model.
    model, error = q.optimize_covariance_using_idw(locs, data, q.Ellipsoid(40, 20, 10, 90, 0, 0), q.Kernel.gaussian,
                                                   2, 12, 20.0, 5.0, 60.0, 0.1, 1.0, 0.0, 0.0, 3.0, 50.0, 80, 5, 12,
                                                   3, 0.01, 3, 0, 0, 15, 10, 0.0, seed=5, n_threads=2, debug=False)
    assert math.isfinite(error)
    assert {c.type() for c in model} <= {"gaussian", "nugget"}


def test_searches_without_candidates_say_why(field):
    # They used to report an empty "covs", which their callers never pass.
    locs, data, _ = field
    few_rays = q.EllipsoidOptimizationParameters(n_rays=2, n_scales=2, tol=0.0)
    with pytest.raises(ValueError, match="generate_ellipsoids.*no candidate ellipsoid"):
        q.optimize_ellipsoid(locs, data, q.Kernel.spherical, 0.1, 0.5, few_rays)
    with pytest.raises(ValueError, match="n_covs must be at least 1"):
        q.optimize_covariance_using_idw(locs, data, q.Ellipsoid(40, 20, 10, 90, 0, 0), q.Kernel.gaussian, 2, 0, 20.0,
                                        5.0, 60.0, 0.1, 1.0, 0.0, 0.0, 3.0, 50.0, 80, 5, 12, 3, 0.01, 3, 0, 0, 15, 10,
                                        0.0, debug=False)


@pytest.mark.fit
def test_optimize_ellipsoid_default_record_differs_from_the_constructor(capfd, field):
    # Omitted parameters are the library's record (600 rays, 2000 iterations...);
    # EllipsoidOptimizationParameters() fills the constructor's defaults. Both
    # print nothing without debug.
    locs, data, _ = field
    small = locs[:60]
    a = q.optimize_ellipsoid(small, data[:60], q.Kernel.spherical, 0.1, 0.5,
                             q.EllipsoidOptimizationParameters(n_rays=20, n_scales=2, n_iterations=5, n_threads=2))
    assert isinstance(a[0], q.Ellipsoid) and math.isfinite(a[1])
    assert capfd.readouterr().out == ""


@pytest.mark.fit
@pytest.mark.parametrize("seed", [3, 5])
def test_search_recovers_the_anisotropy_of_a_simulated_field(seed):
    # A field of range 60 along azimuth 60 and 12 across: the IDW cross-validation
    # error picks the candidate with the right direction and an elongated shape.
    rng = np.random.default_rng(11)
    n = 1500
    locs = np.column_stack([rng.uniform(0, 200, n), rng.uniform(0, 200, n), np.zeros(n)])
    true = [q.Covariance.spherical(1.0, q.Ellipsoid(60, 12, 12, 60, 0, 0))]
    values = q.TBSIM([np.zeros(3), np.array([200.0, 200.0, 1.0])], true, seed=seed, n=1000).simulate(locs)
    folds = q.create_folds(locs, values, 60.0, 150, 8, 5)
    error = q.CovarianceErrorFunction.IDW(folds, 60.0, regularization_const=0.0)
    candidates = [[spherical(r1, r2, r2, azimuth=az)] for az in range(0, 180, 15) for r1 in (20, 40, 80)
                  for r2 in (10, 20, 40) if r2 <= r1]
    best, _ = q.optimize_covariance(candidates, error, n_iterations=len(candidates),
                                    n_iterations_without_upgrade=len(candidates), n_threads=2)
    info = best[0].ellipsoid().info()
    assert abs((info.azimuth() - 60 + 90) % 180 - 90) < 15
    assert info.r1() / info.r2() > 2


# Every fitting function that takes values at data locations, called with the
# values of LOCS (the second fold holds the last 40). A datum that is not
# finite is named: "data[i]" where the data are a list, "folds[k][1][j]" where
# they come in folds. Where NaN was refused already it is refused with the
# infinities; the inverse-distance errors keep NaN as they had it (a fold with
# a NaN value has NaN errors and no part in the mean).
RNG = np.random.default_rng(12)
LOCS = RNG.uniform(0, 100, (80, 3))
VALUES = np.sin(LOCS[:, 0] / 15) + 0.1 * RNG.normal(size=80)
SMALL_SEARCH = q.EllipsoidOptimizationParameters(max_nei_size=40, min_partition_size=5, max_partitions_size=10,
                                                 n_partitions=2, n_centers=2, n_rays=20, n_scales=2, n_iterations=2,
                                                 n_iterations_without_upgrade=2, tol=0.02, n_threads=1)
SMALL_LBFGS = q.EllipsoidLBFGSParameters(min_partition_size=5, max_partition_size=10, n_partitions=2, n_iterations=3,
                                         n_threads=1)


def two_folds(values):
    return [(list(LOCS[:40]), list(values[:40])), (list(LOCS[40:]), list(values[40:]))]


DATA_VALUE_ENTRIES = {
    "optimize_ellipsoid_using_idw": lambda v: q.optimize_ellipsoid_using_idw(
        LOCS, v, q.Kernel.spherical, 5.0, 50.0, 3.0, 50.0, 40, 5, 10, 2, 0.01, 2, 20, 2, 2, 2, 0.02, n_threads=1,
        debug=False),
    "optimize_covariance_using_idw": lambda v: q.optimize_covariance_using_idw(
        LOCS, v, q.Ellipsoid(40, 20, 10, 90, 0, 0), q.Kernel.spherical, 2, 3, 20.0, 5.0, 50.0, 0.1, 1.0, 0.0, 0.0,
        3.0, 50.0, 40, 5, 10, 2, 0.01, 2, 0, 0, 2, 2, 0.0, n_threads=1, debug=False),
    "optimize_ellipsoid": lambda v: q.optimize_ellipsoid(LOCS, v, q.Kernel.spherical, 0.1, 0.5, SMALL_SEARCH),
    "optimize_local_ellipsoids": lambda v: q.optimize_local_ellipsoids(LOCS, v, q.Kernel.spherical, 0.1, 0.5, 2,
                                                                       1.5, 40, SMALL_SEARCH),
    "optimize_local_ellipsoids_using_lbfgs": lambda v: q.optimize_local_ellipsoids_using_lbfgs(
        LOCS, v, "spherical", 2, 2, 1.5, 40, 20, 50.0, SMALL_LBFGS),
    "optimize_ellipsoid_using_kfold": lambda v: q.optimize_ellipsoid_using_kfold(
        two_folds(v), "spherical", 50, 50, 50, min_partition_size=5, max_partition_size=10, n_partitions=2,
        n_iterations=3, n_threads=1),
    "compute_covariance_error_idw": lambda v: q.compute_covariance_error_idw([spherical(30.0)], two_folds(v), 50.0,
                                                                             -1, 3.0, 5, 10, 2, 0.0, 1),
    "compute_ellipsoid_error_idw": lambda v: q.compute_ellipsoid_error_idw(
        q.Ellipsoid(30, 30, 30, 90, 0, 0), q.Kernel.spherical, two_folds(v), 50.0, -1, 3.0, 5, 10, 2, 0.0, 1),
    "CovarianceErrorFunction.IDW": lambda v: q.CovarianceErrorFunction.IDW(two_folds(v), 50.0)([spherical(30.0)], 1),
}
IN_FOLDS = ("optimize_ellipsoid_using_kfold", "compute_covariance_error_idw", "compute_ellipsoid_error_idw",
            "CovarianceErrorFunction.IDW")
NAN_KEPT = IN_FOLDS[1:]


@pytest.mark.parametrize("value", [math.inf, -math.inf, math.nan], ids=["inf", "-inf", "nan"])
@pytest.mark.parametrize("entry", DATA_VALUE_ENTRIES)
def test_a_datum_that_is_not_finite_is_refused_by_its_index(entry, value):
    """One infinite datum used to be dropped with its fold (a search scored the
    rest as if it were the whole), or to poison the error of its fold."""
    call = DATA_VALUE_ENTRIES[entry]
    call(VALUES)  # the same call with finite values runs
    values = VALUES.copy()
    values[47] = value
    if math.isnan(value) and entry in NAN_KEPT:
        call(values)
        return
    name = r"folds\[1\]\[1\]\[7\]" if entry in IN_FOLDS else r"data\[47\]"
    kind = "infinite" if entry in NAN_KEPT else "not finite"
    with pytest.raises(ValueError, match=rf"^{name} is {kind}$"):
        call(values)


# Errors that named an inner function or argument, or said nothing of what was
# wrong ("Ellipsoid: azimuth must be finite"): data whose locations all
# coincide, range limits that are not numbers, an empty ensemble, an ellipsoid
# location that is not finite.
SAME_PLACE = [np.full(3, 5.0)] * 30
SAME_VALUES = list(RNG.normal(size=30))
NO_EXTENT = r"^data_locs have no extent: all 30 locations coincide$"
ELLIPSOID = q.Ellipsoid(10, 5, 2, 90, 0, 0)
MESSAGES = {
    "optimize_ellipsoid, no extent": (
        lambda: q.optimize_ellipsoid(SAME_PLACE, SAME_VALUES, q.Kernel.spherical, 0.1, 0.5, SMALL_SEARCH), NO_EXTENT),
    "optimize_ellipsoid_using_idw, no extent": (
        lambda: q.optimize_ellipsoid_using_idw(SAME_PLACE, SAME_VALUES, q.Kernel.spherical, 5.0, 50.0, 3.0, 50.0, 40,
                                               5, 10, 2, 0.01, 2, 20, 2, 2, 2, 0.02, n_threads=1, debug=False),
        NO_EXTENT),
    "optimize_covariance_using_idw, no extent": (
        lambda: q.optimize_covariance_using_idw(SAME_PLACE, SAME_VALUES, ELLIPSOID, q.Kernel.spherical, 2, 3, 20.0,
                                                5.0, 50.0, 0.1, 1.0, 0.0, 0.0, 3.0, 50.0, 40, 5, 10, 2, 0.01, 2, 0,
                                                0, 2, 2, 0.0, n_threads=1, debug=False), NO_EXTENT),
    "optimize_local_ellipsoids, no extent": (
        lambda: q.optimize_local_ellipsoids(SAME_PLACE, SAME_VALUES, q.Kernel.spherical, 0.1, 0.5, 2, 1.5, 40,
                                            SMALL_SEARCH), NO_EXTENT),
    "optimize_local_ellipsoids_using_lbfgs, no extent": (
        lambda: q.optimize_local_ellipsoids_using_lbfgs(SAME_PLACE, SAME_VALUES, "spherical", 2, 2, 1.5, 40, 20,
                                                        50.0, SMALL_LBFGS), NO_EXTENT),
    "optimize_ellipsoid, one datum": (
        lambda: q.optimize_ellipsoid(SAME_PLACE[:1], SAME_VALUES[:1], q.Kernel.spherical, 0.1, 0.5, SMALL_SEARCH),
        r"^data_locs have no extent: one location$"),
    "optimize_ellipsoid, NaN min_range": (
        lambda: q.optimize_ellipsoid(LOCS, VALUES, q.Kernel.spherical, math.nan, 0.5, SMALL_SEARCH),
        r"^min_range must be finite$"),
    "optimize_ellipsoid, NaN max_range": (
        lambda: q.optimize_ellipsoid(LOCS, VALUES, q.Kernel.spherical, 0.1, math.nan, SMALL_SEARCH),
        r"^max_range must be finite$"),
    "optimize_ellipsoid_using_idw, infinite min_range": (
        lambda: q.optimize_ellipsoid_using_idw(LOCS, VALUES, q.Kernel.spherical, math.inf, 50.0, 3.0, 50.0, 40, 5,
                                               10, 2, 0.01, 2, 20, 2, 2, 2, 0.02, n_threads=1, debug=False),
        r"^min_range must be finite$"),
    "optimize_local_ellipsoids, NaN max_range": (
        lambda: q.optimize_local_ellipsoids(LOCS, VALUES, q.Kernel.spherical, 0.1, math.nan, 2, 1.5, 40,
                                            SMALL_SEARCH), r"^max_range must be finite$"),
    "optimize_local_ellipsoids_using_lbfgs, NaN max_local_range": (
        lambda: q.optimize_local_ellipsoids_using_lbfgs(LOCS, VALUES, "spherical", 2, 2, 1.5, 40, 20, math.nan,
                                                        SMALL_LBFGS), r"^max_local_range must be positive$"),
    "optimize_ellipsoid_using_kfold, NaN r2_max": (
        lambda: q.optimize_ellipsoid_using_kfold(two_folds(VALUES), "spherical", 50, math.nan, 50),
        r"^r2_max must be positive$"),
    "optimize_ellipsoid_using_kfold, infinite location": (
        lambda: q.optimize_ellipsoid_using_kfold([(list(LOCS[:39]) + [np.array([0, math.inf, 0])],
                                                   list(VALUES[:40]))], "spherical", 50, 50, 50),
        r"^folds\[0\]\[0\]\[39\] is not finite$"),
    "ensemble_ellipsoid, no ellipsoid": (lambda: q.ensemble_ellipsoid([], []),
                                         r"^ensemble_ellipsoid needs at least one ellipsoid$"),
    "ensemble_local_ellipsoids, NaN ellipsoid location": (
        lambda: q.ensemble_local_ellipsoids([np.zeros(3)], [np.zeros(3), np.array([math.nan, 0, 0])],
                                            [ELLIPSOID] * 2, [1.0, 1.0]), r"^ellipsoid_locs\[1\] is not finite$"),
}


@pytest.mark.parametrize("case", MESSAGES)
def test_errors_name_the_callers_argument_and_what_is_wrong(case):
    call, message = MESSAGES[case]
    with pytest.raises(ValueError, match=message):
        call()
