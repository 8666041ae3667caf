"""The local fits as compositions of the library's own steps: the extent of the
data, the folds and one fit per fold, each checked against the same steps
called one by one (single-threaded, so that every value is repeatable)."""
import ctypes
import re

import numpy as np
import pytest

import quorvane as q
from mt19937_model import MT19937


def first_draw(seed):
    return MT19937(seed)()


def extent(locs, n_rays, seed):
    """The diagonal of the bounding box of the extreme points of locs along the
    2 * n_rays directions of generate_random_sphere(n_rays, seed), found here."""
    locs = np.asarray(locs)
    projections = locs @ np.array(q.generate_random_sphere(n_rays, seed)).T
    extremes = locs[np.union1d(projections.argmin(axis=0), projections.argmax(axis=0))]
    return float(np.linalg.norm(extremes.max(axis=0) - extremes.min(axis=0)))


@pytest.fixture(scope="module")
def plane():
    """Data in a 300 x 400 rectangle of the plane z = 0, its corners included:
    the extreme points along any direction are corners, so the extent is 500."""
    rng = np.random.default_rng(8)
    inside = np.column_stack([rng.uniform(0, 300, 240), rng.uniform(0, 400, 240), np.zeros(240)])
    corners = np.array([[0, 0, 0], [300, 0, 0], [0, 400, 0], [300, 400, 0]], float)
    locs = np.vstack([corners, inside])
    values = np.sin(locs[:, 0] / 40) + np.cos(locs[:, 1] / 70) + 0.1 * rng.normal(size=len(locs))
    return locs, values


# Every field distinct from the others, so that a field passed in the place of
# another changes the result.
PARAMS = dict(power_a=2.5, max_nei_size=90, min_partition_size=5, max_partitions_size=12, n_partitions=3,
              n_centers=4, n_rays=30, n_scales=2, n_iterations=7, n_iterations_without_upgrade=6, tol=0.02,
              regularization_const=0.03, seed=77, n_threads=1)


@pytest.mark.fit
def test_optimize_ellipsoid_takes_its_ranges_as_fractions_of_the_extreme_points_extent(plane):
    locs, values = plane
    assert extent(locs, PARAMS["n_rays"], PARAMS["seed"]) == 500.0
    p = PARAMS
    got = q.optimize_ellipsoid(locs, values, q.Kernel.spherical, 0.1, 0.5, q.EllipsoidOptimizationParameters(**p))
    want = q.optimize_ellipsoid_using_idw(locs, values, q.Kernel.spherical, 50.0, 250.0, p["power_a"], 500.0,
                                          p["max_nei_size"], p["min_partition_size"], p["max_partitions_size"],
                                          p["n_partitions"], p["regularization_const"], p["n_centers"], p["n_rays"],
                                          p["n_scales"], p["n_iterations"], p["n_iterations_without_upgrade"],
                                          p["tol"], seed=p["seed"], n_threads=1, debug=False)
    assert np.array_equal(got[0].matrix(), want[0].matrix()) and got[1] == want[1]


@pytest.mark.fit
def test_optimize_local_ellipsoids_fits_each_fold_of_the_data(plane):
    locs, values = plane
    params = q.EllipsoidOptimizationParameters(**PARAMS)
    n_centers, center_max_size, center_size = 3, 1.5, 90
    lc = q.optimize_local_ellipsoids(locs, values, q.Kernel.gaussian, 0.05, 0.4, n_centers, center_max_size,
                                     center_size, params)
    radius = center_max_size * (extent(locs, 300, first_draw(PARAMS["seed"])) / n_centers)
    folds = q.create_folds(locs, values, radius, center_size, n_centers, PARAMS["seed"])
    assert len(lc.centers) == len(folds) == 3
    for center, model, error, (fold_locs, fold_values) in zip(lc.centers, lc.covariances, lc.errors, folds):
        assert np.allclose(center, np.mean(fold_locs, axis=0), rtol=1e-12, atol=1e-12)
        ellipsoid, fold_error = q.optimize_ellipsoid(fold_locs, fold_values, q.Kernel.gaussian, 0.05, 0.4, params)
        assert len(model) == 1 and model[0].type() == "gaussian" and model[0].sill() == 1.0
        assert np.array_equal(model[0].ellipsoid().matrix(), ellipsoid.matrix()) and error == fold_error


