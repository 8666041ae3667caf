#pragma once

#include <tuple>
#include <vector>

#include "core/geometry/cartesian_grid.h"
#include "fft/array.h"

namespace quorvane::fft {

// The variogram map of gridded values of extents (n0, n1, n2), a value being
// missing when it is not finite: for every lag h between two cells, half the
// mean squared difference of the pairs of present values at lag h, and the
// number of those pairs. Both outputs must hold (2n0 - 1)(2n1 - 1)(2n2 - 1)
// elements; they get those extents (ndim 3) and hold lag (dx, dy, dz) at
// operator()(dx, dy, dz), negative components wrapping to the upper half.
// Pair counts are whole numbers; lags without a pair hold 0 in both maps.
// Computed through zero-padded Fourier transforms. Throws
// std::invalid_argument when an output has the wrong size.
bool variogram_map(array& variogram, array& pairs, const array& values);

// The same map by visiting every pair of cells, for a and b of equal extents:
// at lag h = y - x the mean of (a(x) - a(y)) * (b(x) - b(y)) / 2 over the
// cells x, y whose four values are not NaN (the cross-variogram of a and b).
bool direct_variogram_map(array& variogram, array& pairs, const array& a, const array& b);
bool direct_variogram_map(array& variogram, array& pairs, const array& a);

}  // namespace quorvane::fft

namespace quorvane {

// Refuses, before any of it is made, a variogram map of an nx x ny x nz grid
// whose data, outputs and transforms together need more memory than this
// process can have (ResultTooLarge, a std::bad_alloc: MemoryError in Python);
// extents whose map leaves the vector limit throw std::length_error.
void check_variogram_map_memory(long nx, long ny, long nz);

// The variogram map of one datum per cell of the grid (flat order, NaN for an
// empty cell; values beyond the last cell are not read): (variogram map,
// pair map), each in the flat order of the (2nx - 1, 2ny - 1, 2nz - 1) array
// of fft::variogram_map. Throws std::invalid_argument when data holds fewer
// values than the grid has cells, and refuses a
// map that cannot fit in memory as check_variogram_map_memory does.
std::tuple<std::vector<double>, std::vector<double>> compute_variogram_map(const CartesianGrid& grid,
                                                                          const std::vector<double>& data);

}  // namespace quorvane
