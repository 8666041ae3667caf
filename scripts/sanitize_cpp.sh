#!/usr/bin/env bash
# The C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder, then run (incremental: nothing is rebuilt when nothing changed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitize_env.sh
configure_sanitized_build
cmake --build "$SANITIZE_DIR" --target quorvane_cpp_tests -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --test-dir "$SANITIZE_DIR" --output-on-failure -j "$(nproc)"
