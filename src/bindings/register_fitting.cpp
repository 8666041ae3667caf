#include "bindings/registrations.h"

namespace quorvane::bindings {

// Covariance and anisotropy fitting, local models and ensembles: nothing is
// registered yet.
void register_fitting_bindings(py::module_& m) {}

}  // namespace quorvane::bindings
