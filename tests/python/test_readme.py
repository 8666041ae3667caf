"""The README's examples run as written and give sensible results."""
import pathlib
import re

import numpy as np
import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def run_example(index):
    code = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)[index]
    scope = {}
    exec(compile(code, str(README), "exec"), scope)
    return scope


def test_readme_example_runs():
    scope = run_example(0)
    assert len(scope["estimate"]) == len(scope["targets"])
    assert np.all(np.isfinite(scope["estimate"]))
    assert 0.5 < np.var(scope["field"]) < 1.5  # the model's sill is 1


@pytest.mark.fit
def test_readme_cost_function_example_fits_the_model():
    scope = run_example(1)
    assert scope["fitted"] == pytest.approx({"nugget": 0.1, "sill": 1.2, "reach": 40.0}, rel=0.05)
    assert scope["cost"] < 0.5 * 30 * 0.01**2 * 1.5  # about the noise's share
