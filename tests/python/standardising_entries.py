"""The calls that standardise their data or sum their squared deviations, one
per entry of the library, each a function of the data alone, with the setting
they share: thirty located values, the local models, the folds made of them."""
import re

import numpy as np

import quorvane as q

RNG = np.random.default_rng(24)
LOCS = RNG.uniform(0, 50, (30, 3))
VALUES = RNG.normal(size=30)
TARGET = np.sort(RNG.normal(size=30))
BAD = 7
COVS = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
E = q.Ellipsoid(20, 20, 20, 90, 0, 0)
TARGETS = RNG.uniform(0, 50, (5, 3))
CORNERS = [np.zeros(3), np.full(3, 50.0)]
GRID = q.CartesianGrid(np.array([50.0, 50, 50]), (3, 3, 3))
MASK = [i % 4 != 0 for i in range(27)]
SEARCH = dict(n_rays=30, n_scales=2, n_iterations=5, n_iterations_without_upgrade=4, tol=0.02, n_threads=1)
LBFGS = dict(min_partition_size=5, max_partition_size=12, n_partitions=3, n_iterations=10, n_threads=1)


def folds_of(data):
    return q.create_folds(LOCS, data, 30.0, -1, 3)


def local_models():
    return q.LocalCovariances([np.full(3, 25.0)], [COVS[1:]], [1.0])


def fft_variogram(model, data):
    return q.compute_variogram(model, data, n_directions=4, n_lags=5, bandwidth=1.5, n_threads=1, nx=3, ny=3, nz=3)


def ppmt_data(data):
    return np.column_stack([data, RNG.normal(size=len(data))])


def projection_options():
    return dict(kernel="exponential", n_centers=4, min_weight=-3, max_weight=3, min_beta=0.01, max_beta=10,
                min_center=-3, max_center=3, n_partitions=4, min_partition_size=8, max_partition_size=20,
                cauchy_loss=0, n_iterations=5, n_threads=1)


