/*
 * Instantiates the node arithmetic for trees whose scalar type is double.
 */
#include "expression/detail/arithmetic_impl.h"

namespace quorvane {

template struct Arithmetic<Ast<double>>;

}  // namespace quorvane
