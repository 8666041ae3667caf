#include "bindings/registrations.h"

namespace quorvane::bindings {

// Neighborhood.
void register_neighborhood_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
