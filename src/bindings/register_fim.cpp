#include "bindings/registrations.h"

namespace quorvane::bindings {

// Module-level FIM simulators.
void register_fim_module(py::module_& m) {}

}  // namespace quorvane::bindings
