import math
import re

import numpy as np
import pytest
from scipy import stats

import quorvane as q
from interpreter_lock import other_threads_run_during
from isolated import run_isolated
from mt19937_model import MT19937

RNG = np.random.default_rng(1)
SOURCE = RNG.uniform(-2, 2, 400)
TARGET = 2 * np.tanh(SOURCE)
# kernel, n_centers, min_weight, max_weight, min_beta, max_beta, min_center, max_center, n_partitions,
# min_partition_size, max_partition_size, cauchy_loss, n_iterations
FIT = ("exponential", 12, -5.0, 5.0, 0.01, 4.0, -3.0, 3.0, 20, 20, 40, 0.0, 100)


def rms(a, b):
    return float(np.sqrt(np.mean((np.asarray(a) - np.asarray(b)) ** 2)))


@pytest.mark.fit
def test_projection_fit_follows_a_smooth_map_and_repeats_itself():
    p = q.optimize_projection(SOURCE, TARGET, *FIT, n_threads=1, seed=7)
    start = q.optimize_projection(SOURCE, TARGET, *FIT[:-1], 0, n_threads=1, seed=7)
    assert rms(p.forward(SOURCE, 1), TARGET) < 0.02 < rms(start.forward(SOURCE, 1), TARGET)
    assert q.optimize_projection(SOURCE.tolist(), TARGET.tolist(), *FIT, n_threads=1, seed=7).serialize() == \
        p.serialize()
    triples = np.array(p.serialize()).reshape(-1, 3)
    assert triples.shape == (12, 3)
    assert np.all((triples[:, 0] >= -3) & (triples[:, 0] <= 3) & (triples[:, 1] >= 0.01) & (triples[:, 1] <= 4))
    # Beta starts mid-range; centres and weights start at pairs drawn from the data.
    s = np.array(start.serialize()).reshape(-1, 3)
    assert np.all(s[:, 1] == 2.005)
    assert all(c in SOURCE and math.isclose(w, 2 * math.tanh(c)) for c, _, w in s)


def test_starting_triples_are_pairs_drawn_by_the_engine_in_order():
    # Without iterations the fit returns its start: centre j and weight j are the
    # pair at index (output j of the engine) mod N; the default seed is 123145.
    start = q.optimize_projection(SOURCE, TARGET, *FIT[:-1], 0, n_threads=1)
    engine = MT19937(123145)
    picks = [engine() % len(SOURCE) for _ in range(FIT[1])]
    want = np.column_stack([SOURCE[picks], np.full(FIT[1], 2.005), TARGET[picks]])
    assert np.array_equal(np.array(start.serialize()).reshape(-1, 3), want)


@pytest.mark.fit
@pytest.mark.parametrize("kernel", ["spherical", "gaussian", "exponential", "idw"])
def test_fitted_projection_read_back_with_its_kernel_name(kernel):
    p = q.optimize_projection(SOURCE, TARGET, kernel, *FIT[1:], n_threads=1)
    again = q.Projection(p.serialize(), kernel)
    u = np.linspace(-2.5, 2.5, 101).tolist()
    assert np.array_equal(again.forward(u, 2), p.forward(u, 2), equal_nan=True)


@pytest.mark.fit
def test_exactly_fitted_samples_do_not_stop_the_solver():
    # One centre starts with the weight of one of the two pairs: every sample of
    # that pair alone is fitted exactly (its error sum is 0), and the solver must
    # still move the weight between the two targets.
    p = q.optimize_projection([0.0, 1.0], [0.0, 1.0], "exponential", 1, -5.0, 5.0, 0.5, 2.0, -1.0, 2.0, 4, 0, 0,
                              0.0, 50, n_threads=1, seed=1)
    assert 0.0 < p.serialize()[2] < 1.0


@pytest.mark.fit
def test_cauchy_loss_of_zero_or_less_is_plain_least_squares():
    fits = {c: q.optimize_projection(SOURCE, TARGET, *FIT[:-2], c, 20, n_threads=1).serialize()
            for c in (0.0, -1.0, -math.inf, 0.5)}
    assert fits[0.0] == fits[-1.0] == fits[-math.inf] != fits[0.5]


