#include "bindings/registrations.h"
#include "bindings/simulator_makers.h"

namespace quorvane::bindings {

// Module-level turning-bands simulators.
void register_tbsim_module(py::module_& m) { def_tbsim_simulators(m); }

}  // namespace quorvane::bindings
