#pragma once

#include "core/covariance/spatial_function.h"

namespace quorvane {

// White noise: std_dev times a fresh standard normal draw at every call, from
// one engine per hardware thread (seeded by successive outputs of an engine
// seeded with seed), chosen by the calling thread's OpenMP number. The
// location is not read; values depend on which thread evaluates which location.
SpatialFunction create_nugget_simulator(double std_dev, int seed);

}  // namespace quorvane
