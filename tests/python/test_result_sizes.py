"""Results grown from counts are refused up front, with MemoryError, when they
cannot fit in memory, instead of failing after all the work (or being killed).
A result is held as a Python list in the end, and memory that runs out while
the list is made is a MemoryError too."""
import os

import pytest

from isolated import run_isolated

# AddressSanitizer maps terabytes of shadow memory at start-up: no capped address
# space leaves it room to allocate.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="an address-space cap cannot hold AddressSanitizer's shadow memory")

# Each call runs in a fresh interpreter whose address space is capped, so that a
# check gone missing fails the test quickly instead of exhausting the machine.
# A refusal comes before the work: the call uses little processor time and
# memory (a refusal, 0.13 s and 7 MiB at most; the work, far more), measured
# as the process's own use, whatever else the machine is doing.
CAPPED = """
import resource
import numpy as np
import quorvane as q
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
E = q.Ellipsoid(10, 5, 2, 30, 0, 0)
before = resource.getrusage(resource.RUSAGE_SELF)
try:
    {call}
    print("no-error")
except MemoryError as error:
    print("MemoryError", "more-than" if "more than" in str(error) else repr(str(error)))
after = resource.getrusage(resource.RUSAGE_SELF)
seconds = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
mib = (after.ru_maxrss - before.ru_maxrss) / 1024
print("up-front" if seconds < 2 and mib < 100 else f"after-work:{{seconds:.2f}}s,{{mib:.0f}}MiB")
"""

GiB = 2**30
HUGE = [
    "E.volume(10, 2**31 - 1)",
    "E.volume(2**31 - 1, 2**31 - 1)",
    "E.surface(2**31 - 1)",
    "E.directions(2**31 - 1, 300)",
    "q.generate_random_sphere(2**40)",
    "q.generate_random_semisphere(2**62)",
    "q.generate_ellipsoids(1.0, 2.0, 50, 2**31 - 1, 1, 0.5)",
    "q.create_random_drillholes(1, 1, 2**31 - 1, 0, 1, 0, 1, 1, 2, 0, 1, 1, 2)",
    "q.create_random_drillholes(1, 1, 2**16, 0, 1, 0, 1, 1, 2, 0, 1, 2**16, 2**16)",
    "q.extreme_points([np.zeros(3), np.ones(3)], 2**31 - 1)",
    "q.generate_covariances(E, 10, q.Kernel.spherical, 2**31 - 1, 1, 10.0, 0.1, 1.0, 0.1, 1.0)",
    # Residual blocks of a projection fit, each with a row of its Jacobian at least.
    "q.optimize_projection([0.0, 1.0, 2.0], [0.0, 1.0, 2.0], 'exponential', 12, -5, 5, 0.1, 1, -5, 5, 2**31 - 1, 0, "
    "1, 0.0, 10)",
    "q.create_random_rotation(2**20, -1.0, 1.0, 0)",
    "q.PPMT(np.random.default_rng(1).normal(size=(50, 2)), 1, n_bins=2**31 - 1)",
    # 2 * 2^20 directions of 2^20 lags each; a variogram map of 4095^3 lags.
    "q.compute_variogram([np.zeros(3), np.ones(3)], [np.zeros(3)], [1.0], 2, 2, 2, 2**20, 2**20, 1.0)",
    "q.compute_variogram([np.zeros(3), np.ones(3)], [np.zeros(3)], [1.0], 2**11, 2**11, 2**11, 2, 2, 1.0)",
    # The largest structure count the solver can count (one lag per residual
    # block under a Cauchy loss), and 2^31 - 1 copies of a fold of 30 points.
    "q.extract_covariance_from_varmap([np.ones(3)], [0.5], [1.0], 306783378, 'spherical', 1, 1, 1, 2, 2, 2, 1.0, 1, "
    "0.0, 1.0, 0.0, 10.0, 1)",
    "q.optimize_ellipsoid_using_kfold([([np.zeros(3), np.ones(3)] * 15, [0.0, 1.0] * 15)], 'spherical', 5, 5, 5, "
    "n_partitions=2**31 - 1)",
]


