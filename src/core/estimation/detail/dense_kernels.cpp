#include "core/estimation/detail/dense_kernels.h"

#include <algorithm>
#include <cstring>

namespace quorvane::detail {

namespace {

// Vectors of the instruction sets: the SSE2 pairs of any x86-64 and AVX2's
// fours. Tiles never pass them across a call, so the ABI notes of GCC about
// 32-byte vectors do not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Pair __attribute__((vector_size(16)));
typedef double Four __attribute__((vector_size(32)));

constexpr std::size_t tile_rows = 8;

template <class V, std::size_t count>
__attribute__((always_inline)) inline void tile(const double* a, std::size_t lda, const double* b, std::size_t ldb,
                                                double* c, std::size_t ldc, std::size_t depth) {
    constexpr std::size_t width = sizeof(V) / sizeof(double);
    constexpr std::size_t parts = tile_rows / width;
    V acc[count][parts];
    for (std::size_t s = 0; s < count; ++s)
        for (std::size_t p = 0; p < parts; ++p) std::memcpy(&acc[s][p], c + s * ldc + p * width, sizeof(V));
    for (std::size_t j = 0; j < depth; ++j) {
        V x[parts];
        for (std::size_t p = 0; p < parts; ++p) std::memcpy(&x[p], a + j * lda + p * width, sizeof(V));
        for (std::size_t s = 0; s < count; ++s) {
            const double y = b[s * ldb + j];
            for (std::size_t p = 0; p < parts; ++p) acc[s][p] = acc[s][p] - x[p] * y;
        }
    }
    for (std::size_t s = 0; s < count; ++s)
        for (std::size_t p = 0; p < parts; ++p) std::memcpy(c + s * ldc + p * width, &acc[s][p], sizeof(V));
}

template <class V>
__attribute__((always_inline)) inline void tiles(const double* a, std::size_t lda, const double* b, std::size_t ldb,
                                                 double* c, std::size_t ldc, std::size_t depth, std::size_t count) {
    switch (count) {
        case 1: tile<V, 1>(a, lda, b, ldb, c, ldc, depth); break;
        case 2: tile<V, 2>(a, lda, b, ldb, c, ldc, depth); break;
        case 3: tile<V, 3>(a, lda, b, ldb, c, ldc, depth); break;
        default: tile<V, 4>(a, lda, b, ldb, c, ldc, depth); break;
    }
}

__attribute__((target("avx2"))) void tiles_avx2(const double* a, std::size_t lda, const double* b, std::size_t ldb,
                                                double* c, std::size_t ldc, std::size_t depth, std::size_t count) {
    tiles<Four>(a, lda, b, ldb, c, ldc, depth, count);
}

void tiles_sse2(const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c, std::size_t ldc,
                std::size_t depth, std::size_t count) {
    tiles<Pair>(a, lda, b, ldb, c, ldc, depth, count);
}
#pragma GCC diagnostic pop

using Tiles = void (*)(const double*, std::size_t, const double*, std::size_t, double*, std::size_t, std::size_t,
                       std::size_t);

Tiles choose_tiles() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? tiles_avx2 : tiles_sse2;
}

// Rows [r0, r1) of every column take the terms j0 to j1 - 1, in turn.
void subtract_terms(const double* l, std::size_t stride, double* x, std::size_t ld, std::size_t count,
                    std::size_t r0, std::size_t r1, std::size_t j0, std::size_t j1) {
    if (j1 == j0) return;
    if (r1 - r0 == tile_rows) {
        for (std::size_t c = 0; c < count; c += 4) {
            subtract_tile_products(l + j0 * stride + r0, stride, x + c * ld + j0, ld, x + c * ld + r0, ld, j1 - j0,
                                   std::min<std::size_t>(4, count - c));
        }
        return;
    }
    for (std::size_t c = 0; c < count; ++c) {
        double* y = x + c * ld;
        for (std::size_t r = r0; r < r1; ++r) {
            double v = y[r];
            for (std::size_t j = j0; j < j1; ++j) v = v - l[j * stride + r] * y[j];
            y[r] = v;
        }
    }
}

}  // namespace

void subtract_tile_products(const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c,
                            std::size_t ldc, std::size_t depth, std::size_t count) {
    static const Tiles run = choose_tiles();
    run(a, lda, b, ldb, c, ldc, depth, count);
}

// Several columns go by passes over blocks of terms: the rows of a block first
// take the block's terms before them (by tiles, then the small triangle of their
// own tile), then every row below takes all the block's terms at once, while
// the block's solved entries of every column stay in cache.
void forward_substitute(const double* l, std::size_t stride, std::size_t n, double* x, std::size_t ld,
                        std::size_t count) {
    if (count == 1) {
        // One column: the plain substitution, term after term down the column.
        for (std::size_t j = 0; j < n; ++j) {
            const double* lj = l + j * stride;
            const double xj = x[j];
            for (std::size_t r = j + 1; r < n; ++r) x[r] = x[r] - lj[r] * xj;
        }
        return;
    }
    constexpr std::size_t block = 256;
    for (std::size_t j0 = 0; j0 < n; j0 += block) {
        const std::size_t j1 = std::min(n, j0 + block);
        for (std::size_t r0 = j0; r0 < j1; r0 += tile_rows) {
            const std::size_t r1 = std::min(j1, r0 + tile_rows);
            subtract_terms(l, stride, x, ld, count, r0, r1, j0, r0);
            for (std::size_t c = 0; c < count; ++c) {
                double* y = x + c * ld;
                for (std::size_t j = r0; j < r1; ++j) {
                    const double* lj = l + j * stride;
                    const double yj = y[j];
                    for (std::size_t r = j + 1; r < r1; ++r) y[r] = y[r] - lj[r] * yj;
                }
            }
        }
        for (std::size_t r0 = j1; r0 < n; r0 += tile_rows)
            subtract_terms(l, stride, x, ld, count, r0, std::min(n, r0 + tile_rows), j0, j1);
    }
}

}  // namespace quorvane::detail
