"""Non-finite locations: a data location with a NaN or infinite coordinate is
refused (ValueError naming its index) wherever data enter a search or an
estimator, since a kd-tree built over it hides other data; a target that is
not finite gets NaN, as a target without neighbours does."""
import math

import numpy as np
import pytest

import quorvane as q

RNG = np.random.default_rng(11)
GOOD = [np.array(p) for p in RNG.uniform(0, 50, (30, 3))]
DATA = list(RNG.normal(size=30))
BAD_INDEX = 7
E = q.Ellipsoid(20, 20, 20, 90, 0, 0)
COVS = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
TARGETS = [np.array(p) for p in RNG.uniform(0, 50, (5, 3))]
CORNERS = [np.zeros(3), np.full(3, 50.0)]
# Nugget simulators draw per evaluation: the realisations below have none, so
# that a target's value does not depend on the others.
SMOOTH = COVS[1:]


def with_bad(value, axis=1):
    locs = [p.copy() for p in GOOD]
    locs[BAD_INDEX][axis] = value
    return locs


def local_models():
    return q.LocalCovariances([np.full(3, 25.0)], [SMOOTH], [1.0])


NB = q.Neighborhood(GOOD)
DATA_ENTRIES = {
    "Neighborhood": lambda L: q.Neighborhood(L),
    "Neighborhood with an ellipsoid": lambda L: q.Neighborhood(L, E),
    "compute_simple_kriging": lambda L: q.compute_simple_kriging(TARGETS, L, DATA, COVS, 0.0, NB, 8),
    "compute_ordinary_kriging": lambda L: q.compute_ordinary_kriging(TARGETS, L, DATA, COVS, NB, 8),
    "SimpleKriging": lambda L: q.SimpleKriging(COVS, 0.0, 8)(TARGETS, NB, L, DATA),
    "OrdinaryKriging": lambda L: q.OrdinaryKriging(COVS, 8)(TARGETS, NB, L, DATA),
    "IDW": lambda L: q.IDW(max_neighbors=8)(TARGETS, NB, L, DATA),
    "IDW in covariance distance": lambda L: q.IDW(COVS, max_neighbors=8)(TARGETS, NB, L, DATA),
    "kfold_cross_validation_using_idw": lambda L: q.kfold_cross_validation_using_idw(L, DATA, COVS, 30.0),
    "kfold_cross_validation_using_sk": lambda L: q.kfold_cross_validation_using_sk(L, DATA, COVS, 30.0),
    "kfold_cross_validation_using_ok": lambda L: q.kfold_cross_validation_using_ok(L, DATA, COVS, 30.0),
    "create_folds": lambda L: q.create_folds(L, DATA, 30.0, -1, 3),
    "find_clusters": lambda L: q.find_clusters(L, E, 5.0, 10.0, 0.5, 2),
    "compute_angular_distance_between_clusters":
        lambda L: q.compute_angular_distance_between_clusters(E, L, [0] * len(L), 5.0),
    "merge_clusters": lambda L: q.merge_clusters({}, L, [0] * len(L), [], 10.0, 5.0, E),
    "simulate": lambda L: q.simulate(q.TBSIM(CORNERS, COVS, 1, 50), q.OrdinaryKriging(COVS, 8), TARGETS, NB, L,
                                     DATA),
    "ensemble_estimation": lambda L: q.ensemble_estimation(TARGETS, L, DATA, local_models(), E, 8, 30.0, 1, -1,
                                                           3.0, 0.5),
    "ensemble_estimation with data_nei": lambda L: q.ensemble_estimation(TARGETS, L, DATA, local_models(), E, 8,
                                                                         30.0, 1, -1, 3.0, 0.5, data_nei=NB),
    "ensemble_simulation": lambda L: q.ensemble_simulation(TARGETS, L, DATA, local_models(), E,
                                                           q.SimulatorFactory.TBSIM(CORNERS, 50), 8, 30.0, 1, -1,
                                                           3.0, 0.5, 1),
}


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("entry", DATA_ENTRIES)
def test_non_finite_data_location_is_refused_by_index(entry, value):
    call = DATA_ENTRIES[entry]
    call(GOOD)  # the same call with finite locations runs
    # Named as the argument that holds it.
    name = "locations" if entry.startswith("Neighborhood") else "locs" if "cluster" in entry else "data_locs"
    with pytest.raises(ValueError, match=rf"^{name}\[{BAD_INDEX}\] is not finite$"):
        call(with_bad(value))


