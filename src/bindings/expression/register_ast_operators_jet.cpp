/*
 * Compiles the Jet operator bindings for the listed class pairs here.
 */
#include "bindings/expression/register_ast_operators.h"

namespace quorvane::bindings {

QUORVANE_AST_PAIRS(QUORVANE_AST_OPERATORS_INSTANCE, Jet)

}  // namespace quorvane::bindings