# A smooth map of a normal sample onto lognormal quantiles, paired by rank.
NORMAL = np.sort(np.random.default_rng(5).normal(0, 1, 500))
LOGNORMAL = stats.lognorm.ppf((np.arange(500) + 0.5) / 500, 0.5)
# kernel, n_centers, min_weight, max_weight, min_beta, max_beta, min_center, max_center, n_partitions
SMOOTH = ("gaussian", 10, 0.0, 5.0, 0.01, 3.0, -3.5, 3.5, 40)


def sample_sizes(seed, n_centers, n_partitions, min_size, max_size, n):
    """The fit's sample sizes, replayed on the reference engine: the starting
    pairs take one output each, every sample one for its size and one per pair."""
    engine = MT19937(seed)
    for _ in range(n_centers):
        engine()
    sizes = []
    for _ in range(n_partitions):
        size = min(engine() % (max_size - min_size + 1) + min_size + 1, n - 1)
        for _ in range(size):
            engine()
        sizes.append(size)
    return sizes


@pytest.mark.fit
@pytest.mark.parametrize("seed", [2, 3])
def test_samples_may_be_empty_and_the_fit_still_maps_one_distribution_onto_the_other(seed):
    # min_partition_size -1 draws sizes 0 to max_partition_size + 1: here
    # several samples are empty, and they add nothing to the fit.
    assert sample_sizes(seed, 10, 40, -1, 6, 500).count(0) >= 5
    p = q.optimize_projection(NORMAL, LOGNORMAL, *SMOOTH, -1, 6, 0.0, 100, n_threads=1, seed=seed)
    # Between its 10% and 90% points (0.53 to 1.90) the mapped sample has the
    # lognormal's quantiles within 0.05: the bound that the same fit without
    # empty samples (min_partition_size 0) keeps over eight seeds (0.013 to 0.047).
    probs = np.linspace(0.1, 0.9, 17)
    mapped = p.forward(NORMAL, 1)
    assert np.abs(np.quantile(mapped, probs) - stats.lognorm.ppf(probs, 0.5)).max() < 0.05
    # Both fits of an isomorphism take the same samples: forward onto the
    # lognormal, backward onto the normal sample again.
    iso = q.optimize_isomorphism(NORMAL, LOGNORMAL, "gaussian", 10, 0.01, 3.0, "gaussian", 10, 0.01, 3.0, 0.0, 5.0,
                                 -3.5, 3.5, 40, -1, 6, 0.0, 100, n_threads=1, seed=seed)
    assert iso.forward(NORMAL, 1) == mapped
    assert rms(iso.backward(mapped, 1), NORMAL) < 0.05


@pytest.mark.fit
def test_a_fit_whose_samples_are_all_empty_keeps_its_start():
    # Nothing to fit: every residual is 0 whatever the parameters, and no
    # solver iteration moves them.
    fits = [q.optimize_projection(NORMAL, LOGNORMAL, *SMOOTH, -1, -1, 0.0, n, n_threads=1).serialize()
            for n in (0, 50)]
    assert fits[0] == fits[1]
    assert np.all(np.isfinite(fits[1]))


@pytest.mark.parametrize("fit", [
    lambda size: q.optimize_projection(NORMAL, LOGNORMAL, *SMOOTH, size, 6, 0.0, 10),
    lambda size: q.optimize_isomorphism(NORMAL, LOGNORMAL, "gaussian", 10, 0.01, 3.0, "gaussian", 10, 0.01, 3.0,
                                        0.0, 5.0, -3.5, 3.5, 40, size, 6, 0.0, 10),
])
@pytest.mark.parametrize("size", [-2, -2**31])
def test_sample_sizes_below_minus_one_are_refused(fit, size):
    with pytest.raises(ValueError, match="^min_partition_size must be at least -1$"):
        fit(size)


