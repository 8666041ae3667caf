"""The example scripts run as written and reach what their docstrings promise."""
import pathlib

import numpy as np
import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run_example(name):
    scope = {"__name__": "example"}
    path = EXAMPLES / name
    exec(compile(path.read_text(), str(path), "exec"), scope)
    return scope


@pytest.mark.fit
def test_variogram_fit_recovers_the_model_that_made_the_field():
    scope = run_example("fit_variogram.py")
    by_type = {str(s.type()): s for s in scope["fitted"]}
    nugget, spherical = by_type["nugget"], by_type["spherical"]
    assert nugget.sill() == pytest.approx(0.1, abs=0.1)
    assert spherical.sill() == pytest.approx(0.9, abs=0.15)
    info = spherical.ellipsoid().info()
    assert (info.r1(), info.r2()) == pytest.approx((30, 12), rel=0.25)
    assert info.azimuth() == pytest.approx(60, abs=10)


@pytest.mark.fit
def test_gaussian_scores_are_standard_independent_and_invertible():
    scope = run_example("gaussian_scores.py")
    scores, data, back = scope["scores"], scope["data"], scope["back"]
    assert np.abs(scores.mean(axis=0)).max() < 0.02
    assert scores.std(axis=0) == pytest.approx(1, abs=0.02)
    off_diagonal = np.corrcoef(scores, rowvar=False)[~np.eye(3, dtype=bool)]
    assert np.abs(off_diagonal).max() < 0.05
    assert np.median(np.abs(back - data)) < 0.02 * data.std()
