#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian's C++
# libraries and tools, then the Python packages. Quiet and quick when all is present.
set -euo pipefail

apt_packages=(g++ cmake ninja-build ccache pkg-config libeigen3-dev libceres-dev libgoogle-glog-dev
              libfftw3-dev libnanoflann-dev libgtest-dev)
missing=()
for p in "${apt_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing Debian packages: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PYTHON=${PYTHON:-python3}
if ! "$PYTHON" - <<'PY' 2>/dev/null
import importlib.metadata as md
from packaging.version import Version
v = Version(md.version("pybind11"))
assert Version("2.12") <= v < Version("3")
for name in ("scikit-build-core", "numpy", "scipy", "pytest"):
    md.version(name)
PY
then
    echo "installing Python packages"
    "$PYTHON" -m pip install -q --disable-pip-version-check 'pybind11>=2.12,<3' 'scikit-build-core>=0.8' \
        numpy scipy pytest packaging
fi
