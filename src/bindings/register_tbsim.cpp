#include "bindings/registrations.h"

namespace quorvane::bindings {

// Module-level turning-bands simulators.
void register_tbsim_module(py::module_& m) {}

}  // namespace quorvane::bindings
