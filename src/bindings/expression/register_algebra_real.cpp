/*
 * Instantiates the real-number algebra registration, matching algebra.h's extern declaration.
 */
#include "bindings/expression/register_algebra.h"

namespace quorvane::bindings {

template void register_algebra_module<double>(py::module_&, const std::string&);

}  // namespace quorvane::bindings
