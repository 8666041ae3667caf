#include "bindings/registrations.h"

namespace quorvane::bindings {

// The jet, algebra, jet.ast and ast submodules.
void register_expression_modules(py::module_& m) {}

}  // namespace quorvane::bindings
