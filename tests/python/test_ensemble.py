"""Local covariance models, ensemble models, ensemble estimation and simulation."""
import math

import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937


def model(r1, r2, r3, azimuth, sill=1.0, nugget=0.0):
    m = [q.Covariance.spherical(sill, q.Ellipsoid(r1, r2, r3, azimuth, 0, 0))]
    return m + ([q.Covariance.nugget(nugget)] if nugget else [])


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(3)
    locs = rng.uniform(0, 100, (500, 3))
    locs[:, 2] *= 0.2
    values = np.sin(locs[:, 0] / 15) + 0.3 * np.cos(locs[:, 1] / 9) + 0.05 * rng.normal(size=len(locs))
    targets = rng.uniform(0, 100, (200, 3))
    targets[:, 2] *= 0.2
    return locs, values, targets


SEARCH = q.Ellipsoid(30, 30, 30, 90, 0, 0)


def local(models, centers, errors):
    return q.LocalCovariances([np.asarray(c, float) for c in centers], models, errors)


@pytest.mark.parametrize("use_sk", [False, True])
def test_one_local_model_is_kriging_with_that_model(data, use_sk):
    locs, values, targets = data
    m = model(40, 20, 10, 60, sill=0.9, nugget=0.1)
    lc = local([m], [[50, 50, 10]], [0.7])
    nei = q.Neighborhood(locs, SEARCH)
    got = q.ensemble_estimation(targets, locs, values, lc, SEARCH, 16, 3.0, 1, -1, 3.0, 0.5, n_threads=3,
                                run_normalization=not use_sk, data_nei=nei, use_sk=use_sk, sk_mean=0.25)
    if use_sk:
        expected, _ = q.compute_simple_kriging(targets, locs, values, m, 0.25, nei, 16, 3.0)
    else:
        expected, _ = q.compute_ordinary_kriging(targets, locs, values, m, nei, 16, 3.0)
    assert np.allclose(got, expected, rtol=1e-9, atol=1e-9)
    # data_nei=None builds the same neighbourhood through the search ellipsoid.
    again = q.ensemble_estimation(targets, locs, values, lc, SEARCH, 16, 3.0, 1, -1, 3.0, 0.5, n_threads=1,
                                  run_normalization=not use_sk, use_sk=use_sk, sk_mean=0.25)
    assert np.allclose(again, got, rtol=1e-12, atol=1e-12)
    estimator = q.EnsembleEstimation(lc, SEARCH, 16, 3.0, 1, -1, 3.0, 0.5, not use_sk, use_sk, 0.25)
    assert np.allclose(estimator(targets, nei, locs, values, 2), got, rtol=1e-12, atol=1e-12)


def test_ensemble_estimator_searches_the_call_neighbourhood_and_conditions_simulations(data):
    locs, values, targets = data
    lc = local([model(40, 20, 10, 60), model(25, 25, 8, 120)], [[20, 20, 10], [80, 30, 10]], [0.5, 0.8])
    elongated = q.Ellipsoid(80, 10, 10, 90, 0, 0)
    estimator = q.EnsembleEstimation(lc, elongated, 16, 3.0, 2, -1, 3.0, 0.5)
    # A neighbourhood without an ellipsoid searches the data isotropically, the
    # centres still through the search ellipsoid.
    isotropic = q.Neighborhood(locs)
    got = estimator(targets, isotropic, locs, values, 2)
    assert got == pytest.approx(q.ensemble_estimation(targets, locs, values, lc, elongated, 16, 3.0, 2, -1, 3.0, 0.5,
                                                      n_threads=1, data_nei=isotropic), rel=1e-12)
    through_search = q.ensemble_estimation(targets, locs, values, lc, elongated, 16, 3.0, 2, -1, 3.0, 0.5)
    assert not np.allclose(got, through_search)
    # As the estimator of a conditional simulation, it honours the data (no nugget: every local kriging is exact).
    unconditional = q.TBSIM([np.zeros(3), np.full(3, 100.0)], model(30, 30, 10, 90), 3, 100)
    at_data = q.simulate(unconditional, estimator, locs[:10], isotropic, locs, values, 2)
    assert np.allclose(at_data, values[:10], atol=1e-8)


