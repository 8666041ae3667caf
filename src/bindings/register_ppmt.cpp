#include "bindings/registrations.h"

namespace quorvane::bindings {

// PPMT and the rotation functions.
void register_ppmt_module(py::module_& m) {}

}  // namespace quorvane::bindings
