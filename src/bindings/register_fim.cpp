#include "bindings/registrations.h"
#include "bindings/simulator_makers.h"

namespace quorvane::bindings {

// Module-level FIM simulators.
void register_fim_module(py::module_& m) { def_fim_simulators(m); }

}  // namespace quorvane::bindings
