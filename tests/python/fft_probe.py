"""The probe program that runs the C++ operations of the fft namespace which
have no Python name (built with the C++ tests), for the tests that compare them
with NumPy or feed their outputs to the library."""
import os
import pathlib
import subprocess
import tempfile

import numpy as np
import pytest

PROBE = pathlib.Path(__file__).resolve().parents[2] / "build" / "dev" / "quorvane_fft_probe"
if not PROBE.exists():
    if os.environ.get("CI"):
        raise RuntimeError(f"{PROBE} is missing: the C++ tests must be built (QUORVANE_TESTS=ON)")
    pytest.skip("the fft probe is built with the C++ tests", allow_module_level=True)


def run(op, arrays, *ints):
    """Outputs of the probe for the given arrays (each shaped by its own dims)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            for a in arrays:
                shape = list(a.shape) + [1] * (3 - a.ndim)
                np.array([a.ndim] + shape, np.int64).tofile(f)
                np.ascontiguousarray(a, np.float64).tofile(f)
        done = subprocess.run([str(PROBE), op, src, dst, *map(str, ints)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        raw = open(dst, "rb").read()
    outputs, at = [], 0
    while at < len(raw):
        ndim, n0, n1, n2 = np.frombuffer(raw, np.int64, 4, at)
        at += 32
        values = np.frombuffer(raw, np.float64, n0 * n1 * n2, at)
        at += 8 * n0 * n1 * n2
        outputs.append(values.reshape([n0, n1, n2][:max(int(ndim), 1)] if ndim in (1, 2, 3) else -1))
    return outputs
