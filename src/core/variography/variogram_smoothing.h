#pragma once

#include "core/variography/experimental_variogram.h"

namespace quorvane {

// A smoother variogram on the same direction set: per direction, n_lags new
// lags (the direction's own entry count when n_lags < 1) drawn up to its longest
// lag, each estimated as an inverse-distance (power_a) and pair-count weighted
// mean of the input entries within max_r in lag space (or its max_n_neis
// nearest) and within bandwidth of the direction's axis; entries that coincide
// with a new lag get the share max_weight. sampling_size has no effect. The
// result does not depend on n_threads. Throws std::invalid_argument for a NaN
// bandwidth, std::runtime_error "No lags..."
// when there is nothing to smooth and "No lags found" when no new lag gets a
// contribution.
experimental_variogram smooth_variogram(const experimental_variogram& vario, int n_lags, int max_n_neis,
                                        double max_r, double bandwidth, double power_a, double max_weight,
                                        int sampling_size, int n_threads, int seed);

}  // namespace quorvane