# Every centre takes three parameters of the one block, which the solver counts in int.
@pytest.mark.parametrize("fit, name", [
    (lambda n: q.optimize_projection(SOURCE, TARGET, FIT[0], n, *FIT[2:]), "n_centers"),
    (lambda n: q.optimize_isomorphism(SOURCE, TARGET, "exponential", n, kernel_type_backward="gaussian",
                                      n_centers_backward=7, **derived(SOURCE, TARGET, 1)), "n_centers_forward"),
    (lambda n: q.optimize_isomorphism(SOURCE, TARGET, "exponential", 6, kernel_type_backward="gaussian",
                                      n_centers_backward=n, **derived(SOURCE, TARGET, 1)), "n_centers_backward"),
    (lambda n: q.optimize_isomorphism(SOURCE, TARGET, q.IsomorphismParameters(n_centers_forward=n)),
     "n_centers_forward"),
    (lambda n: q.PPMT(np.column_stack([SOURCE, TARGET ** 3]), 1, iso_params=q.IsomorphismParameters(
        n_centers_backward=n)), "n_centers_backward"),
])
def test_centre_counts_beyond_what_the_solver_counts_are_refused_by_name(fit, name):
    with pytest.raises(ValueError, match=f"^{name} must be at most 715827882"):
        fit(715827883)
    with pytest.raises(ValueError, match=f"^{name} must be at least 1$"):
        fit(0)


def derived(source, target, p, weight_tol=10.0, center_tol=10.0, min_beta=1e-6, max_beta=4.0,
            min_partition_size=0.5, max_partition_size=2.0, n_partitions=20, cauchy_loss=0.0, n_iterations=50):
    """The long form's arguments from the ranges of the two lists and the record's fields."""
    sr, tr = np.ptp(source), np.ptp(target)
    n = len(source)
    return dict(min_beta_forward=min_beta / sr, max_beta_forward=max_beta / sr, min_beta_backward=min_beta / tr,
                max_beta_backward=max_beta / tr, min_weight=min(target) - weight_tol * tr,
                max_weight=max(target) + weight_tol * tr, min_center=min(source) - center_tol * sr,
                max_center=max(source) + center_tol * sr, n_partitions=n_partitions,
                min_partition_size=int(n * min_partition_size / n_partitions) + 1,
                max_partition_size=int(n * max_partition_size / n_partitions) + 1, cauchy_loss=cauchy_loss,
                n_iterations=n_iterations, n_threads=1, seed=p)


@pytest.mark.fit
def test_every_record_field_reaches_its_place_in_the_long_form():
    # Distinct values everywhere, so that no two fields can trade places unseen.
    s, t = SOURCE[:150], TARGET[:150] ** 3
    fields = dict(weight_tol=3.0, center_tol=0.5, min_beta=0.01, max_beta=2.5, min_partition_size=0.3,
                  max_partition_size=1.7, n_partitions=7, cauchy_loss=0.2, n_iterations=7)
    params = q.IsomorphismParameters("gaussian", 9, "idw", 11, n_threads=1, seed=9, **fields)
    long_form = q.optimize_isomorphism(s, t, "gaussian", 9, kernel_type_backward="idw", n_centers_backward=11,
                                       **derived(s, t, 9, **fields))
    assert q.optimize_isomorphism(s, t, params).serialize() == long_form.serialize()