@pytest.mark.parametrize("call", HUGE)
def test_results_beyond_any_memory_are_refused_up_front(call):
    assert run_isolated(CAPPED.format(cap=8 * GiB, call=call)) == ["MemoryError", "more-than", "up-front"]


# Under an address-space limit of 1 GiB, results that would fit a machine but
# not that limit are refused too.
WITHIN_A_MACHINE = [
    "q.gaussian_distribution().simulate(2**28)",
    "q.gaussian_distribution().simulate(2**28, 2, 1)",
    "q.uniform_distribution(0, 1).histogram(2**28)",
    "q.uniform_distribution(0, 1).cdf(2**27)",
    "q.CDF(q.uniform_distribution(0, 1), 2**28)",
    "q.NScore(q.uniform_distribution(0, 1), q.gaussian_distribution(), 2**28)",
    # Each of the two tables would fit, not both.
    "q.NScore(q.uniform_distribution(0, 1), q.gaussian_distribution(), 9 * 2**23)",
    # 10^6 samples of about 200 pairs with 36 Jacobian columns each.
    "q.optimize_projection(np.linspace(0, 1, 400), np.linspace(0, 1, 400), 'exponential', 12, -5, 5, 0.1, 1, -5, 5, "
    "10**6, 0, 400, 0.0, 10)",
    # Eight 8192 x 8192 matrices at once.
    "q.create_random_orthogonal_matrix(8192, -1.0, 1.0, 0)",
    # The targets, and one column's source points and forward values: 2^26 each.
    "q.PPMT(np.random.default_rng(1).normal(size=(50, 2)), 1, n_threads=1, n_bins=2**26)",
    "E.volume(600, 2**17)",
    # The default 200^3 resolution: a map of 399^3 lags and its transforms.
    "q.compute_variogram(q.CartesianGrid(np.ones(3), (2, 2, 2)), [1.0] * 8, 2, 2, 1.0)",
]


@pytest.mark.parametrize("call", WITHIN_A_MACHINE)
def test_results_beyond_the_address_space_limit_are_refused(call):
    assert run_isolated(CAPPED.format(cap=GiB, call=call)) == ["MemoryError", "more-than", "up-front"]


def test_results_within_the_limit_are_made():
    call = "assert len(E.volume(600, 300)) == 360000 and len(q.gaussian_distribution().simulate(10**6)) == 10**6"
    assert run_isolated(CAPPED.format(cap=8 * GiB, call=call))[0] == "no-error"


# Results whose C++ form fits the limit but whose Python list does not (a
# pointer and an object per item besides the C++ item: 40 bytes a float, about
# 170 a (3,) array) are refused before the work as well.
LISTED = """
import resource
import numpy as np
import quorvane as q
E = q.Ellipsoid(10, 5, 2, 30, 0, 0)
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
try:
    {call}
    print("no-error")
except MemoryError as error:
    print("MemoryError", "more-than" if "more than" in str(error) else repr(str(error)))
"""

