/*
 * Instantiates the expression node classes for Jet once, matching the header's extern declaration.
 */
#include "expression/detail/nodes_impl.h"

namespace quorvane {

template struct ast<Jet, JetList<Jet>, JetList<JetList<Jet>>>;

}  // namespace quorvane