@pytest.mark.fit
def test_optimize_local_ellipsoids_using_lbfgs_fits_sub_folds_and_scores_on_all_folds(plane):
    locs, values = plane
    lbfgs = dict(regularization_const=0.5, cauchy_loss=0.2, min_partition_size=6, max_partition_size=14,
                 n_partitions=3, n_iterations=15, seed=91, n_threads=1)
    n_centers, n_local, center_max_size, center_size, local_size, max_range = 3, 2, 1.5, 120, 60, 150.0
    lc = q.optimize_local_ellipsoids_using_lbfgs(locs, values, "exponential", n_centers, n_local, center_max_size,
                                                 center_size, local_size, max_range,
                                                 q.EllipsoidLBFGSParameters(**lbfgs))
    radius = center_max_size * (extent(locs, 300, first_draw(lbfgs["seed"])) / n_centers)
    folds = q.create_folds(locs, values, radius, center_size, n_centers, lbfgs["seed"])
    errors = []
    for center, model, (fold_locs, fold_values) in zip(lc.centers, lc.covariances, folds):
        assert np.allclose(center, np.mean(fold_locs, axis=0), rtol=1e-12, atol=1e-12)
        local = q.create_folds(fold_locs, fold_values, radius, local_size, n_local, lbfgs["seed"])
        weight = len(local) * lbfgs["n_partitions"] * lbfgs["regularization_const"]
        ellipsoid = q.optimize_ellipsoid_using_kfold(local, "exponential", max_range, max_range, max_range, weight,
                                                     lbfgs["cauchy_loss"], lbfgs["min_partition_size"],
                                                     lbfgs["max_partition_size"], lbfgs["n_partitions"],
                                                     lbfgs["n_iterations"], lbfgs["seed"], 1)
        assert len(model) == 1 and model[0].type() == "exponential" and model[0].sill() == 1.0
        assert np.array_equal(model[0].ellipsoid().matrix(), ellipsoid.matrix())
        errors.append(q.compute_covariance_error_idw(model, folds, radius, local_size, 3.0,
                                                     lbfgs["min_partition_size"], lbfgs["max_partition_size"],
                                                     lbfgs["n_partitions"], lbfgs["regularization_const"], 1,
                                                     lbfgs["seed"]) + 1e-4)
    assert lc.errors == pytest.approx(list(np.array(errors) / sum(errors)), rel=1e-12)


def process_streams(capfd):
    ctypes.CDLL(None).fflush(None)  # the library writes through the C library's buffered streams
    out, err = capfd.readouterr()
    return out.splitlines(), err.splitlines()


def with_prefixes(lines, prefixes):
    return [line for line in lines if line.startswith(prefixes)]


@pytest.fixture(scope="module")
def cube():
    """40 data in a 50-unit cube, none at its corners: extreme points along a
    single axis and its opposite span less than the data."""
    rng = np.random.default_rng(0)
    return rng.uniform(0, 50, (40, 3)), rng.normal(size=40)


# Seeds whose engine's first draw is 2^31 or more (the least-squares fit's
# default 123151 among them) and seeds whose first draw is below.
@pytest.mark.parametrize("seed, high_first_draw", [(123151, True), (77, True), (91, False), (1231, False)])
@pytest.mark.parametrize("fit", ["search", "least squares"])
def test_local_fits_measure_the_data_by_the_extent_of_its_extreme_points(capfd, cube, fit, seed, high_first_draw):
    """The first draw seeds the 300 directions unchanged: a draw of 2^31 or more
    read as a negative int gave directions collapsed onto one axis, 2 extreme
    points instead of 21, and a data length of 59.2 where the data span 83.9."""
    locs, values = cube
    assert (first_draw(seed) >= 2**31) == high_first_draw
    if fit == "search":
        params = q.EllipsoidOptimizationParameters(**dict(PARAMS, n_iterations=1, seed=seed, debug=True))
        q.optimize_local_ellipsoids(locs, values, q.Kernel.spherical, 0.1, 0.5, 2, 1.5, 20, params)
    else:
        params = q.EllipsoidLBFGSParameters(n_iterations=1, seed=seed, n_threads=1, debug=True)
        q.optimize_local_ellipsoids_using_lbfgs(locs, values, "spherical", 2, 2, 1.5, 20, 10, 30.0, params)
    out, _ = process_streams(capfd)
    data_length = float(with_prefixes(out, ("data length: ",))[0][len("data length: "):])
    expected = extent(locs, 300, first_draw(seed))
    # 600 well-spread directions find every corner of the data's bounding box.
    assert expected == pytest.approx(np.linalg.norm(locs.max(axis=0) - locs.min(axis=0)), rel=1e-15)
    assert data_length == pytest.approx(expected, rel=1e-5)  # printed to 6 significant digits


