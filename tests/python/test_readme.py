"""The README's example runs as written and gives sensible results."""
import pathlib
import re

import numpy as np

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_readme_example_runs():
    code = re.search(r"```python\n(.*?)```", README.read_text(), re.S).group(1)
    scope = {}
    exec(compile(code, str(README), "exec"), scope)
    assert len(scope["estimate"]) == len(scope["targets"])
    assert np.all(np.isfinite(scope["estimate"]))
    assert 0.5 < np.var(scope["field"]) < 1.5  # the model's sill is 1
