#include "bindings/registrations.h"

namespace quorvane::bindings {

// Estimator, IDW, SimpleKriging, OrdinaryKriging and the compute_* forms.
void register_estimation_module(py::module_& m) {}

}  // namespace quorvane::bindings
