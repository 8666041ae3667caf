"""The set-up's calls of the package manager wait while another process holds
its lock (a freshly started machine updates its package lists by itself),
saying so, and fail with a clear message only after a limit. A stand-in
apt-get reports the lock a given number of times before it succeeds."""
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 2658 (apt-get)"

STAND_IN = """#!/bin/sh
n=$(cat "{calls}" 2>/dev/null || echo 0)
echo $((n + 1)) > "{calls}"
if [ "$n" -lt {locked} ]; then
    echo "{message}" >&2
    exit 100
fi
echo "apt-get $*" >> "{log}"
"""


def run_apt_get(tmp_path, locked, message=LOCKED, limit=60):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    calls, log = tmp_path / "calls", tmp_path / "log"
    (bin_dir / "apt-get").write_text(STAND_IN.format(calls=calls, locked=locked, message=message, log=log))
    # Not root: the stand-in sudo runs the command as it is.
    (bin_dir / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    for tool in bin_dir.iterdir():
        tool.chmod(0o755)
    done = subprocess.run(["bash", "-c", "source scripts/apt_get.sh && apt_get install -y -qq ninja-build"],
                          cwd=ROOT, capture_output=True, text=True, timeout=120,
                          env={"PATH": f"{bin_dir}:/usr/bin:/bin", "APT_LOCK_WAIT": str(limit),
                               "APT_LOCK_POLL": "0.1"})
    return done, int(calls.read_text()), log.read_text() if log.exists() else ""


@pytest.mark.parametrize("locked", [0, 1, 3])
def test_apt_get_waits_for_the_lock_then_goes_on(tmp_path, locked):
    done, calls, log = run_apt_get(tmp_path, locked)
    assert done.returncode == 0, done.stderr
    assert calls == locked + 1 and log == "apt-get install -y -qq ninja-build\n"
    waiting = [line for line in done.stdout.splitlines() if line.startswith("waiting")]
    assert len(waiting) == (1 if locked else 0)
    if locked:
        assert "/var/lib/apt/lists/lock" in waiting[0]


def test_apt_get_fails_clearly_once_the_lock_is_held_past_the_limit(tmp_path):
    done, calls, log = run_apt_get(tmp_path, locked=10**6, limit=1)
    assert done.returncode != 0 and calls >= 1 and log == ""
    assert "still holds the package manager's lock after 1 s" in done.stderr


def test_apt_get_fails_at_once_for_anything_but_the_lock(tmp_path):
    done, calls, log = run_apt_get(tmp_path, locked=1, message="E: Unable to locate package ninja-build")
    assert done.returncode != 0 and calls == 1
    assert "Unable to locate package" in done.stderr and "waiting" not in done.stdout
