/*
 * Exposes to Python the search for a tight rotation and the extreme-point finder it builds on.
 * optimize_rotation is bound directly, with a default for every argument but the locations.
 * extreme_points goes through a lambda so that Python sees exactly four arguments with their own
 * defaults.
 */
#include "bindings/registrations.h"
#include "core/geometry/extreme_points.h"
#include "core/geometry/rotation_optimization.h"

namespace quorvane::bindings {

// optimize_rotation, extreme_points.
void register_rotation_optimization_bindings(py::module_& m) {
    // A different n_threads can change the rotation found even with the same seed, so repeatable
    // results need both fixed.
    m.def("optimize_rotation", &optimize_rotation, py::arg("locations"), py::arg("sample_size") = 30000,
          py::arg("n_iterations") = 20000, py::arg("n_threads") = 0, py::arg("seed") = 12356,
          py::arg("use_fixed_samples") = true, py::arg("n_rays") = 600,
          "Random search for the rotation under which the axis-aligned bounding box of the extreme points "
          "of the locations is tightest. Returns (rotation as an Ellipsoid with unit radii, BoundingBox of "
          "the rotated extreme points). The result depends on the thread count as well as on the seed.");
    m.def(
        "extreme_points",
        [](const std::vector<Eigen::Vector3d>& locations, int n_rays, int seed, int n_threads) {
            return extreme_points(locations, n_rays, seed, n_threads);
        },
        py::arg("locations"), py::arg("n_rays") = 600, py::arg("seed") = 121315, py::arg("n_threads") = 0,
        "The locations of least and greatest projection on each of 2 * n_rays quasi-random directions, "
        "each location once, in order of first discovery.");
}

}  // namespace quorvane::bindings
