#pragma once

#include <cstddef>

namespace quorvane::detail {

// The inner loops of the kriging solver's blocked decomposition and of its
// substitution for many right-hand sides at once.
//
// Every entry they update is updated by a chain of the same operations in the
// same order whatever the blocking, the number of right-hand sides solved
// together or the instruction set: c = c - a * b, one multiplication and one
// subtraction, each rounded (never fused), with the terms in increasing order
// of their index. So a right-hand side solved alone and one solved among many
// give the same bits, and so do machines with and without AVX2.

// The tile of count <= 4 rows of 8 entries c_s = c + s * ldc:
//   c_s[v] = c_s[v] - a_j[v] * b_s[j]   for j = 0, 1, ..., depth - 1 in turn,
// with a_j = a + j * lda and b_s = b + s * ldb. Runs with AVX2 where the
// processor has it.
void subtract_tile_products(const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c,
                            std::size_t ldc, std::size_t depth, std::size_t count);

// x_c = L^-1 x_c in place for the count columns x_c = x + c * ld of n entries,
// where L is unit lower triangular with column j (entries j + 1 to n - 1) held
// in row j of l (row j at l + j * stride, entry r at l[j * stride + r]). Entry
// r of a column becomes x[r] - l_r0 x[0] - l_r1 x[1] - ... in that order, as
// the plain column-by-column substitution gives it.
void forward_substitute(const double* l, std::size_t stride, std::size_t n, double* x, std::size_t ld,
                        std::size_t count);

}  // namespace quorvane::detail