@pytest.mark.fit
def test_long_form_is_a_forward_fit_then_a_backward_fit_with_the_bounds_swapped():
    # The forward weight bounds cut into the targets' range, so the bounds of
    # the backward fit decide its result.
    s, t = SOURCE[:150], TARGET[:150]
    iso = q.optimize_isomorphism(s, t, "exponential", 6, 0.05, 3.0, "gaussian", 7, 0.02, 2.0, -1.0, 1.2, -2.5, 2.2,
                                 9, 4, 12, 0.3, 20, n_threads=1, seed=11)
    common = dict(n_partitions=9, min_partition_size=4, max_partition_size=12, cauchy_loss=0.3, n_iterations=20,
                  n_threads=1, seed=11)
    forward = q.optimize_projection(s, t, "exponential", 6, min_weight=-1.0, max_weight=1.2, min_beta=0.05,
                                    max_beta=3.0, min_center=-2.5, max_center=2.2, **common)
    mapped = forward.forward(s, 1)
    backward = q.optimize_projection(mapped, s, "gaussian", 7, min_weight=-2.5, max_weight=2.2, min_beta=0.02,
                                     max_beta=2.0, min_center=-1.0, max_center=1.2, **common)
    assert iso.serialize() == (forward.serialize(), backward.serialize())
    unswapped = q.optimize_projection(mapped, s, "gaussian", 7, min_weight=-1.0, max_weight=1.2, min_beta=0.02,
                                      max_beta=2.0, min_center=-2.5, max_center=2.2, **common)
    assert unswapped.serialize() != backward.serialize()


@pytest.mark.fit
def test_record_form_derives_the_long_form_and_the_default_backward_kernel_is_spherical():
    s, t = SOURCE[:300], TARGET[:300]
    params = q.IsomorphismParameters(n_threads=1, kernel_backward="spherical")
    iso = q.optimize_isomorphism(s, t, params)
    long_form = q.optimize_isomorphism(s, t, kernel_type_forward="exponential", n_centers_forward=27,
                                       kernel_type_backward="spherical", n_centers_backward=33,
                                       **derived(s, t, 123154))
    assert iso.serialize() == long_form.serialize()
    mapped = iso.forward(s, 1)
    assert rms(mapped, t) < 0.05
    assert rms(iso.backward(mapped, 1), s) < 0.05
    # Read back with the kernel names the fit used, the isomorphism gives the same values.
    fwd, bwd = iso.serialize()
    rebuilt = q.Isomorphism(q.Projection(fwd, "exponential"), q.Projection(bwd, "spherical"))
    assert rebuilt.backward(mapped, 1) == iso.backward(mapped, 1)
    exp_iso = q.optimize_isomorphism(s, t, q.IsomorphismParameters(n_threads=1))
    assert q.Isomorphism(exp_iso.serialize(), "exponential").backward(mapped, 1) == exp_iso.backward(mapped, 1)


def test_debug_writes_both_solver_reports_to_standard_output(capfd):
    q.optimize_isomorphism(SOURCE[:100], TARGET[:100], q.IsomorphismParameters(n_iterations=2, n_threads=1,
                                                                               debug=True))
    out = capfd.readouterr().out
    assert out.count("Solver Summary") == 2
    q.optimize_isomorphism(SOURCE[:100], TARGET[:100], q.IsomorphismParameters(n_iterations=2, n_threads=1))
    assert "Solver Summary" not in capfd.readouterr().out


BAD_LONG = {
    "empty source": dict(source=[], target=[]),
    "short target": dict(target=TARGET[:10]),
    "NaN source": dict(source=np.where(SOURCE > 1.9, np.nan, SOURCE)),
    "inf target": dict(target=np.where(SOURCE > 1.9, np.inf, TARGET)),
    "constant source": dict(source=np.ones(400)),
    "one value": dict(source=[1.0], target=[1.0]),
    "no centres": dict(n_centers=0),
    "no partitions": dict(n_partitions=0),
    "sample size below -1": dict(min_partition_size=-3),
    "sizes reversed": dict(min_partition_size=10, max_partition_size=5),
    "weights reversed": dict(min_weight=5.0, max_weight=-5.0),
    "NaN beta": dict(max_beta=float("nan")),
    # Beta starts midway between its bounds: an infinite bound leaves no finite start.
    "infinite beta": dict(max_beta=float("inf")),
    "minus infinite beta": dict(min_beta=-float("inf")),
    # An infinite Cauchy scale makes every cost NaN and the fit would stay at its start.
    "infinite Cauchy loss": dict(cauchy_loss=float("inf")),
    "NaN Cauchy loss": dict(cauchy_loss=float("nan")),
    "negative iterations": dict(n_iterations=-1),
}


