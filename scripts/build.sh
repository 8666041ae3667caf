#!/usr/bin/env bash
# Builds and installs the module (with the C++ tests) into the scripts' Python (see
# python_env.sh), incrementally: objects are kept in build/dev between runs. The
# install's own output is kept in build/install.log and shown only when it fails;
# the build tool's progress lines ([n/N]) are shown as they come, on a terminal
# as one line rewritten in place.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

show_progress() {
    local line width="" shown=""
    if [ -t 1 ]; then
        # A line that wraps could not be rewritten: cut to the terminal's width.
        read -r _ width < <(stty size </dev/tty 2>/dev/null) || true
        width=${width:-80}
    fi
    while IFS= read -r line; do
        line=${line#"${line%%[![:space:]]*}"}
        [[ $line =~ ^\[[1-9][0-9]*/[0-9]+\] ]] || continue
        if [ -n "$width" ]; then
            printf '\r\033[K%s' "${line:0:width-1}"
            shown=1
        else
            echo "$line"
        fi
    done
    [ -z "$shown" ] || echo
}

mkdir -p build
# pip streams the build's output only in its verbose mode. The long option names:
# Debian 12's pip (in the virtual environment) has no -C.
if ! "$PYTHON" -m pip install -v --disable-pip-version-check --no-build-isolation --no-deps \
        --config-settings=build-dir=build/dev --config-settings=cmake.define.QUORVANE_TESTS=ON . 2>&1 \
        | tee build/install.log | show_progress; then
    cat build/install.log >&2
    exit 1
fi