# name: (how the error names the datum at index i of the data, number of data,
# call). The folds of create_folds hold data by value: their entries name a
# datum as folds[k][1][j], checked against the folds themselves.
ENTRIES = {
    "kfold_cross_validation_using_idw":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_idw(LOCS, D, COVS, 30.0, n_threads=1)),
    "kfold_cross_validation_using_sk":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_sk(LOCS, D, COVS, 30.0, n_threads=1)),
    "kfold_cross_validation_using_ok":
        ("data_values", 30, lambda D: q.kfold_cross_validation_using_ok(LOCS, D, COVS, 30.0, n_threads=1)),
    "compute_covariance_error_idw":
        ("folds", 30, lambda D: q.compute_covariance_error_idw(COVS, folds_of(D), 30.0, -1, 3.0, 5, 12, 3, 0.0, 1)),
    "compute_ellipsoid_error_idw":
        ("folds", 30, lambda D: q.compute_ellipsoid_error_idw(E, q.Kernel.spherical, folds_of(D), 30.0, -1, 3.0, 5,
                                                               12, 3, 0.0, 1)),
    "CovarianceErrorFunction.IDW":
        ("folds", 30, lambda D: q.optimize_covariance([COVS], q.CovarianceErrorFunction.IDW(folds_of(D), 30.0), 2, 2,
                                                      1, False)),
    "optimize_ellipsoid_using_kfold":
        ("folds", 30, lambda D: q.optimize_ellipsoid_using_kfold(folds_of(D), "spherical", 40.0, 40.0, 40.0, **LBFGS)),
    "optimize_covariance_using_idw":
        ("data", 30, lambda D: q.optimize_covariance_using_idw(LOCS, D, E, q.Kernel.spherical, 2, 5, 10.0, 5.0, 40.0,
                                                               0.1, 1.0, 0, 0, 3.0, 30.0, 20, 5, 12, 3, 0.0, 3, 10,
                                                               2, 5, 3, 0.02, n_threads=1, debug=False)),
    "optimize_ellipsoid_using_idw":
        ("data", 30, lambda D: q.optimize_ellipsoid_using_idw(LOCS, D, q.Kernel.spherical, 5.0, 40.0, 3.0, 30.0, 20,
                                                              5, 12, 3, 0.0, 3, 30, 2, 5, 4, 0.02, n_threads=1,
                                                              debug=False)),
    "optimize_ellipsoid":
        ("data", 30, lambda D: q.optimize_ellipsoid(LOCS, D, q.Kernel.spherical, 0.1, 0.5,
                                                    q.EllipsoidOptimizationParameters(**SEARCH))),
    "optimize_local_ellipsoids":
        ("data", 30, lambda D: q.optimize_local_ellipsoids(LOCS, D, q.Kernel.spherical, 0.1, 0.5, 2, 1.5, 20,
                                                           q.EllipsoidOptimizationParameters(**SEARCH))),
    "optimize_local_ellipsoids_using_lbfgs":
        ("data", 30, lambda D: q.optimize_local_ellipsoids_using_lbfgs(LOCS, D, "spherical", 2, 2, 1.5, 20, 10, 30.0,
                                                                       q.EllipsoidLBFGSParameters(**LBFGS))),
    "ensemble_estimation":
        ("data", 30, lambda D: q.ensemble_estimation(TARGETS, LOCS, D, local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5)),
    "EnsembleEstimation":
        ("data", 30, lambda D: q.EnsembleEstimation(local_models(), E, 8, 30.0, 1, -1, 3.0, 0.5)(
            TARGETS, q.Neighborhood(LOCS), LOCS, D)),
    "ensemble_simulation":
        ("data", 30, lambda D: q.ensemble_simulation(TARGETS, LOCS, D, local_models(), E,
                                                     q.SimulatorFactory.TBSIM(CORNERS, 50), 8, 30.0, 1, -1, 3.0,
                                                     0.5, 1)),
    "compute_variogram of points":
        ("data", 30, lambda D: q.compute_variogram(CORNERS, LOCS, D, 3, 3, 3, n_directions=4, n_lags=5,
                                                   bandwidth=1.5, n_threads=1)),
    "compute_variogram of a grid": ("data", 27, lambda D: fft_variogram(GRID, D)),
    "compute_variogram of a block model":
        ("data", sum(MASK), lambda D: fft_variogram(q.BlockModel(GRID, MASK), D)),
    "optimize_projection":
        ("source", 30, lambda D: q.optimize_projection(D, TARGET, **projection_options())),
    "optimize_isomorphism":
        ("source", 30, lambda D: q.optimize_isomorphism(D, TARGET, "exponential", 4, 0.01, 10, "exponential", 4,
                                                        0.01, 10, -3, 3, -3, 3, 4, 8, 20, 0, 5, n_threads=1)),
    "optimize_isomorphism with IsomorphismParameters":
        ("source_data", 30, lambda D: q.optimize_isomorphism(D, TARGET, q.IsomorphismParameters(n_threads=1))),
    "PPMT": ("data[{}, 0]", 30, lambda D: q.PPMT(ppmt_data(D), 1, iso_params=q.IsomorphismParameters(n_threads=1))),
}


def named_datum(name, data, message, what):
    """The value of the datum a refusal "<datum> = <value> is <what>" names,
    read from the data (or from the folds made of them, for an entry that
    names a datum as folds[k][1][j]), and the value the message gives it."""
    if name == "folds":
        m = re.fullmatch(r"folds\[(\d+)\]\[1\]\[(\d+)\] = (\S+) is " + re.escape(what), message)
        assert m, message
        return folds_of(data)[int(m[1])][1][int(m[2])], float(m[3])
    pattern = re.escape(name.format("IDX") if "{}" in name else name + "[IDX]").replace("IDX", r"(\d+)")
    m = re.fullmatch(pattern + r" = (\S+) is " + re.escape(what), message)
    assert m, message
    return data[int(m[1])], float(m[2])
