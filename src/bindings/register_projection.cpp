#include "bindings/registrations.h"

namespace quorvane::bindings {

// Projections and isomorphisms between one-dimensional distributions: nothing
// is registered yet.
void register_projection_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
