"""Overhead of the expression language: evaluation of an expression of 10^4
nodes over doubles and over Jets (nodes per second), and a least-squares fit of
1,000 residuals at 1 thread and at all threads, each against the same
computation written directly in C++ (with Ceres' own automatic differentiation
for the fit), with the ratio. The comparison is C++ on both sides, so this
script builds and runs a small C++ benchmark (CMake option QUORVANE_BENCH) in
build/bench."""
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"


def configure_arguments():
    args = ["-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANE_BENCH=ON",
            f"-DPython_EXECUTABLE={sys.executable}"]
    try:
        import pybind11

        args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
    except ImportError:
        pass
    if not (BUILD / "CMakeCache.txt").exists():
        args += ["-G", "Ninja"]
    return args


def main():
    env = dict(os.environ, CCACHE_BASEDIR=str(ROOT))
    subprocess.run(["cmake", *configure_arguments()], check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "quorvane_expression_bench", "-j", str(os.cpu_count())],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run([str(BUILD / "quorvane_expression_bench")], check=True)


if __name__ == "__main__":
    main()
