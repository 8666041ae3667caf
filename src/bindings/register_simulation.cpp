#include "bindings/registrations.h"

namespace quorvane::bindings {

// simulator, simulate, SimulatorGenerator, SimulatorFactory.
void register_simulation_module(py::module_& m) {}

}  // namespace quorvane::bindings
