/*
 * Turns the numeric node-kind and value-kind codes of the expression tree into fixed printable
 * names. Codes outside the known set fall to a catch-all name instead of failing.
 */
#include "expression/nodes.h"

namespace quorvane {

const char* object_type_name(std::int32_t object_type) {
    switch (object_type) {
        case value_object: return "value";
        case variable_object: return "variable";
        case transformation_object: return "transformation";
        case expression_object: return "expression";
        case kernel_object: return "kernel";
        case function_object: return "function";
        default: return "invald";
    }
}

const char* variable_type_name(std::int32_t variable_type) {
    return variable_type == scalar_kind ? "scalar" : "vector";
}

}  // namespace quorvane
