#include "bindings/registrations.h"

namespace quorvane::bindings {

// generate_rotations, generate_ellipsoids.
void register_random_geometry_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
