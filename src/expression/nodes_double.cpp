/*
 * Instantiates the expression node classes for double once, matching the header's extern
 * declaration.
 */
#include "expression/detail/nodes_impl.h"

namespace quorvane {

template struct ast<double, JetList<double>, JetList<JetList<double>>>;

}  // namespace quorvane
