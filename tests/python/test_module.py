import os
import types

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


def module_classes(module, prefix="", seen=None):
    """(dotted name, class) of every class of the module and its submodules."""
    seen = set() if seen is None else seen
    for name in dir(module):
        value = getattr(module, name)
        if isinstance(value, type) and value.__module__.startswith("quorvane") and value not in seen:
            seen.add(value)
            yield prefix + name, value
        elif isinstance(value, type(quorvane)) and value.__name__.startswith("quorvane") and value not in seen:
            seen.add(value)
            yield from module_classes(value, prefix + name + ".", seen)


def test_only_the_shared_option_record_and_spectrum_are_global_types():
    # Module-local types are invisible to other extension modules; these two are
    # meant to be passed between them. Exception classes are Python's own
    # classes, not registered types, and can be caught anywhere.
    def is_local(cls):
        return any(key.startswith("__pybind11_module_local") for key in vars(cls))

    classes = {name: cls for name, cls in module_classes(quorvane) if not issubclass(cls, BaseException)}
    assert {"PPMT", "Projection", "IsomorphismParameters", "fft.SpectralData1D"} <= set(classes)
    assert sorted(name for name, cls in classes.items() if not is_local(cls)) == [
        "IsomorphismParameters", "fft.SpectralData1D"]


def documented_callables(owner, prefix="quorvane.", seen=None):
    """(dotted name, docstring) of every function, method, static method and
    property getter of the module, of its classes and of its submodules."""
    seen = set() if seen is None else seen
    for name, value in vars(owner).items():
        value = getattr(value, "__func__", value)
        value = getattr(value, "fget", value)
        if isinstance(value, type):
            if value.__module__.startswith("quorvane") and value not in seen:
                seen.add(value)
                yield prefix + name, value.__doc__
                yield from documented_callables(value, prefix + name + ".", seen)
        elif isinstance(value, types.ModuleType):
            if value.__name__.startswith("quorvane") and value not in seen:
                seen.add(value)
                yield from documented_callables(value, prefix + name + ".", seen)
        elif callable(value) and value.__doc__:
            yield prefix + name, value.__doc__


def test_signatures_show_python_names_only():
    # pybind11 writes a signature when the function is defined: a class
    # registered later shows as its C++ type (quorvane::Ellipsoid).
    docs = dict(documented_callables(quorvane))
    assert {"quorvane.find_clusters", "quorvane.CartesianGrid.bounding_box", "quorvane.Kernel.spherical",
            "quorvane.Covariance.spherical", "quorvane.fft.project_to_line", "quorvane.jet.ast.Variable",
            "quorvane.algebra.Jet.__add__", "quorvane.ceres.vec.solve"} <= set(docs)
    assert [name for name, doc in docs.items() if "::" in doc] == []
