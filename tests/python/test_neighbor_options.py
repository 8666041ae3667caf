"""The neighbour options (max_neighbors, max_radius, max_neighbors_octant, dhids,
max_neis_by_dhid, or the names a function gives them) are checked alike by
every estimation that takes them: one text for dhids that do not match the
data, after the checks of the data."""
import numpy as np
import pytest

import quorvane as q

rng = np.random.default_rng(11)
L = list(rng.uniform(0, 50, (40, 3)))
D = list(np.sin(np.arange(40) / 3.0))
T = list(rng.uniform(0, 50, (6, 3)))
C = [q.Covariance.nugget(0.1), q.Covariance.spherical(0.9, q.Ellipsoid(30, 20, 10, 30, 0, 0))]
NB = q.Neighborhood(L)
LC = q.LocalCovariances([np.array([10.0, 10, 10]), np.array([40.0, 40, 20])],
                        [C, [q.Covariance.spherical(1.0, q.Ellipsoid(20, 20, 10, 90, 0, 0))]], [0.5, 0.7])
S = q.Ellipsoid(1, 1, 1, 90, 0, 0)
F = q.SimulatorFactory.TBSIM([np.zeros(3), np.array([50.0, 50, 50])], 20)

# Each estimation with drillhole ids and a drillhole cap, on data.
ESTIMATIONS = {
    "compute_simple_kriging": lambda ids, data: q.compute_simple_kriging(T, L, data, C, 0.2, NB, 8, dhids=ids,
                                                                         max_neis_by_dhid=1),
    "compute_ordinary_kriging": lambda ids, data: q.compute_ordinary_kriging(T, L, data, C, NB, 8, dhids=ids,
                                                                             max_neis_by_dhid=1),
    "SimpleKriging": lambda ids, data: q.SimpleKriging(C, 0.2, 8, dhids=ids, max_neis_by_dhid=1)(T, NB, L, data),
    "OrdinaryKriging": lambda ids, data: q.OrdinaryKriging(C, 8, dhids=ids, max_neis_by_dhid=1)(T, NB, L, data),
    "IDW": lambda ids, data: q.IDW(2, 0.9, 8, dhids=ids, max_neis_by_dhid=1)(T, NB, L, data),
    "IDW, covariance form": lambda ids, data: q.IDW(C, 2, 0.9, 8, dhids=ids, max_neis_by_dhid=1)(T, NB, L, data),
    "EnsembleEstimation": lambda ids, data: q.EnsembleEstimation(LC, S, 8, 30.0, 2, -1, 2.0, 0.5, dhids=ids,
                                                                 max_neis_by_dhid=1)(T, NB, L, data),
    "ensemble_estimation": lambda ids, data: q.ensemble_estimation(T, L, data, LC, S, 8, 30.0, 2, -1, 2.0, 0.5,
                                                                   dhids=ids, max_neis_by_dhid=1),
    "ensemble_estimation, data_nei": lambda ids, data: q.ensemble_estimation(
        T, L, data, LC, S, 8, 30.0, 2, -1, 2.0, 0.5, data_nei=NB, dhids=ids, max_neis_by_dhid=1),
    "ensemble_simulation": lambda ids, data: q.ensemble_simulation(T, L, data, LC, S, F, 8, 30.0, 2, -1, 2.0, 0.5, 3,
                                                                   dhids=ids, max_neis_by_dhid=1),
}


@pytest.mark.parametrize("n_ids, refused", [(0, False), (40, False), (1, True), (39, True), (41, True)])
@pytest.mark.parametrize("name", list(ESTIMATIONS))
def test_dhids_must_be_empty_or_one_id_per_datum(name, n_ids, refused):
    ids = [i // 4 for i in range(n_ids)]
    if not refused:
        assert np.shape(ESTIMATIONS[name](ids, D))[-1] == len(T)
        return
    with pytest.raises(ValueError, match=rf"^dhids has {n_ids} ids for 40 data locations$"):
        ESTIMATIONS[name](ids, D)


@pytest.mark.parametrize("name", list(ESTIMATIONS))
def test_the_data_are_checked_before_the_dhids(name):
    with pytest.raises(ValueError, match="^data has 39 values for 40 data locations$"):
        ESTIMATIONS[name]([1], D[:-1])