def test_blend_weights_follow_stretched_distances(data):
    # Two centres at equal distances with errors 1 and 2 and power 1 weigh 2 : 1.
    locs, values, _ = data
    target = np.array([[50.0, 50.0, 10.0]])
    a, b = model(40, 20, 10, 60), model(15, 15, 15, 90)
    centers = [[60, 50, 10], [40, 50, 10]]
    single = [q.ensemble_estimation(target, locs, values, local([m], [c], [1.0]), SEARCH, 12, 3.0, -1, -1, 1.0, 0.5)[0]
              for m, c in zip((a, b), centers)]
    both = q.ensemble_estimation(target, locs, values, local([a, b], centers, [1.0, 2.0]), SEARCH, 12, 3.0, -1, -1,
                                 1.0, 0.5)[0]
    assert both == pytest.approx((2 * single[0] + single[1]) / 3, rel=1e-10)
    # On a centre, max_weight goes to that centre's estimate.
    on = q.ensemble_estimation([np.array(centers[0], float)], locs, values, local([a, b], centers, [1.0, 2.0]),
                               SEARCH, 12, 3.0, -1, -1, 1.0, 0.8)[0]
    on_a = q.ensemble_estimation([np.array(centers[0], float)], locs, values, local([a], [centers[0]], [1.0]),
                                 SEARCH, 12, 3.0, -1, -1, 1.0, 0.8)[0]
    on_b = q.ensemble_estimation([np.array(centers[0], float)], locs, values, local([b], [centers[1]], [2.0]),
                                 SEARCH, 12, 3.0, -1, -1, 1.0, 0.8)[0]
    assert on == pytest.approx(0.8 * on_a + 0.2 * on_b, rel=1e-10)


@pytest.mark.parametrize("bad_error", [math.nan, math.inf])
def test_a_model_with_a_non_finite_error_takes_no_part(data, bad_error):
    locs, values, targets = data
    good, bad = model(40, 20, 10, 60), model(5, 5, 5, 90)
    alone = q.ensemble_estimation(targets, locs, values, local([good], [[20, 20, 10]], [0.5]), SEARCH, 12, 3.0,
                                  -1, -1, 3.0, 0.9)
    # The bad model sits on a target: before, its E fell into the coinciding branch.
    mixed = q.ensemble_estimation(targets, locs, values,
                                  local([bad, good], [targets[0], [20, 20, 10]], [bad_error, 0.5]), SEARCH, 12, 3.0,
                                  1, -1, 3.0, 0.9)
    assert np.allclose(mixed, alone, rtol=1e-12, atol=1e-12)
    factory = q.SimulatorFactory.TBSIM([np.zeros(3), np.full(3, 100.0)], 50)
    sim_alone = q.unconditional_ensemble_simulation(targets, local([good], [[20, 20, 10]], [0.5]), factory, 0.5, 3.0,
                                                    4, 2)
    # The good model is second: its seed is the second draw, so compare with its own simulator.
    seeds = MT19937(4)
    seeds()
    second = factory(good, int(np.int32(np.uint32(seeds()))))
    sim_mixed = q.unconditional_ensemble_simulation(
        targets, local([bad, good], [targets[0], [20, 20, 10]], [bad_error, 0.5]), factory, 0.5, 3.0, 4, 2)
    assert np.allclose(sim_mixed, second.simulate(targets, 1), rtol=1e-12, atol=1e-12)
    assert len(sim_alone) == len(targets)


