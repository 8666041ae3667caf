import math

import numpy as np
import pytest

import quorvane as q
from projection_reference import projection_values

TRIPLES = [-1.0, 0.8, 2.0, 0.5, 1.5, -1.0, 2.0, 0.3, 4.0, 3.5, 2.0, 0.5]
U = np.concatenate([np.linspace(-4, 6, 41), [0.5, 2.0]])


@pytest.mark.parametrize("kernel", ["spherical", "gaussian", "exponential", "idw", "nugget"])
def test_projection_values_match_numpy(kernel):
    p = q.Projection(TRIPLES, kernel)
    want = projection_values(TRIPLES, kernel, U)
    got = [p.forward(u) for u in U]
    np.testing.assert_allclose(got, want, rtol=1e-13, equal_nan=True)
    for n_threads in (1, 3, 0):
        assert np.array_equal(p.forward(U.tolist(), n_threads), got, equal_nan=True)


def test_projection_edge_values():
    assert math.isnan(q.Projection([], "gaussian").forward(0.0))
    assert q.Projection([0.0, 1.0, 5.0]).forward(0.0) == 5.0
    assert q.Projection([0.0, 1.0, 5.0]).forward([], 4) == []
    assert all(math.isnan(v) for v in q.Projection([1.0, 2.0]).forward([0.0, 1.0, 2.0], 2))
    spherical = q.Projection([0.0, 1.0, 5.0, 1.0, 1.0, 7.0], "spherical")
    assert math.isnan(spherical.forward(3.0))  # beyond the reach of every centre
    assert math.isnan(q.Projection([0.0, 1.0, 5.0]).forward(1e3))  # every exponential kernel value is 0
    nugget = q.Projection([0.0, 1.0, 5.0, 0.0, 2.0, 7.0, 1.0, 1.0, 100.0], "anything")
    assert nugget.forward(0.0) == 6.0  # mean of the weights of the coinciding centres
    assert math.isnan(nugget.forward(0.5))
    assert math.isnan(q.Projection(TRIPLES).forward(float("nan")))
    assert math.isnan(q.Isomorphism((TRIPLES, TRIPLES)).backward(float("nan")))


@pytest.mark.parametrize("extra", [[], [7.0], [7.0, 8.0]])
def test_serialised_projections_rebuild_identical_projections(extra):
    p = q.Projection(TRIPLES + extra, "gaussian")
    assert p.serialize() == TRIPLES
    rebuilt = q.Projection(p.serialize(), "gaussian")
    assert rebuilt.serialize() == TRIPLES
    assert rebuilt.forward(U.tolist(), 2) == p.forward(U.tolist(), 2)


def test_isomorphism_from_pair_and_from_projections():
    fwd, bwd = TRIPLES[:6], TRIPLES[6:]
    iso = q.Isomorphism((fwd + [7.0], np.array(bwd)), "gaussian")
    assert iso.serialize() == (fwd, bwd)
    assert iso.forward(0.25) == q.Projection(fwd, "gaussian").forward(0.25)
    assert iso.backward(0.25) == q.Projection(bwd, "gaussian").forward(0.25)
    assert iso.forward([0.25], 0) == [iso.forward(0.25)]
    assert iso.backward(U.tolist(), 3) == [iso.backward(u) for u in U]
    # The default kernel is exponential for both directions.
    exp_iso = q.Isomorphism(iso.serialize())
    assert exp_iso.forward(0.25) == q.Projection(fwd).forward(0.25)

    p, r = q.Projection(fwd, "idw"), q.Projection(bwd, "spherical")
    iso = q.Isomorphism(p, r)
    del p, r
    np.testing.assert_array_equal(iso.forward(U.tolist(), 1), projection_values(fwd, "idw", U))
    np.testing.assert_allclose(iso.backward(U.tolist(), 1), projection_values(bwd, "spherical", U), rtol=1e-13,
                               equal_nan=True)

    empty = q.Isomorphism(([], []))
    assert math.isnan(empty.forward(1.0)) and math.isnan(empty.backward(1.0))


def test_kernel_names_are_case_sensitive():
    for name in ("Exponential", "exponental", ""):
        p = q.Projection([0.0, 1.0, 5.0, 0.1, 1.0, 7.0], name)
        assert p.forward(0.0) == 5.0  # nugget: only the coinciding centre counts


@pytest.mark.parametrize("call", [
    lambda: q.Projection([0.0, 1.0, 5.0]).forward([1.0, 2.0]),  # the list form needs n_threads
    lambda: q.Isomorphism(([1.0], [1.0], [1.0])),
    lambda: q.Isomorphism(None, None),
    lambda: q.Isomorphism(q.Projection([]), None),
    lambda: q.Projection("012"),
    lambda: q.IsomorphismParameters(kernel_forward=3),
])
def test_arguments_of_the_wrong_type(call):
    with pytest.raises(TypeError):
        call()
