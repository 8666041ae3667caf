import os

import pytest

import quorvane
from isolated import run_isolated


def hardware_threads():
    return os.cpu_count()


@pytest.mark.parametrize(
    "n, expected",
    [
        (0, lambda hw: hw),
        (1, lambda hw: 1),
        (2**31 - 1, lambda hw: hw),
        (-1, lambda hw: max(hw - 1, 1)),
        (-(2**31), lambda hw: 1),
    ],
)
def test_check_n_threads_rule(n, expected):
    assert quorvane.check_n_threads(n) == expected(hardware_threads())


def test_check_n_threads_default_and_range():
    hw = hardware_threads()
    assert quorvane.check_n_threads() == hw
    for n in range(-hw - 2, hw + 3):
        r = quorvane.check_n_threads(n)
        assert 1 <= r <= hw
        if 1 <= n <= hw:
            assert r == n
        if n < 0:
            assert r == max(hw + n, 1)


@pytest.mark.parametrize("bad", [2.0, 2**40, "2", None])
def test_check_n_threads_rejects_non_int(bad):
    with pytest.raises(TypeError):
        quorvane.check_n_threads(bad)


def test_set_fft_n_threads_returns_none():
    assert quorvane.set_fft_n_threads() is None
    assert quorvane.set_fft_n_threads(n_threads=1) is None
    with pytest.raises(TypeError):
        quorvane.set_fft_n_threads(1.5)


def test_import_in_fresh_interpreter():
    assert run_isolated("import quorvane; print(quorvane.check_n_threads())") == [str(hardware_threads())]
