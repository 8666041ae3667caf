"""Shared by the benchmarks: best-of-n wall time, peak resident memory, the build of a C++ benchmark."""
import time


def timed(f, repeat=1):
    """The result of f() and the shortest of `repeat` wall times of it, in seconds (other processes share the
    cores)."""
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = f()
        best = min(best, time.perf_counter() - t0)
    return result, best


def best_of(f, repeat=3):
    """The shortest of `repeat` wall times of f(), in seconds."""
    return timed(f, repeat)[1]


def status_mib(field):
    """A size field of /proc/self/status ("VmRSS", "VmHWM"), in MiB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise KeyError(field)


def restart_peak():
    """Restarts the peak resident size (VmHWM) at the current resident size (Linux) and returns that size in
    MiB, so that the peak read afterwards is the later work's own."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return status_mib("VmRSS")


def build_cpp_bench(target):
    """Builds the C++ benchmark target (CMake option QUORVANE_BENCH) in build/bench
    and returns the path of its executable."""
    import os
    import pathlib
    import subprocess
    import sys

    root = pathlib.Path(__file__).resolve().parent.parent
    build = root / "build" / "bench"
    args = ["-S", str(root), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANE_BENCH=ON",
            f"-DPython_EXECUTABLE={sys.executable}"]
    try:
        import pybind11

        args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
    except ImportError:
        pass
    if not (build / "CMakeCache.txt").exists():
        args += ["-G", "Ninja"]
    env = dict(os.environ, CCACHE_BASEDIR=str(root))
    subprocess.run(["cmake", *args], check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", str(build), "--target", target, "-j", str(os.cpu_count())], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    return build / target
