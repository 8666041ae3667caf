#include "bindings/registrations.h"

namespace quorvane::bindings {

// EllipsoidInfo, Ellipsoid, Rotation, directions and axis helpers.
void register_ellipsoid_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