@pytest.mark.parametrize("bad_error", [math.nan, math.inf])
def test_where_no_model_takes_part_there_is_no_value(data, bad_error):
    # The mix of no realisation is not a field value of 0: like the estimate
    # without a model to krige with, it is NaN.
    locs, values, targets = data
    factory = q.SimulatorFactory.TBSIM([np.zeros(3), np.full(3, 100.0)], 50)
    lc = local([model(40, 20, 10, 60), model(5, 5, 5, 90)], [[20, 20, 10], targets[0]], [bad_error, bad_error])
    assert np.isnan(q.unconditional_ensemble_simulation(targets[:20], lc, factory, 0.5, 3.0, 4, 2)).all()
    assert math.isnan(q.SimulatorGenerator.Ensemble(lc, factory, 0.5, 3.0, 4)(targets[1]))
    assert np.isnan(q.ensemble_estimation(targets[:20], locs, values, lc, SEARCH, 12, 3.0, -1, -1, 3.0, 0.5)).all()
    assert np.isnan(q.ensemble_simulation(targets[:20], locs, values, lc, SEARCH, factory, 12, 3.0, -1, -1, 3.0, 0.5,
                                          4, n_threads=2)).all()


def test_estimates_do_not_depend_on_the_unit_of_the_coordinates(data):
    # Weights (1/E)^p were tested against an absolute 1e-10: in millimetres every
    # target lost its estimate. Normalised by their maximum, they do not care.
    locs, values, targets = data
    models = [model(40, 20, 10, 60), model(25, 25, 8, 120), model(60, 30, 10, 10)]
    centers = [[20, 20, 10], [80, 30, 10], [50, 80, 10]]
    errors = [0.5, 0.8, 0.6]
    metres = q.ensemble_estimation(targets, locs, values, local(models, centers, errors), SEARCH, 16, 3.0, 2, -1,
                                   3.0, 0.5, n_threads=2)
    k = 1000.0
    scaled_models = [model(40 * k, 20 * k, 10 * k, 60), model(25 * k, 25 * k, 8 * k, 120), model(60 * k, 30 * k, 10 * k, 10)]
    scaled_search = q.Ellipsoid(30 * k, 30 * k, 30 * k, 90, 0, 0)
    millimetres = q.ensemble_estimation(targets * k, locs * k, values,
                                        local(scaled_models, np.array(centers) * k, errors), scaled_search, 16, 3.0,
                                        2, -1, 3.0, 0.5, n_threads=2)
    assert np.isfinite(metres).all()
    assert np.allclose(millimetres, metres, rtol=1e-8, atol=1e-10)
    # One local model far away still gives its own kriging estimate, not NaN.
    far = local([models[0]], [[1e6, 1e6, 0]], [1.0])
    assert np.isfinite(q.ensemble_estimation(targets, locs, values, far, SEARCH, 16, 3.0, 1, -1, 3.0, 0.5)).all()


def test_nan_targets_and_targets_without_data_get_nan(data):
    locs, values, _ = data
    lc = local([model(40, 20, 10, 60)], [[50, 50, 10]], [1.0])
    out = q.ensemble_estimation([np.array([np.nan, 1.0, 1.0]), np.array([1e4, 1e4, 1e4]), np.array([50.0, 50, 10])],
                                locs, values, lc, SEARCH, -1, 1.0, 1, -1, 3.0, 0.5)
    assert math.isnan(out[0]) and math.isnan(out[1]) and math.isfinite(out[2])
    assert q.ensemble_estimation([], locs, values, lc, SEARCH, 12, 1.0, 1, -1, 3.0, 0.5) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda d: q.ensemble_estimation(d[2], d[0], d[1], q.LocalCovariances([], [], []), SEARCH, 8, 3.0, 1, -1, 3.0,
                                        0.5),
        lambda d: q.EnsembleEstimation(q.LocalCovariances([], [], []), SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda d: q.ensemble_estimation(d[2], d[0], d[1][:-1], local([model(10, 10, 10, 90)], [[0, 0, 0]], [1.0]),
                                        SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda d: q.unconditional_ensemble_simulation(d[2], q.LocalCovariances([], [], []),
                                                      q.SimulatorFactory.TBSIM([np.zeros(3)]), 0.5, 3.0, 1, 1),
        lambda d: q.SimulatorGenerator.Ensemble(q.LocalCovariances([], [], []), q.SimulatorFactory.TBSIM([np.zeros(3)]),
                                                0.5, 3.0, 1),
    ],
)
def test_empty_ensembles_and_mismatched_data_raise_value_error(data, call):
    with pytest.raises(ValueError):
        call(data)