def test_search_progress_lines(capfd):
    cands = [[q.Covariance.spherical(s, q.Ellipsoid(10, 5, 2, 90, 0, 0))] for s in (0.9, 0.5, 0.3)]
    q.optimize_covariance(cands, q.CovarianceErrorFunction.Custom(lambda c, n: abs(c[0].sill() - 0.3)),
                          n_iterations=2, n_threads=1, debug=True)
    out, err = process_streams(capfd)
    assert out == err and len(out) == 4
    assert re.fullmatch(r"Thread 0 found a better cov: \[\{sill:0\.5,.*type:spherical\},\] with error 0\.2", out[0])
    assert re.fullmatch(r"Thread 0 found a better cov: \[\{sill:0\.3,.*\] with error 0", out[1])
    assert out[2] == "Best model: " + out[1][len("Thread 0 found a better cov: "):-len(" with error 0")]
    assert out[3] == "Best error: 0"


def test_local_fit_progress_lines(capfd, plane):
    locs, values = plane
    q.optimize_local_ellipsoids(locs, values, q.Kernel.spherical, 0.1, 0.5, 2, 1.5, 90,
                                q.EllipsoidOptimizationParameters(**dict(PARAMS, n_iterations=1, debug=True)))
    out, err = process_streams(capfd)
    fixed = ("data", "Max radius: ", "Processing center: ", "optimized fold ", "Ellipsoid: ")
    assert [line.split(":")[0] for line in with_prefixes(out, fixed)] == [
        "data length", "Max radius", "Processing center", "optimized fold 1 of 2", "Ellipsoid",
        "Processing center", "optimized fold 2 of 2", "Ellipsoid"]
    assert [line.split(":")[0] for line in with_prefixes(err, fixed)] == [
        "data_length", "Max radius", "Processing center", "Ellipsoid", "Processing center", "Ellipsoid"]
    assert out[:2] == ["data length: 500", "Max radius: 375"] and err[:2] == ["data_length: 500", "Max radius: 375"]
    assert re.fullmatch(r"Ellipsoid: \{r1: .*\} +error: [0-9.e+-]+", with_prefixes(out, ("Ellipsoid",))[0])
    # The centre in Eigen's text, one coordinate per line, then "...".
    i = out.index(with_prefixes(out, ("Processing center: ",))[0])
    coordinates = [out[i][len("Processing center: "):], out[i + 1], out[i + 2][:-len("...")]]
    assert out[i + 2].endswith("...") and all(float(c) == float(c.strip()) for c in coordinates)


def test_least_squares_local_fit_progress_lines(capfd, plane):
    locs, values = plane
    q.optimize_local_ellipsoids_using_lbfgs(locs, values, "spherical", 2, 2, 1.5, 120, 60, 150.0,
                                            q.EllipsoidLBFGSParameters(n_iterations=2, n_threads=1, debug=True))
    out, err = process_streams(capfd)
    fixed = ("data", "Max radius: ", "Processing center: ", "optimized fold ", "Ellipsoid: ", "lbfgs error: ",
             "xval error: ", "center ")
    per_fold = ["Processing center", "optimized fold {} of 2", "Ellipsoid", "lbfgs error", "xval error"]
    assert [line.split(":")[0] for line in with_prefixes(out, fixed)] == (
        ["data length", "Max radius"] + [s.format(1) for s in per_fold] + [s.format(2) for s in per_fold] +
        ["center 0 error", "center 1 error"])
    assert [line.split(":")[0] for line in with_prefixes(err, fixed)] == [
        "data_length", "Max radius", "Processing center", "Ellipsoid", "Processing center", "Ellipsoid",
        "center 0 error", "center 1 error"]
    normalised = [float(line.split(": ")[1]) for line in with_prefixes(out, ("center ",))]
    assert sum(normalised) == pytest.approx(1.0, rel=1e-5)
    # Each fold's solve writes its progress on standard output and its full report on standard error.
    assert sum(line.startswith("iter ") for line in out) == 2
    assert sum("Solver Summary" in line for line in err) == 2


