#include "bindings/registrations.h"

namespace quorvane::bindings {

// Covariance and anisotropy fitting, local models and ensembles, then
// projections and isomorphisms.
void register_optimization_module(py::module_& m) {
    register_fitting_bindings(m);
    register_projection_bindings(m);
}

}  // namespace quorvane::bindings
