#include "bindings/registrations.h"

namespace quorvane::bindings {

// RNG, Distribution and its factories, NScore, PDF, CDF.
void register_distribution_module(py::module_& m) {}

}  // namespace quorvane::bindings