@pytest.mark.parametrize("case", BAD_LONG)
def test_projection_fit_refuses_what_no_fit_can_use(case):
    args = dict(zip(["kernel", "n_centers", "min_weight", "max_weight", "min_beta", "max_beta", "min_center",
                     "max_center", "n_partitions", "min_partition_size", "max_partition_size", "cauchy_loss",
                     "n_iterations"], FIT), source=SOURCE, target=TARGET)
    args.update(BAD_LONG[case])
    with pytest.raises(ValueError):
        q.optimize_projection(**args)


@pytest.mark.parametrize("source, target, params", [
    ([], [1.0, 2.0], {}),
    ([1.0, 2.0], [], {}),
    ([1.0, 1.0, 1.0], [1.0, 2.0, 3.0], {}),
    ([1.0, 2.0, 3.0], [4.0, 4.0, 4.0], {}),
    ([1.0, float("nan"), 3.0], [1.0, 2.0, 3.0], {}),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(n_partitions=0)),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(n_centers_backward=0)),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(min_beta=5.0, max_beta=4.0)),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(max_partition_size=0.1)),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(cauchy_loss=float("inf"))),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], dict(cauchy_loss=float("nan"))),
])
def test_record_form_refuses_empty_constant_or_unusable_input(source, target, params):
    with pytest.raises(ValueError):
        q.optimize_isomorphism(source, target, q.IsomorphismParameters(**params))


def long_isomorphism(**changes):
    return lambda: q.optimize_isomorphism(SOURCE, TARGET, "exponential", 6, kernel_type_backward="gaussian",
                                          n_centers_backward=7, **{**derived(SOURCE, TARGET, 1), **changes})


# A beta scales the distances that the kernels see: negative ones give plausible garbage.
@pytest.mark.parametrize("fit, name", [
    (lambda: q.optimize_projection(SOURCE, TARGET, *FIT[:4], -0.5, *FIT[5:], n_threads=1), "min_beta"),
    (lambda: q.optimize_isomorphism(SOURCE, TARGET, q.IsomorphismParameters(min_beta=-1e-6)), "min_beta"),
    (lambda: q.PPMT(np.column_stack([SOURCE, TARGET ** 3]), 1, iso_params=q.IsomorphismParameters(min_beta=-1e-6)),
     "min_beta"),
    (long_isomorphism(min_beta_forward=-0.1), "min_beta_forward"),
    (long_isomorphism(min_beta_backward=-0.1), "min_beta_backward"),
])
def test_negative_min_beta_is_refused(fit, name):
    with pytest.raises(ValueError, match=f"^{name} must not be negative"):
        fit()
    # Zero is a bound like any other.
    q.optimize_projection(SOURCE[:50], TARGET[:50], *FIT[:4], 0.0, *FIT[5:-1], 2, n_threads=1)


def test_a_forward_projection_without_values_to_invert_is_an_error():
    # A nugget forward kernel is NaN away from its centres: there is nothing to fit backwards.
    with pytest.raises(RuntimeError, match="forward projection"):
        q.optimize_isomorphism(SOURCE, TARGET, q.IsomorphismParameters(kernel_forward="nugget", n_threads=1))


def test_fits_release_the_interpreter_lock():
    assert other_threads_run_during(lambda: q.optimize_projection(SOURCE, TARGET, *FIT, n_threads=1))
    assert other_threads_run_during(lambda: q.optimize_isomorphism(SOURCE, TARGET, q.IsomorphismParameters(
        n_threads=1)))


def test_fit_arguments_of_the_wrong_type():
    with pytest.raises(TypeError):
        q.optimize_isomorphism(SOURCE, TARGET, None)
    with pytest.raises(TypeError):
        q.optimize_projection(SOURCE, TARGET, *FIT[:-1])


