"""Reads algebra values back from their text forms, the only way Python sees
their elements (numbers are written with six significant digits)."""
import re

_NUMBER = re.compile(r"-?(?:nan|inf|\d+(?:\.\d*)?(?:e[-+]\d+)?)")


def numbers(text):
    """Every number of a text form, in order."""
    return [float(t) for t in _NUMBER.findall(text)]


def jet(value):
    """(value, [seven derivatives]) of an algebra.Jet."""
    parts = numbers(str(value))
    assert len(parts) == 8, str(value)
    return parts[0], parts[1:]


def real_vector(v):
    return numbers(repr(v))


def jet_vector(v):
    """The values of a JetVector's elements."""
    parts = numbers(repr(v))
    return parts[::8]


def rows(m):
    """A matrix's rows: lists of numbers (Jets: their values)."""
    text = str(m)
    step = 8 if text.startswith("[[[") else 1
    inner = re.findall(r"\[((?:[^\[\]]|\[[^\[\]]*\])*)\],", text[1:-1])
    return [numbers(row)[::step] for row in inner]
