"""The one runner of calls in a fresh interpreter, for calls that could crash or
hang: a crash then fails its tests instead of ending the whole run. The child
starts in / so that it imports the installed module."""
import json
import subprocess
import sys
import textwrap

import pytest


def _run(script, timeout):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout, cwd="/")
    assert done.returncode == 0, done.stderr
    return done


def run_isolated(script, timeout=120):
    """The words the script prints; the test fails if the interpreter does not exit cleanly."""
    return _run(script, timeout).stdout.split()


def standard_error(script, timeout=120):
    """All that the process wrote to its standard error, the libraries' own
    logs included (which pytest's capture of sys.stderr does not see)."""
    return _run(script, timeout).stderr


def outcomes(setup, calls, timeout=120):
    """Runs the named calls (expressions, after the setup code) in one fresh
    interpreter. Per name: None when the call returned, else the name of the
    exception's class and the first line of its message. The child names each
    call on its error stream before making it, so a crash shows which one."""
    # The runner's own names start with an underscore: the setup's stay intact.
    script = textwrap.dedent(setup) + textwrap.dedent(f"""
        import json as _json, sys as _sys
        _out = {{}}
        for _name, _call in {calls!r}.items():
            print("calling", repr(_name), file=_sys.stderr, flush=True)
            try:
                eval(_call)
                _out[_name] = None
            except Exception as _error:
                _out[_name] = [type(_error).__name__, (str(_error).splitlines() or [""])[0]]
        print(_json.dumps(_out))
    """)
    return json.loads(_run(script, timeout).stdout.splitlines()[-1])


def bad_input_test(setup, calls, expected=None, default="TypeError", timeout=120):
    """A test parametrised over the named calls, each of which must raise
    exactly the exception class expected[name] (default otherwise). All calls
    run in one fresh interpreter, the first time any case is checked."""
    expected = expected or {}
    results = {}

    @pytest.mark.parametrize("name", list(calls))
    def test(name):
        if not results:
            results.update(outcomes(setup, calls, timeout))
        want = expected.get(name, default)
        assert results[name] is not None, f"{name}: returned, {want} expected"
        raised, message = results[name]
        assert raised == want, f"{name}: {raised}: {message} ({want} expected)"

    return test
