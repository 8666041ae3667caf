#!/usr/bin/env bash
# Set-up, incremental build, then the demo (matplotlib, when missing, for its picture).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
bash scripts/setup.sh
bash scripts/build.sh
"$PYTHON" -c "import matplotlib" 2>/dev/null || "$PYTHON" -m pip install -q --disable-pip-version-check matplotlib \
    || echo "matplotlib could not be installed: the demo runs without its picture"
"$PYTHON" examples/demo.py
