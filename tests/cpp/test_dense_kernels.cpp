#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/estimation/detail/dense_kernels.h"

namespace {

// A unit lower triangular L held as the kernels read it (column j in row j of
// a padded array) with entries of a decomposition's size, and right-hand sides.
struct Triangle {
    std::size_t n, stride;
    std::vector<double> l;
};

Triangle random_triangle(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triangle t{n, (n + 7) & ~std::size_t{7}, {}};
    t.l.assign(t.n * t.stride + 8, std::nan(""));  // only entries below the diagonal may be read
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t r = j + 1; r < n; ++r) t.l[j * t.stride + r] = u(engine) / std::sqrt(double(n));
    return t;
}

std::vector<double> random_columns(std::size_t n, std::size_t count, std::size_t ld, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> g;
    std::vector<double> x(ld * count + 1, std::nan(""));
    for (std::size_t c = 0; c < count; ++c)
        for (std::size_t r = 0; r < n; ++r) x[c * ld + r] = g(engine);
    return x;
}

// Right-hand sides solved together give the bits of each solved alone, by
// blocks and tiles or by the plain substitution (so also with AVX2 against the
// scalar loop), for sizes around the tiles and the blocks of terms; and the
// result solves the system.
TEST(DenseKernels, ForwardSubstitutionGivesTheSameBitsAloneAndTogether) {
    for (std::size_t n : {1, 2, 7, 8, 9, 31, 64, 255, 256, 257, 300, 530}) {
        const Triangle t = random_triangle(n, static_cast<unsigned>(n));
        for (std::size_t count : {2, 3, 4, 5, 9, 64}) {
            const std::size_t ld = n + 3;
            std::vector<double> together = random_columns(n, count, ld, static_cast<unsigned>(n + count));
            const std::vector<double> given = together;
            quorvane::detail::forward_substitute(t.l.data(), t.stride, n, together.data(), ld, count);
            for (std::size_t c = 0; c < count; ++c) {
                std::vector<double> alone(given.begin() + c * ld, given.begin() + c * ld + n);
                quorvane::detail::forward_substitute(t.l.data(), t.stride, n, alone.data(), n, 1);
                for (std::size_t r = 0; r < n; ++r)
                    ASSERT_EQ(together[c * ld + r], alone[r]) << "n " << n << " count " << count << " column " << c;
                // The padding of the columns is left alone.
                for (std::size_t r = n; r < ld; ++r)
                    ASSERT_TRUE(std::isnan(together[c * ld + r]));
                // L x = b.
                for (std::size_t r = 0; r < n; ++r) {
                    double b = alone[r];
                    for (std::size_t j = 0; j < r; ++j) b += t.l[j * t.stride + r] * alone[j];
                    EXPECT_NEAR(b, given[c * ld + r], 1e-12 * (1 + std::abs(given[c * ld + r])));
                }
            }
        }
    }
}

// The tile is the chain c - a_0 b_0 - a_1 b_1 - ..., each product and
// difference rounded, for every row count.
TEST(DenseKernels, TileProductsAreTheRoundedChain) {
    std::mt19937 engine(5);
    std::normal_distribution<double> g;
    const std::size_t depth = 37, lda = 11, ldb = 41, ldc = 13;
    std::vector<double> a(depth * lda), b(4 * ldb), c(4 * ldc);
    for (double& v : a) v = g(engine);
    for (double& v : b) v = g(engine);
    for (std::size_t count = 1; count <= 4; ++count) {
        for (double& v : c) v = g(engine);
        std::vector<double> expected = c;
        for (std::size_t s = 0; s < count; ++s)
            for (std::size_t v = 0; v < 8; ++v)
                for (std::size_t j = 0; j < depth; ++j) {
                    const volatile double product = a[j * lda + v] * b[s * ldb + j];
                    expected[s * ldc + v] = expected[s * ldc + v] - product;
                }
        quorvane::detail::subtract_tile_products(a.data(), lda, b.data(), ldb, c.data(), ldc, depth, count);
        for (std::size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], expected[i]) << "count " << count << " entry " << i;
    }
}

}  // namespace
