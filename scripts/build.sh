#!/usr/bin/env bash
# Builds and installs the module (with the C++ tests) into the current Python,
# incrementally: objects are kept in build/dev between runs.
set -euo pipefail
PYTHON=${PYTHON:-python3}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$PYTHON" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
    -Cbuild-dir=build/dev -Ccmake.define.QUORVANE_TESTS=ON .