@pytest.mark.fit
def test_default_record_fits_backwards_with_the_spherical_kernel():
    # Read back with a kernel name, a fitted projection gives its own values
    # only with the kernel it was fitted with.
    s, t = SOURCE[:200], TARGET[:200]
    v = np.linspace(-1.9, 1.9, 39).tolist()
    for iso, backward_kernel in ((q.optimize_isomorphism(s, t), "spherical"),
                                 (q.optimize_isomorphism(s, t, q.IsomorphismParameters()), "exponential")):
        fwd, bwd = iso.serialize()
        assert q.Projection(fwd, "exponential").forward(v, 1) == iso.forward(v, 1)
        assert np.array_equal(q.Projection(bwd, backward_kernel).forward(v, 1), iso.backward(v, 1), equal_nan=True)
        other = "exponential" if backward_kernel == "spherical" else "spherical"
        assert not np.array_equal(q.Projection(bwd, other).forward(v, 1), iso.backward(v, 1), equal_nan=True)


def short_isomorphism(**changes):
    args = dict(kernel_type_forward="exponential", n_centers_forward=4, min_beta_forward=0.1, max_beta_forward=3.0,
                kernel_type_backward="gaussian", n_centers_backward=5, min_beta_backward=0.1, max_beta_backward=3.0,
                min_weight=-3.0, max_weight=3.0, min_center=-3.0, max_center=3.0, n_partitions=4,
                min_partition_size=10, max_partition_size=30, cauchy_loss=0.0, n_iterations=3, n_threads=1)
    args.update(changes)
    return lambda: q.optimize_isomorphism(SOURCE[:100], TARGET[:100], **args)


def short_record(target=TARGET[:100], **changes):
    params = q.IsomorphismParameters(n_centers_forward=4, n_centers_backward=5, n_iterations=3, n_threads=1, **changes)
    return lambda: q.optimize_isomorphism(SOURCE[:100], target, params)


# Two faults at once: the refusal a caller sees is the first check in the
# order of the arguments, and a backward fit refuses its own beta bounds only
# (all else it shares with the forward fit, checked before it ran).
FIRST_REFUSAL = {
    "iterations, then weights": (lambda: q.optimize_projection(SOURCE, TARGET, *FIT[:2], 9.0, *FIT[3:-1], -1),
                                 "n_iterations must not be negative"),
    "Cauchy scale, then centres": (lambda: q.optimize_projection(SOURCE, TARGET, *FIT[:6], 9.0, *FIT[7:-2], math.nan,
                                                                 9), "cauchy_loss must be finite"),
    "centres, then a constant source": (lambda: q.optimize_projection(np.ones(400), TARGET, *FIT[:6], 9.0, *FIT[7:]),
                                        "min_center must not exceed max_center"),
    "long: forward weights, then backward betas": (short_isomorphism(min_weight=9.0, max_beta_backward=math.nan),
                                                   "min_weight must not exceed max_weight"),
    "long: backward betas": (short_isomorphism(max_beta_backward=math.inf), "min_beta and max_beta must be finite"),
    "long: a short target": (lambda: q.optimize_isomorphism(SOURCE[:100], TARGET[:50], "exponential", 4, 0.1, 3.0,
                                                            "gaussian", 5, 0.1, 3.0, -3.0, 3.0, -3.0, 3.0, 4, 10,
                                                            30, 0.0, 3), "target must have at least as many values"),
    "record: a short target, then weights": (short_record(TARGET[:50], weight_tol=-5.0),
                                             "target must have at least as many values"),
    "record: weights, then centres": (short_record(weight_tol=-5.0, center_tol=-5.0),
                                      "min_weight must not exceed max_weight"),
    "record: centres": (short_record(center_tol=-5.0), "min_center must not exceed max_center"),
    # Per unit of a target range of 1e-310 the betas leave the double range
    # (the values themselves lie in the normal range).
    "record: backward betas": (short_record(np.tile([2.3e-308, 2.3e-308 + 1e-310], 50)),
                               "min_beta and max_beta must be finite"),
}


@pytest.mark.parametrize("case", FIRST_REFUSAL)
def test_of_two_faults_the_first_checked_is_refused(case):
    fit, message = FIRST_REFUSAL[case]
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        fit()
