# Sourced by the sanitizer scripts: the Python of the other scripts (python_env.sh),
# the sanitized build folder, configured once (Ninja and ccache, like the normal
# build) and kept between runs, and the runtime options. The first report of
# either sanitizer fails the run.
source scripts/python_env.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
# With debug information ccache would also hash the folder, and no other clone
# could reuse these objects.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
SANITIZE_DIR=build/sanitize
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}

configure_sanitized_build() {
    if [ ! -f "$SANITIZE_DIR/build.ninja" ]; then
        # -O1 keeps the tests quick and the build short; NDEBUG keeps the code
        # paths of the release build.
        cmake -S . -B "$SANITIZE_DIR" -G Ninja -DQUORVANE_TESTS=ON -DQUORVANE_SANITIZE=ON \
            -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -DNDEBUG" \
            -DPython_EXECUTABLE="$(command -v "$PYTHON")" -Dpybind11_DIR="$("$PYTHON" -m pybind11 --cmakedir)" \
            >/dev/null
    fi
}
