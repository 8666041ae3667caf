#include "bindings/registrations.h"

namespace quorvane::bindings {

// ExperimentalVariogram, compute_exp_variogram, smooth_variogram, variogram_computer.
void register_variogram_module(py::module_& m) {}

}  // namespace quorvane::bindings