def test_a_location_beyond_the_doubles_in_the_ellipsoid_space_is_refused():
    tiny = q.Ellipsoid(1e-10, 1e-10, 1e-10, 90, 0, 0)
    locs = with_bad(1e300, axis=0)
    q.Neighborhood(locs)
    with pytest.raises(ValueError, match=rf"locations\[{BAD_INDEX}\] is not finite in the ellipsoid's space"):
        q.Neighborhood(locs, tiny)


def test_the_kd_tree_no_longer_loses_data_behind_a_nan():
    """Built over 30 points one of which was NaN, the tree found 16 of the 29
    others for a 30-nearest query; now the NaN is refused and the 29 finite
    points alone give every answer."""
    finite = [p for i, p in enumerate(GOOD) if i != BAD_INDEX]
    nb = q.Neighborhood(finite)
    assert len(nb.find_neighbors(np.zeros(3), 30)) == 29
    assert len(nb.find_neighbors(np.zeros(3), 1e9)) == 29


BAD_TARGETS = [np.array([math.nan, 1.0, 2.0]), np.array([1.0, math.inf, 2.0]), np.array([-math.inf, 0, 0])]
TARGET_ENTRIES = {
    "compute_simple_kriging": lambda T: q.compute_simple_kriging(T, GOOD, DATA, COVS, 0.0, NB, 8),
    "compute_ordinary_kriging": lambda T: q.compute_ordinary_kriging(T, GOOD, DATA, COVS, NB, 8),
    "compute_ordinary_kriging by radius": lambda T: q.compute_ordinary_kriging(T, GOOD, DATA, COVS, NB, 0,
                                                                               max_radius=math.inf),
    "OrdinaryKriging": lambda T: (q.OrdinaryKriging(COVS, 8)(T, NB, GOOD, DATA),),
    "IDW": lambda T: (q.IDW(max_neighbors=8)(T, NB, GOOD, DATA),),
    "IDW by radius": lambda T: (q.IDW(max_radius=math.inf)(T, NB, GOOD, DATA),),
    "IDW in covariance distance": lambda T: (q.IDW(COVS, max_neighbors=8)(T, NB, GOOD, DATA),),
    "simulate": lambda T: (q.simulate(q.TBSIM(CORNERS, SMOOTH, 1, 50), q.OrdinaryKriging(COVS, 8), T, NB, GOOD,
                                      DATA, 1),),
    "ensemble_estimation": lambda T: (q.ensemble_estimation(T, GOOD, DATA, local_models(), E, 8, 30.0, 1, -1, 3.0,
                                                            0.5, n_threads=1),),
    "ensemble_simulation": lambda T: (q.ensemble_simulation(T, GOOD, DATA, local_models(), E,
                                                            q.SimulatorFactory.TBSIM(CORNERS, 50), 8, 30.0, 1, -1,
                                                            3.0, 0.5, 1, n_threads=1),),
}


@pytest.mark.parametrize("entry", TARGET_ENTRIES)
def test_non_finite_target_gets_nan_and_leaves_the_others_alone(entry):
    call = TARGET_ENTRIES[entry]
    targets = TARGETS[:2] + BAD_TARGETS + TARGETS[2:]
    bad = range(2, 2 + len(BAD_TARGETS))
    mixed, alone = call(targets), call(TARGETS)
    estimates = mixed[0]
    assert all(math.isnan(estimates[i]) for i in bad)
    assert [v for i, v in enumerate(estimates) if i not in bad] == alone[0]
    if len(mixed) == 2:  # kriging variances: 0, as for a target without neighbours
        assert [mixed[1][i] for i in bad] == [0.0] * len(BAD_TARGETS)
        assert [v for i, v in enumerate(mixed[1]) if i not in bad] == alone[1]


def test_bounding_boxes_keep_ignoring_nan():
    box = q.BoundingBox([np.array([math.nan, 1, 2]), np.array([0, 3, 4]), np.array([5, math.nan, 1])])
    np.testing.assert_array_equal(box.lower(), [0, 1, 1])
    np.testing.assert_array_equal(box.upper(), [5, 3, 4])
