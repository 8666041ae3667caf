#include "bindings/registrations.h"

namespace quorvane::bindings {

// The fft submodule.
void register_fft_module(py::module_& m) {}

}  // namespace quorvane::bindings
