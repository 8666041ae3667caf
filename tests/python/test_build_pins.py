"""CMake keeps the pins of pyproject.toml and the set-up: it builds with pybind11 2.12 or a later 2.x
only. The project is configured against a stand-in pybind11 package that reports a given version; a
configure that gets past the check stops at the stand-in's pybind11_add_module."""
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

STAND_IN_CONFIG = """function(pybind11_add_module)
  message(FATAL_ERROR "stand-in pybind11 accepted")
endfunction()
"""
STAND_IN_VERSION = """set(PACKAGE_VERSION "{version}")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
"""


# What the configure says, by the version the stand-in reports.
EXPECTED = {
    "2.12.0": "stand-in pybind11 accepted",
    "3.0.0": "pybind11 3.0.0 ({stand_in}) cannot build quorvane: from 3.0 pybind11 converts Python ints to Jets "
             "where the expression classes must refuse them",
    "4.1.2": "pybind11 4.1.2 ({stand_in}) cannot build quorvane",
    "2.11.1": 'compatible with requested version "2.12"',
}


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
@pytest.mark.parametrize("version", EXPECTED)
def test_configure_takes_pybind11_2_from_2_12_only(tmp_path, version):
    stand_in = tmp_path / "pybind11"
    stand_in.mkdir()
    (stand_in / "pybind11Config.cmake").write_text(STAND_IN_CONFIG)
    (stand_in / "pybind11ConfigVersion.cmake").write_text(STAND_IN_VERSION.format(version=version))
    done = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tmp_path / "build"), f"-Dpybind11_DIR={stand_in}",
                           f"-DPython_EXECUTABLE={sys.executable}"], capture_output=True, text=True)
    assert done.returncode != 0
    # CMake wraps long messages.
    assert EXPECTED[version].format(stand_in=stand_in) in " ".join(done.stderr.split())
