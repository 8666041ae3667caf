/*
 * Exposes the random frame and ellipsoid generators to Python under their C++ names, passing each
 * argument straight through. generate_ellipsoids builds on the frames of generate_rotations, so
 * both take the same n_rays, seed and tol.
 */
#include "bindings/registrations.h"
#include "core/geometry/directions.h"

namespace quorvane::bindings {

void register_random_geometry_bindings(py::module_& m) {
    m.def("generate_rotations", &generate_rotations, py::arg("n_rays"), py::arg("seed"), py::arg("tol"),
          "Frames (rows v, u, v x u) built from the pairs of generate_random_sphere(n_rays) directions whose "
          "cosine is below tol in magnitude, in random order.");
    m.def("generate_ellipsoids", &generate_ellipsoids, py::arg("min_range"), py::arg("max_range"), py::arg("n_rays"),
          py::arg("n_scales"), py::arg("seed"), py::arg("tol"),
          "2 * n_scales random ellipsoids per frame of generate_rotations(n_rays, seed, tol), with ranges "
          "drawn between min_range and max_range, in random order.");
}

}  // namespace quorvane::bindings
