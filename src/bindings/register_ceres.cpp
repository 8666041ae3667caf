#include "bindings/registrations.h"

namespace quorvane::bindings {

// The ceres submodule.
void register_ceres_module(py::module_& m) {}

}  // namespace quorvane::bindings
