import math

import numpy as np
import pytest

import quorvane as q
from interpreter_lock import other_threads_run_during
from isolated import run_isolated

RNG = np.random.default_rng(1)
SOURCE = RNG.uniform(-2, 2, 400)
TARGET = 2 * np.tanh(SOURCE)
# kernel, n_centers, min_weight, max_weight, min_beta, max_beta, min_center, max_center, n_partitions,
# min_partition_size, max_partition_size, cauchy_loss, n_iterations
FIT = ("exponential", 12, -5.0, 5.0, 0.01, 4.0, -3.0, 3.0, 20, 20, 40, 0.0, 100)


def rms(a, b):
    return float(np.sqrt(np.mean((np.asarray(a) - np.asarray(b)) ** 2)))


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


@pytest.mark.parametrize("kernel", ["spherical", "gaussian", "exponential", "idw"])
def test_fitted_projection_read_back_with_its_kernel_name(kernel):
    p = q.optimize_projection(SOURCE, TARGET, kernel, *FIT[1:], n_threads=1)
    again = q.Projection(p.serialize(), kernel)
    u = np.linspace(-2.5, 2.5, 101).tolist()
    assert np.array_equal(again.forward(u, 2), p.forward(u, 2), equal_nan=True)


def test_exactly_fitted_samples_do_not_stop_the_solver():
    # One centre starts with the weight of one of the two pairs: every sample of
    # that pair alone is fitted exactly (its error sum is 0), and the solver must
    # still move the weight between the two targets.
    p = q.optimize_projection([0.0, 1.0], [0.0, 1.0], "exponential", 1, -5.0, 5.0, 0.5, 2.0, -1.0, 2.0, 4, 0, 0,
                              0.0, 50, n_threads=1, seed=1)
    assert 0.0 < p.serialize()[2] < 1.0


def derived(source, target, p):
    """The long form's arguments from the ranges of the two lists (IsomorphismParameters defaults)."""
    sr, tr = np.ptp(source), np.ptp(target)
    n = len(source)
    return dict(min_beta_forward=1e-6 / sr, max_beta_forward=4.0 / sr, min_beta_backward=1e-6 / tr,
                max_beta_backward=4.0 / tr, min_weight=min(target) - 10 * tr, max_weight=max(target) + 10 * tr,
                min_center=min(source) - 10 * sr, max_center=max(source) + 10 * sr, n_partitions=20,
                min_partition_size=int(n * 0.5 / 20) + 1, max_partition_size=int(n * 2.0 / 20) + 1,
                cauchy_loss=0.0, n_iterations=50, n_threads=1, seed=p)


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
    "negative sample size": dict(min_partition_size=-3),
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
