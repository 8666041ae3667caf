#include "bindings/registrations.h"

namespace quorvane::bindings {

// Kernel, Covariance, covariance_computer, generate_covariances.
void register_covariance_module(py::module_& m) {}

}  // namespace quorvane::bindings