@pytest.mark.fit
def test_the_ellipsoid_search_is_optimize_covariance_over_its_candidates_folds_and_error_seed(plane):
    """Folds from the first draw of std::mt19937(seed), the error's seed from the
    second, every datum of a fold a candidate neighbour (k = N + 2): the same
    search built from the public steps gives the same ellipsoid and error."""
    locs, values = plane
    seed, n_rays, n_scales, tol, max_distance, max_nei_size, n_centers = 5, 20, 2, 0.02, 150.0, 60, 3
    engine = MT19937(seed)
    fold_seed, error_seed = (int(np.int32(np.uint32(engine()))) for _ in range(2))
    folds = q.create_folds(locs, values, max_distance, max_nei_size, n_centers, fold_seed)

    def error(model, n):
        return q.compute_covariance_error_idw(model, folds, max_distance, len(values) + 2, 3.0, 5, 12, 3, 0.01, 1,
                                              error_seed)

    ellipsoids = q.generate_ellipsoids(5.0, 60.0, n_rays, n_scales, seed, tol)
    model, expected = q.optimize_covariance([[q.Covariance.spherical(1.0, e)] for e in ellipsoids],
                                            q.CovarianceErrorFunction.Custom(error), 6, 4, 1)
    ellipsoid, got = q.optimize_ellipsoid_using_idw(locs, values, q.Kernel.spherical, 5.0, 60.0, 3.0, max_distance,
                                                    max_nei_size, 5, 12, 3, 0.01, n_centers, n_rays, n_scales, 6, 4,
                                                    tol, seed=seed, n_threads=1, debug=False)
    assert np.array_equal(ellipsoid.matrix(), model[0].ellipsoid().matrix()) and got == expected


@pytest.fixture(scope="module")
def plane_and_one_place(plane):
    """The plane's data and 40 data at one place far from it, with the largest
    values (the first fold is centred there): a fold of 0.5 D / 3 around that
    place holds those 40 only."""
    locs, values = plane
    rng = np.random.default_rng(9)
    return (np.vstack([locs, np.tile([1000.0, 1000.0, 0.0], (40, 1))]),
            np.concatenate([values, 10 + rng.normal(size=40)]))


def coincide(fold_locs):
    return bool(np.all(np.asarray(fold_locs) == fold_locs[0]))


def check_unfitted_folds(lc, folds):
    """The folds whose locations coincide get the identity ellipsoid and the
    error +inf (the ensembles leave such a model out); there are both kinds."""
    same = [coincide(fold_locs) for fold_locs, _ in folds]
    assert len(lc.centers) == len(folds) and any(same) and not all(same)
    for model, error, unfitted in zip(lc.covariances, lc.errors, same):
        assert np.isinf(error) == unfitted
        if unfitted:
            assert np.array_equal(model[0].ellipsoid().matrix(), np.eye(3))
    return same


@pytest.mark.fit
def test_a_fold_whose_locations_coincide_cannot_be_fitted_and_stops_nothing(plane_and_one_place):
    """It used to stop the whole search ("Ellipsoid: azimuth must be finite"):
    it has no extent to take ranges from and no estimate to score a model by,
    so it is a fold that cannot be fitted, like one whose every model scores
    +inf. The other folds are fitted as they would be alone."""
    locs, values = plane_and_one_place
    params = q.EllipsoidOptimizationParameters(**PARAMS)
    lc = q.optimize_local_ellipsoids(locs, values, q.Kernel.spherical, 0.05, 0.4, 3, 0.5, 90, params)
    radius = 0.5 * (extent(locs, 300, first_draw(PARAMS["seed"])) / 3)
    folds = q.create_folds(locs, values, radius, 90, 3, PARAMS["seed"])
    same = check_unfitted_folds(lc, folds)
    for model, error, unfitted, (fold_locs, fold_values) in zip(lc.covariances, lc.errors, same, folds):
        if not unfitted:
            ellipsoid, fold_error = q.optimize_ellipsoid(fold_locs, fold_values, q.Kernel.spherical, 0.05, 0.4, params)
            assert np.array_equal(model[0].ellipsoid().matrix(), ellipsoid.matrix()) and error == fold_error


@pytest.mark.fit
def test_a_fold_whose_locations_coincide_is_left_out_of_the_least_squares_local_fits(plane_and_one_place):
    # Its fit had every residual 0 and passed its starting ellipsoid for a fit,
    # with a finite error, into the ensembles.
    locs, values = plane_and_one_place
    lbfgs = dict(min_partition_size=6, max_partition_size=14, n_partitions=3, n_iterations=5, seed=91, n_threads=1)
    lc = q.optimize_local_ellipsoids_using_lbfgs(locs, values, "spherical", 3, 2, 0.5, 90, 40, 150.0,
                                                 q.EllipsoidLBFGSParameters(**lbfgs))
    radius = 0.5 * (extent(locs, 300, first_draw(lbfgs["seed"])) / 3)
    check_unfitted_folds(lc, q.create_folds(locs, values, radius, 90, 3, lbfgs["seed"]))
    assert sum(e for e in lc.errors if np.isfinite(e)) == pytest.approx(1.0)
