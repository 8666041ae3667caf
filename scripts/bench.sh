#!/usr/bin/env bash
# Set-up, incremental build, then every benchmark in bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
bash scripts/setup.sh
bash scripts/build.sh
for f in bench/bench_*.py; do
    "$PYTHON" "$f"
done
