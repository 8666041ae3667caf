"""The source's layers, as the README's Layout section gives them: every #include of src/ either stays in its
own folder or goes down, and a detail/ folder is reached only from inside the folder that holds it."""
import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"

# The core's subfolders, each including only from itself and those before it.
CORE_ORDER = ["parallel", "random", "geometry", "covariance", "search", "estimation", "ensemble", "variography",
              "least_squares"]
# The wings and the folders each may include from besides itself; bindings sit on top.
WINGS = {"fft": {"core"}, "simulation": {"core", "fft"}, "fitting": {"core"}, "transforms": {"core"},
         "expression": {"core"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer(path):
    """("core", index) for a core subfolder, (wing, None) for a wing; None for a folder no rule names."""
    parts = path.split("/")
    if parts[0] == "core":
        return ("core", CORE_ORDER.index(parts[1])) if len(parts) > 2 and parts[1] in CORE_ORDER else None
    return (parts[0], None) if parts[0] in WINGS or parts[0] == "bindings" else None


def fault(source, target):
    """Why source (a path under src/) may not include target (an include path), or None."""
    if "detail" in target.split("/")[:-1]:
        holder = target[:target.rindex("/detail/") + 1]
        if not source.startswith(holder):
            return "reaches another folder's detail/"
    mine, theirs = layer(source), layer(target)
    if mine is None or theirs is None:
        return "is in a folder that the layer order does not name"
    if mine[0] == "bindings" or mine == theirs:
        return None
    if mine[0] == "core":
        return None if theirs[0] == "core" and theirs[1] < mine[1] else "climbs above its core subfolder"
    if theirs[0] == mine[0] or theirs[0] in WINGS[mine[0]]:
        return None
    return "climbs: " + mine[0] + "/ may include only " + ", ".join(sorted(WINGS[mine[0]] | {mine[0]}))


def project_includes():
    for file in sorted(SRC.rglob("*")):
        if file.suffix in (".h", ".cpp"):
            for target in INCLUDE.findall(file.read_text()):
                yield file.relative_to(SRC).as_posix(), target


def test_no_include_climbs_or_reaches_into_another_folders_detail():
    includes = list(project_includes())
    assert len(includes) > 300  # the whole tree was read
    faults = [f"src/{source}: #include \"{target}\" {why}"
              for source, target in includes if (why := fault(source, target))]
    assert not faults, "\n".join(faults)


@pytest.mark.parametrize("source, target, why", [
    ("fitting/kfold_fit.cpp", "simulation/simulators.h", "climbs"),
    ("fft/array.cpp", "simulation/fim.h", "climbs"),
    ("transforms/ppmt.cpp", "fft/array.h", "climbs"),
    ("core/geometry/ellipsoid.cpp", "core/search/neighborhood.h", "climbs above"),
    ("core/estimation/kriging.cpp", "fitting/kfold_fit.h", "climbs above"),
    ("core/ensemble/ensemble_model.cpp", "simulation/simulators.h", "climbs above"),
    ("core/estimation/kriging.cpp", "core/ensemble/ensemble_estimation.h", "climbs above"),
    ("simulation/fim.cpp", "fft/detail/plan.h", "detail"),
    ("core/estimation/kfold.cpp", "core/search/detail/x.h", "detail"),
    ("core/extra/thing.cpp", "core/geometry/ellipsoid.h", "does not name"),
    ("extra/thing.cpp", "core/geometry/ellipsoid.h", "does not name"),
])
def test_the_rules_refuse_what_climbs(source, target, why):
    assert why in fault(source, target)


@pytest.mark.parametrize("source, target", [
    ("simulation/fim.cpp", "fft/array.h"),
    ("simulation/ensemble_simulation.h", "core/ensemble/local_covariances.h"),
    ("fitting/local_fits.h", "core/ensemble/local_covariances.h"),
    ("core/ensemble/ensemble_estimation.cpp", "core/estimation/target_kriging.h"),
    ("core/estimation/kriging.cpp", "core/estimation/detail/set_kriging.h"),
    ("fft/detail/padded.cpp", "fft/detail/plan.h"),
    ("bindings/register_fitting.cpp", "simulation/ensemble_simulation.h"),
])
def test_the_rules_allow_what_stays_or_goes_down(source, target):
    assert fault(source, target) is None
