"""Overhead of the expression language: evaluation of an expression of 10^4
nodes over doubles and over Jets (nodes per second), and a least-squares fit of
1,000 residuals at 1 thread and at all threads, each against the same
computation written directly in C++ (with Ceres' own automatic differentiation
for the fit), with the ratio. The comparison is C++ on both sides, so this
script builds and runs a small C++ benchmark (CMake option QUORVANE_BENCH) in
build/bench."""
import subprocess

from timing import build_cpp_bench


def main():
    subprocess.run([str(build_cpp_bench("quorvane_expression_bench"))], check=True)


if __name__ == "__main__":
    main()
