/*
 * Compiles the Jet instances of the evaluation bindings in this translation unit.
 */
#include "bindings/expression/register_ast_eval.h"

namespace quorvane::bindings {

QUORVANE_AST_EVAL_CLASSES(QUORVANE_AST_EVAL_INSTANCE, Jet)

}  // namespace quorvane::bindings
