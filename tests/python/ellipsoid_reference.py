"""Anisotropy matrices written out from the angle convention, for tests."""

import math

import numpy as np


def rows_by_hand(r1, r2, r3, azimuth, dip, rake):
    """diag(1/r) times the rotation rows of azimuth, dip and rake (degrees); a range of
    at most 1e-30 leaves its row unscaled."""
    a, d, p = (math.radians(t) for t in (azimuth, dip, rake))
    sa, ca, sd, cd, sp, cp = math.sin(a), math.cos(a), math.sin(d), math.cos(d), math.sin(p), math.cos(p)
    rows = np.array([
        [sa * cd, ca * cd, sd],
        [-cp * ca - sp * sd * sa, cp * sa - sp * sd * ca, sp * cd],
        [sp * ca - cp * sd * sa, -sp * sa - cp * sd * ca, cp * cd],
    ])
    scale = [1.0 / r if r > 1e-30 else 1.0 for r in (r1, r2, r3)]
    return np.diag(scale) @ rows
