"""Plain numbers from what the expression classes return: floats in ast,
algebra.Jet and algebra.JetVector objects (read through their text forms,
six significant digits) in jet.ast."""
from quorvane import algebra

from algebra_text import jet, jet_vector, real_vector


def number(x):
    """The value of a float or of an algebra.Jet."""
    return jet(x)[0] if isinstance(x, algebra.Jet) else x


def vector(v):
    """The values of an algebra.RealVector or algebra.JetVector."""
    return jet_vector(v) if isinstance(v, algebra.JetVector) else real_vector(v)


def value(node_result):
    """number() or vector(), whichever the result is."""
    if isinstance(node_result, (algebra.RealVector, algebra.JetVector)):
        return vector(node_result)
    return number(node_result)
