#include "bindings/registrations.h"

namespace quorvane::bindings {

// Covariance and anisotropy fitting, local models, projections.
void register_optimization_module(py::module_& m) {}

}  // namespace quorvane::bindings
