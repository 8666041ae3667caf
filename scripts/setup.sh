#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian's C++
# libraries and tools, the project's virtual environment where the current Python
# refuses installs (see python_env.sh), then the Python packages. Quiet and quick
# when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
source scripts/apt_get.sh

apt_packages=(g++ cmake ninja-build ccache pkg-config libeigen3-dev libceres-dev libgoogle-glog-dev
              libfftw3-dev libnanoflann-dev libgtest-dev)
if [ -n "${BASE_PYTHON:-}" ]; then
    # Debian's Python makes virtual environments and builds modules only with these.
    apt_packages+=(python3-venv python3-dev)
fi
missing=()
for p in "${apt_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing Debian packages: ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq "${missing[@]}"
fi

# --clear: an environment whose interpreter no longer runs (its Python was upgraded
# or removed) is made anew.
if [ -n "${BASE_PYTHON:-}" ] && ! "$PYTHON" -c "" 2>/dev/null; then
    echo "creating the virtual environment .venv: $BASE_PYTHON refuses installs"
    "$BASE_PYTHON" -m venv --clear .venv
fi

if ! "$PYTHON" - <<'PY' 2>/dev/null
import importlib.metadata as md
from packaging.version import Version
v = Version(md.version("pybind11"))
assert Version("2.12") <= v < Version("3")
for name in ("scikit-build-core", "numpy", "scipy", "pytest"):
    md.version(name)
PY
then
    echo "installing Python packages into $PYTHON"
    "$PYTHON" -m pip install -q --disable-pip-version-check 'pybind11>=2.12,<3' 'scikit-build-core>=0.8' \
        numpy scipy pytest packaging
fi
