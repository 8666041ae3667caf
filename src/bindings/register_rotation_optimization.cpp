#include "bindings/registrations.h"

namespace quorvane::bindings {

// optimize_rotation, extreme_points.
void register_rotation_optimization_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
