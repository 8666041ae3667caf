/*
 * Compiles the value functions for Jet, from their shared implementation.
 */
#include "expression/detail/values_impl.h"

namespace quorvane {

QUORVANE_VALUES_INSTANTIATION(, Jet)

}  // namespace quorvane
