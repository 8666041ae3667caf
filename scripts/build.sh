#!/usr/bin/env bash
# Builds and installs the module (with the C++ tests) into the scripts' Python (see
# python_env.sh), incrementally: objects are kept in build/dev between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The long option names: Debian 12's pip (in the virtual environment) has no -C.
"$PYTHON" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
    --config-settings=build-dir=build/dev --config-settings=cmake.define.QUORVANE_TESTS=ON .
