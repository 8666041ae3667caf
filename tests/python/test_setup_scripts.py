"""The set-up's calls of the package manager wait while another process holds
its lock (a freshly started machine updates its package lists by itself),
saying so, and fail with a clear message only after a limit; anything else
fails at once. A stand-in apt-get reports a message a given number of times
before it succeeds, in English in the C locale and in German otherwise, as
apt does under a German caller's locale."""
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 2658 (apt-get)"

# apt's texts for a lock another process holds, with their German translations.
HELD = {
    "holder named": (LOCKED, "E: Sperre /var/lib/apt/lists/lock konnte nicht erlangt werden. "
                             "Sie wird von Prozess 2658 (apt-get) gehalten."),
    "holder gone when asked": ("E: Could not get lock /var/lib/dpkg/lock-frontend - open "
                               "(11: Resource temporarily unavailable)",
                               "E: Sperre /var/lib/dpkg/lock-frontend konnte nicht erlangt werden. - open "
                               "(11: Die Ressource ist zur Zeit nicht verfügbar)"),
    "frontend lock in use": ("E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), "
                             "is another process using it?",
                             "E: Erlangen der Sperre für die Dpkg-Oberfläche (/var/lib/dpkg/lock-frontend) nicht "
                             "möglich; wird sie von einem anderen Prozess verwendet?"),
}

# Failures with no lock held: waiting on them would only delay the error.
NOT_HELD = {
    "unknown package": "E: Unable to locate package ninja-build",
    "not root, frontend": "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)\n"
                          "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), are you root?",
    "not root, lists": "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)\n"
                       "E: Unable to lock directory /var/lib/apt/lists/",
    "read-only lists": "W: Not using locking for read only lock file /var/lib/apt/lists/lock\n"
                       "E: List directory /var/lib/apt/lists/partial is missing. - Acquire (30: Read-only file system)",
}

STAND_IN = """#!/bin/sh
n=$(cat "{calls}" 2>/dev/null || echo 0)
echo $((n + 1)) > "{calls}"
if [ "$n" -lt {locked} ]; then
    case "${{LC_ALL:-${{LANG:-C}}}}" in
        de*) echo "{translated}" >&2 ;;
        *) echo "{message}" >&2 ;;
    esac
    exit 100
fi
echo "apt-get $*" >> "{log}"
"""

GERMAN = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8", "LANGUAGE": "de"}


def run_apt_get(tmp_path, locked, message=LOCKED, translated=HELD["holder named"][1], limit=60, caller_locale=None):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    calls, log = tmp_path / "calls", tmp_path / "log"
    (bin_dir / "apt-get").write_text(STAND_IN.format(calls=calls, locked=locked, message=message,
                                                     translated=translated, log=log))
    # Not root: the stand-in sudo runs the command as it is.
    (bin_dir / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    for tool in bin_dir.iterdir():
        tool.chmod(0o755)
    done = subprocess.run(["bash", "-c", "source scripts/apt_get.sh && apt_get install -y -qq ninja-build"],
                          cwd=ROOT, capture_output=True, text=True, timeout=120,
                          env={"PATH": f"{bin_dir}:/usr/bin:/bin", "APT_LOCK_WAIT": str(limit),
                               "APT_LOCK_POLL": "0.1", **(caller_locale or {})})
    return done, int(calls.read_text()), log.read_text() if log.exists() else ""


@pytest.mark.parametrize("caller_locale", [None, GERMAN], ids=["C", "German"])
@pytest.mark.parametrize("locked", [0, 1, 3])
def test_apt_get_waits_for_the_lock_then_goes_on(tmp_path, locked, caller_locale):
    done, calls, log = run_apt_get(tmp_path, locked, caller_locale=caller_locale)
    assert done.returncode == 0, done.stderr
    assert calls == locked + 1 and log == "apt-get install -y -qq ninja-build\n"
    waiting = [line for line in done.stdout.splitlines() if line.startswith("waiting")]
    assert len(waiting) == (1 if locked else 0)
    if locked:
        assert "/var/lib/apt/lists/lock" in waiting[0]


@pytest.mark.parametrize("case", HELD)
def test_apt_get_waits_on_every_text_of_a_held_lock(tmp_path, case):
    message, translated = HELD[case]
    done, calls, log = run_apt_get(tmp_path, 2, message, translated, caller_locale=GERMAN)
    assert done.returncode == 0 and calls == 3, done.stderr
    assert done.stdout.count("waiting for another process") == 1


def test_apt_get_fails_clearly_once_the_lock_is_held_past_the_limit(tmp_path):
    done, calls, log = run_apt_get(tmp_path, locked=10**6, limit=1)
    assert done.returncode != 0 and calls >= 1 and log == ""
    assert "still holds the package manager's lock after 1 s" in done.stderr


@pytest.mark.parametrize("caller_locale", [None, GERMAN], ids=["C", "German"])
@pytest.mark.parametrize("case", NOT_HELD)
def test_apt_get_fails_at_once_for_anything_but_a_held_lock(tmp_path, case, caller_locale):
    message = NOT_HELD[case]
    done, calls, log = run_apt_get(tmp_path, 1, message, "E: (übersetzt) " + message, caller_locale=caller_locale)
    assert done.returncode != 0 and calls == 1
    assert message in done.stderr
    assert "waiting" not in done.stdout and "still holds" not in done.stderr