LISTS = [
    (4 * GiB, "q.gaussian_distribution().simulate(306783379)"),
    (GiB, "q.gaussian_distribution().simulate(2**25)"),
    (GiB, "q.gaussian_distribution().simulate(2**25, 2, 1)"),
    (GiB, "q.uniform_distribution(0, 1).histogram(2**25)"),
    (GiB, "q.uniform_distribution(0, 1).cdf(2**24)"),
    (GiB, "E.surface(2**22)"),
    (GiB, "E.volume(2**11, 2**11)"),
    (GiB, "E.directions(2**11, 2**11)"),
    (GiB, "q.generate_random_semisphere(2**23)"),
    (GiB, "q.generate_random_sphere(2**22)"),
    (GiB, "q.CartesianGrid(np.ones(3), (2**8, 2**8, 2**7)).locations()"),
    (GiB, "q.BlockModel(q.CartesianGrid(np.ones(3), (2**8, 2**8, 2**7)), [True] * 2**23).locations()"),
    (GiB, "q.create_random_drillholes(1, 1, 2**13, 0, 1, 0, 1, 1, 2, 0, 1, 2**10, 2**10)"),
    (GiB, "q.fft.project_to_line([0.0, 1.0], [0.0, 1.0], 1.0, 1.0, 2**24, 0)"),
    # Two data form no estimate: every error is NaN, at no cost.
    (GiB, "q.kfold_cross_validation_using_idw([np.zeros(3), np.ones(3)], [0.0, 1.0], [q.Covariance.spherical(1, E)], "
          "1.0, n_partition_size=2**24)"),
    (GiB, "q.kfold_cross_validation_using_sk([np.zeros(3), np.ones(3)], [0.0, 1.0], [q.Covariance.spherical(1, E)], "
          "1.0, n_partition_size=2**24)"),
    (GiB, "q.kfold_cross_validation_using_ok([np.zeros(3), np.ones(3)], [0.0, 1.0], [q.Covariance.spherical(1, E)], "
          "1.0, n_partition_size=2**24)"),
    (GiB, "q.generate_covariances(E, 1, q.Kernel.spherical, 2**21, 1, 10.0, 0.1, 1.0, 0.1, 1.0)"),
]


@pytest.mark.parametrize("cap, call", LISTS)
def test_results_whose_lists_exceed_the_limit_are_refused(cap, call):
    assert run_isolated(LISTED.format(cap=cap, call=call)) == ["MemoryError", "more-than"]


# Results of the size of their input are not checked up front. With the
# address space capped just above what the setup holds, plus room for the C++
# result (and part of the list), memory runs out while the list is made: a
# MemoryError, not the RuntimeError or TypeError of a list, an item or a list
# inside a tuple that could not be allocated.
FILLED = """
import resource
import numpy as np
import quorvane as q
{setup}
with open("/proc/self/statm") as statm:
    cap = int(statm.read().split()[0]) * resource.getpagesize() + {headroom}
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
try:
    {call}
    print("no-error")
except Exception as error:
    print(type(error).__name__)
"""

MiB = 2**20
N = 2**23
FILLING = {
    # C++ input and result of 64 MiB each, then a list of 64 MiB of pointers
    # and 256 MiB of floats.
    "floats": ("t = q.CDF(q.uniform_distribution(0, 1), 1000); p = np.full(N, 0.5)", "t.values(p, 1)", 256 * MiB),
    # Two lists of floats in a tuple.
    "float lists in a tuple": ("s = q.fft.SpectralData1D.forward(np.zeros(N))", "s.polar()", 224 * MiB),
    # Ints above the ones Python keeps (a copy of 32 MiB, then 224 MiB of ints).
    "ints": ("v = q.ExperimentalVariogram(np.zeros((N, 3)), np.zeros(N), np.full(N, 1000), np.zeros(N, int), "
             "[np.ones(3)])", "v.npairs()", 128 * MiB),
    # A copy of 192 MiB, then no room for a list of 64 MiB of pointers.
    "list of arrays": ("v = q.ExperimentalVariogram(np.zeros((N, 3)), np.zeros(N), np.ones(N, int), np.zeros(N, int), "
                       "[np.ones(3)])", "v.lags()", 224 * MiB),
    # A list of lists, as the generic list conversion makes it: a copy of
    # 192 MiB of empty index lists, then no room for the outer list.
    "list of lists": ("v = q.ExperimentalVariogram([], [], [], [], np.ones((N, 3)))", "v.lags_by_dir()", 224 * MiB),
}


@pytest.mark.parametrize("name", FILLING)
def test_memory_that_runs_out_while_a_list_is_made_is_a_memory_error(name):
    setup, call, headroom = FILLING[name]
    script = FILLED.format(setup=f"N = {N}\n{setup}", call=call, headroom=headroom)
    assert run_isolated(script) == ["MemoryError"]