NAN_CENTER = [[10.0, 10.0, 5.0], [np.nan, 50.0, 5.0]]


@pytest.mark.parametrize(
    "call",
    [
        lambda d, lc: q.ensemble_estimation(d[2], d[0], d[1], lc, SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda d, lc: q.EnsembleEstimation(lc, SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda d, lc: q.ensemble_simulation(d[2], d[0], d[1], lc, SEARCH, q.SimulatorFactory.TBSIM([np.zeros(3)], 20),
                                            8, 3.0, 1, -1, 3.0, 0.5, 1),
        lambda d, lc: q.unconditional_ensemble_simulation(d[2], lc, q.SimulatorFactory.TBSIM([np.zeros(3)], 20), 0.5,
                                                          3.0, 1, 1),
        lambda d, lc: q.SimulatorGenerator.Ensemble(lc, q.SimulatorFactory.TBSIM([np.zeros(3)], 20), 0.5, 3.0, 1),
    ],
)
def test_a_centre_that_is_not_finite_is_refused_by_name(data, call):
    # Estimation used to fail on the centre search with "locations[1]", and
    # simulation to blend the model nowhere (or everywhere): both name it now.
    lc = local([model(10, 10, 10, 90)] * 2, NAN_CENTER, [1.0, 1.0])
    with pytest.raises(ValueError, match=r"local_covs\.centers\[1\] is not finite"):
        call(data, lc)


@pytest.mark.parametrize("option", ["power_a", "max_weight"])
@pytest.mark.parametrize(
    "call",
    [
        lambda d, lc, f, o: q.ensemble_estimation(d[2], d[0], d[1], lc, SEARCH, 8, 3.0, 1, -1, o["power_a"],
                                                  o["max_weight"]),
        lambda d, lc, f, o: q.EnsembleEstimation(lc, SEARCH, 8, 3.0, 1, -1, o["power_a"], o["max_weight"]),
        lambda d, lc, f, o: q.ensemble_simulation(d[2], d[0], d[1], lc, SEARCH, f, 8, 3.0, 1, -1, o["power_a"],
                                                  o["max_weight"], 1),
        lambda d, lc, f, o: q.unconditional_ensemble_simulation(d[2], lc, f, o["max_weight"], o["power_a"], 1, 1),
        lambda d, lc, f, o: q.SimulatorGenerator.Ensemble(lc, f, o["max_weight"], o["power_a"], 1),
    ],
)
def test_blend_options_that_are_not_numbers_are_refused(data, call, option):
    # A NaN max_weight dropped the model on a location from the blend; a NaN
    # power gave the nearest model the whole weight or NaN, depending on the place.
    lc = local([model(30, 30, 10, 90)] * 2, [data[2][0], [50.0, 50.0, 10.0]], [1.0, 1.0])
    factory = q.SimulatorFactory.TBSIM([np.zeros(3), np.full(3, 100.0)], 20)
    options = dict(power_a=3.0, max_weight=0.5)
    options[option] = math.nan
    with pytest.raises(ValueError, match=f"{option} must be finite"):
        call(data, lc, factory, options)


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.EnsembleEstimation(None, SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda: q.ensemble_estimation([], [], [], None, SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
        lambda: q.SimulatorGenerator.Ensemble(None, q.SimulatorFactory.TBSIM([np.zeros(3)]), 0.5, 3.0, 1),
        lambda: q.SimulatorGenerator.Ensemble(local([model(10, 10, 10, 90)], [[0, 0, 0]], [1.0]), None, 0.5, 3.0, 1),
        lambda: q.SimulatorGenerator.Ensemble(local([model(10, 10, 10, 90)], [[0, 0, 0]], [1.0]), "TBSIM", 0.5, 3.0,
                                              1),
        lambda: q.unconditional_ensemble_simulation([], local([], [], []), None, 0.5, 3.0, 1, 1),
        lambda: q.unconditional_ensemble_simulation([], local([], [], []), q.SimulatorFactory.TBSIM([np.zeros(3)]),
                                                    0.5, 3.0, 1),
        lambda: q.ensemble_ellipsoid([1.0], [None]),
    ],
)
def test_none_and_missing_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("call, message", [
    (lambda: q.EnsembleEstimation(None, SEARCH, 8, 3.0, 1, -1, 3.0, 0.5),
     "EnsembleEstimation(): local_covs must be a LocalCovariances, not NoneType"),
    (lambda: q.SimulatorGenerator.Ensemble(local([model(10, 10, 10, 90)], [[0, 0, 0]], [1.0]), "TBSIM", 0.5, 3.0, 1),
     "Ensemble(): sim_factory must be a SimulatorFactory, not str"),
    (lambda: q.unconditional_ensemble_simulation([], SEARCH, q.SimulatorFactory.TBSIM([np.zeros(3)]), 0.5, 3.0, 1,
                                                 1),
     "unconditional_ensemble_simulation(): local_covs must be a LocalCovariances, not Ellipsoid"),
])
def test_arguments_taken_as_objects_name_themselves_and_their_type(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


@pytest.mark.parametrize("name", ["optimize_ellipsoid_using_idw", "optimize_covariance_using_idw",
                                  "compute_ellipsoid_error_idw", "compute_covariance_error_idw", "optimize_covariance",
                                  "optimize_local_ellipsoids", "optimize_local_ellipsoids_using_lbfgs",
                                  "ensemble_estimation", "ensemble_simulation", "optimize_ellipsoid",
                                  "optimize_ellipsoid_using_kfold", "ensemble_model", "ensemble_ellipsoid",
                                  "ensemble_local_ellipsoids", "extract_covariance_from_varmap", "EnsembleEstimation",
                                  "unconditional_ensemble_simulation", "SimulatorGenerator.Ensemble",
                                  "CovarianceErrorFunction.IDW", "CovarianceErrorFunction.Custom",
                                  "CovarianceErrorFunction.__call__", "EllipsoidOptimizationParameters.__init__",
                                  "EllipsoidLBFGSParameters.__init__", "LocalCovariances.__init__"])
def test_signatures_name_python_types_and_every_callable_says_what_it_does(name):
    # SimulatorGenerator.Ensemble showed its factory as a raw C++ std::function.
    f = q
    for part in name.split("."):
        f = getattr(f, part)
    signature, _, text = f.__doc__.partition("\n")
    assert "::" not in signature and "std" not in signature
    assert len(text.strip()) > 20


def test_local_covariances_holds_copies():
    centers = [np.array([1.0, 2.0, 3.0])]
    lc = q.LocalCovariances(centers, [[q.Covariance.nugget(1.0)]], [0.5])
    lc.errors.append(3.0)
    lc.centers[0][:] = 0
    centers[0][:] = 9
    assert lc.errors == [0.5]
    assert np.array_equal(lc.centers[0], [1.0, 2.0, 3.0])
    assert lc.covariances[0][0].type() == "nugget"


@pytest.fixture(scope="module")
def simulation_setup():
    corners = [np.zeros(3), np.full(3, 100.0)]
    factory = q.SimulatorFactory.TBSIM(corners, 200)
    models = [model(30, 15, 5, 30), model(20, 20, 20, 90)]
    centers = [[25, 50, 10], [75, 50, 10]]
    return factory, models, centers


def draws(seed, n):
    engine = MT19937(seed)
    return [int(np.int32(np.uint32(engine()))) for _ in range(n)]


def test_ensemble_simulation_mixes_the_local_realisations(simulation_setup):
    factory, models, centers = simulation_setup
    rng = np.random.default_rng(1)
    locs = rng.uniform(0, 100, (100, 3))
    s1, s2 = draws(17, 2)
    v1 = np.array(factory(models[0], s1).simulate(locs, 1))
    v2 = np.array(factory(models[1], s2).simulate(locs, 1))
    # Equal distance weights mix as (v1 + v2) / sqrt(2).
    middle = np.array([[50.0, y, 10.0] for y in np.linspace(0, 100, 7)])
    lc = local(models, centers, [1.0, 1.0])
    mid = q.unconditional_ensemble_simulation(middle, lc, factory, 0.5, 3.0, 17, 2)
    m1 = np.array(factory(models[0], s1).simulate(middle, 1))
    m2 = np.array(factory(models[1], s2).simulate(middle, 1))
    assert np.allclose(mid, (m1 + m2) / math.sqrt(2), rtol=1e-12, atol=1e-12)
    # Anywhere: squared weights sum to 1 and follow (1/E)^3.
    got = np.array(q.unconditional_ensemble_simulation(locs, lc, factory, 0.5, 3.0, 17, 3))
    d = np.array([np.linalg.norm(locs - np.array(c, float), axis=1) for c in centers])
    w = (1 / d) ** 3
    w /= w.sum(axis=0)
    assert np.allclose(got, np.sqrt(w[0]) * v1 + np.sqrt(w[1]) * v2, rtol=1e-9, atol=1e-12)
    generated = q.SimulatorGenerator.Ensemble(lc, factory, 0.5, 3.0, 17)
    assert np.allclose([generated(x) for x in locs], got, rtol=1e-12, atol=1e-12)


def test_one_model_simulation_is_its_realisation_at_any_scale(simulation_setup):
    factory, models, _ = simulation_setup
    far = local([models[0]], [[1e7, 0, 0]], [3.0])
    locs = np.random.default_rng(2).uniform(0, 100, (50, 3))
    (s1,) = draws(5, 1)
    got = q.unconditional_ensemble_simulation(locs, far, factory, 0.5, 3.0, 5, 2)
    assert np.allclose(got, factory(models[0], s1).simulate(locs, 1), rtol=1e-12, atol=1e-12)
    assert math.isnan(q.SimulatorGenerator.Ensemble(far, factory, 0.5, 3.0, 5)(np.array([np.nan, 0, 0])))


def test_conditional_ensemble_simulation_honours_the_data(data, simulation_setup):
    factory, models, centers = simulation_setup
    locs, values, targets = data
    lc = local(models, centers, [0.5, 0.7])
    z = (values - values.mean()) / values.std()
    at_data = q.ensemble_simulation(locs[:20], locs, values, lc, SEARCH, factory, 16, 3.0, 2, -1, 3.0, 0.5, 8,
                                    n_threads=2)
    assert np.allclose(at_data, z[:20], atol=1e-6)
    one = q.ensemble_simulation(targets, locs, values, lc, SEARCH, factory, 16, 3.0, 2, -1, 3.0, 0.5, 8, n_threads=2)
    two = q.ensemble_simulation(targets, locs, values, lc, SEARCH, factory, 16, 3.0, 2, -1, 3.0, 0.5, 8, n_threads=2)
    assert one == two and np.isfinite(one).all()


def test_ensemble_model_blends_aligned_axes():
    e = q.ensemble_model([1.0], [40.0], [20.0], [5.0], [30.0], [0.0], [0.0]).info()
    assert (e.r1(), e.r2(), e.r3()) == pytest.approx((40 + 1e-6, 20 + 1e-6, 5 + 1e-6), rel=1e-9)
    assert e.azimuth() % 180 == pytest.approx(30.0, abs=1e-6)
    # a and a + 180 are the same ellipsoid with two axes reversed: the blend is that ellipsoid.
    b = q.ensemble_model([1.0, 3.0], [40.0, 40.0], [20.0, 20.0], [5.0, 5.0], [30.0, 210.0], [0.0, 0.0],
                         [0.0, 0.0]).info()
    assert (b.r1(), b.r2(), b.r3()) == pytest.approx((40 + 1e-6, 20 + 1e-6, 5 + 1e-6), rel=1e-9)
    # The order of listing does not matter.
    ells = [q.Ellipsoid(40, 20, 5, 30, 0, 0), q.Ellipsoid(30, 10, 5, 50, 0, 0)]
    one = q.ensemble_ellipsoid([1.0, 2.0], ells).matrix()
    two = q.ensemble_ellipsoid([2.0, 1.0], ells[::-1]).matrix()
    assert np.allclose(one, two)


@pytest.mark.parametrize("bad", [math.nan, math.inf])
@pytest.mark.parametrize("position", [1, 3, 4, 6])
def test_ensemble_model_refuses_a_range_or_angle_that_is_not_finite(position, bad):
    # A NaN or infinite range came back as a range of 1, a plausible ellipsoid.
    lists = [[1.0, 2.0], [40.0, 30.0], [20.0, 10.0], [5.0, 5.0], [30.0, 50.0], [0.0, 0.0], [0.0, 0.0]]
    lists[position][1] = bad
    name = ["w", "r1", "r2", "r3", "azimuth", "dip", "rake"][position]
    with pytest.raises(ValueError, match=rf"{name}\[1\] is not finite"):
        q.ensemble_model(*lists)


def test_ensemble_local_ellipsoids_one_per_target():
    rng = np.random.default_rng(4)
    where = rng.uniform(0, 100, (30, 3))
    ells = [q.Ellipsoid(10 + i, 5, 2, 3 * i, 0, 0) for i in range(30)]
    targets = np.vstack([where[:3], rng.uniform(0, 100, (20, 3))])
    for n_threads in (1, 4):
        out = q.ensemble_local_ellipsoids(targets, where, ells, [1.0] * 30, n_neis=5, eps=1e-12, n_threads=n_threads)
        assert len(out) == len(targets)
        for k in range(3):
            assert np.allclose(out[k].info().r1(), ells[k].info().r1(), rtol=1e-6)
    assert q.ensemble_local_ellipsoids([], where, ells, [1.0] * 30) == []
    with pytest.raises(ValueError):
        q.ensemble_local_ellipsoids(targets, where, ells[:-1], [1.0] * 30)


@pytest.mark.fit
def test_local_fits_label_the_kernel_and_keep_search_errors(data):
    locs, values, _ = data
    params = q.EllipsoidOptimizationParameters(n_rays=20, n_scales=2, n_iterations=6, n_iterations_without_upgrade=6,
                                               n_centers=3, n_threads=2)
    lc = q.optimize_local_ellipsoids(locs, values, q.Kernel.gaussian, 0.05, 0.5, 3, 1.0, 150, params)
    assert len(lc.centers) == len(lc.covariances) == len(lc.errors) == 3
    for m in lc.covariances:
        assert len(m) == 1 and m[0].type() == "gaussian" and m[0].sill() == 1.0
    assert all(math.isfinite(e) for e in lc.errors)
    # The labels are right, so the models krige with their own kernel.
    est = q.ensemble_estimation(locs[:10] + 0.5, locs, values, lc, SEARCH, 12, 3.0, -1, -1, 3.0, 0.5)
    assert np.isfinite(est).all()
