#pragma once

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "fft/array.h"

namespace quorvane::fft {

// Normalised correlation of data d with a kernel k, a weighted moving average
// that ignores missing data: for a lag h, with x over d's cells and x + h
// inside k, the weight sum W(h) is the sum of k(x + h) over the cells where
// d(x) is finite, and the value V(h) the sum of d(x) k(x + h) over them
// divided by W(h), or 0 when W(h) <= 0. A non-finite kernel value weighs 0.
// Both maps use the padded extents and lag layout of fft::covariance_map;
// out and weights must hold the padded element count (checked) and get its
// extents. Through transforms, a weight sum within rounding of 0 (below
// 1e-12 of the kernel's total absolute weight) is 0.
void normalized_correlation_2d(array& out, array& weights, const array& d, const array& k);
void normalized_correlation_3d(array& out, array& weights, const array& d, const array& k);
void normalized_correlation_direct_2d(array& out, array& weights, const array& d, const array& k);
void normalized_correlation_direct_3d(array& out, array& weights, const array& d, const array& k);

// out(L) = V(o + L) and weights(L) = W(o + L) for the lags L of the centred
// window given by out's own extents (odd, the same for weights, at most
// d.n + k.n + 2o - 1 per axis); offsets are non-negative. Throws
// std::invalid_argument otherwise.
void normalized_correlation_window(array& out, array& weights, const array& d, const array& k, long o0, long o1,
                                   long o2);
void normalized_correlation_window_direct(array& out, array& weights, const array& d, const array& k, long o0,
                                          long o1, long o2);

using LagIndexFunction = std::function<long(long, long, long)>;

// For grids d and k of nx * ny * nz values (row-major): the values and weight
// sums of every lag (i, j, l) of the (2nx - 1, 2ny - 1, 2nz - 1) maps (offset
// by o when o is not zero), each stored at the position
// index_function(-l, -j, -i) of two lists of nx * ny * nz entries when that
// position is not negative; a later lag overwrites an earlier one. The index
// function is called once per lag, i outermost, on the calling thread; a
// position at or beyond the lists' length throws std::out_of_range.
std::tuple<std::vector<double>, std::vector<double>> normalized_correlation_indexed(
    const double* d, const double* k, const LagIndexFunction& index_function, long nx, long ny, long nz, long o0,
    long o1, long o2);
std::tuple<std::vector<double>, std::vector<double>> normalized_correlation_indexed_direct(
    const double* d, const double* k, const LagIndexFunction& index_function, long nx, long ny, long nz, long o0,
    long o1, long o2);

}  // namespace quorvane::fft
