/*
 * Instantiates the module registration over double in its own translation unit.
 */
#include "bindings/expression/register_ast_module.h"

namespace quorvane::bindings {

template void register_ast_module<double>(py::module_&);

}  // namespace quorvane::bindings
