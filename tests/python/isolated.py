"""Runs crash-prone calls in a fresh interpreter, so that a crash fails one test
instead of ending the whole run."""
import subprocess
import sys


def run_isolated(script, timeout=120):
    """The words the script prints; the test fails if the interpreter does not exit cleanly."""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()
