#!/usr/bin/env bash
# Before a release: the sanitized C++ tests, then the Python tests against a
# sanitized module (built in the sanitizer folder, never installed) with the
# sanitizer runtimes preloaded into the interpreter, which is not instrumented.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/sanitize_cpp.sh
source scripts/sanitize_env.sh
cmake --build "$SANITIZE_DIR" --target quorvane -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The interpreter keeps objects alive until exit on purpose: no leak report there.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
PYTHONPATH="$(pwd)/$SANITIZE_DIR${PYTHONPATH:+:$PYTHONPATH}" \
    "$PYTHON" -m pytest -q -p no:cacheprovider tests/python "$@"
