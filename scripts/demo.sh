#!/usr/bin/env bash
# Set-up, incremental build, then the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
bash scripts/setup.sh
bash scripts/build.sh
"$PYTHON" examples/demo.py
