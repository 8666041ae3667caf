#!/usr/bin/env bash
# The whole test suite: set-up, incremental build, C++ tests, Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build/dev --output-on-failure -j "$(nproc)"
# Run from the tests folder so that the installed module is the one imported.
"$PYTHON" -m pytest -q tests/python "$@"
