#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "transforms/projection_fit.h"

namespace {

using quorvane::Covariance;
using quorvane::optimize_projection;

std::vector<double> serialized(int min_partition_size, int max_partition_size) {
    std::vector<double> source, target;
    for (int i = 0; i < 60; ++i) {
        source.push_back(-2.0 + i / 15.0);
        target.push_back(std::tanh(source.back()));
    }
    return optimize_projection(source, target, Covariance::Type::gaussian, 5, -2.0, 2.0, 0.1, 3.0, -3.0, 3.0, 4,
                               min_partition_size, max_partition_size, 0.0, 5, 1, 11, false)
        .serialize();
}

// Sizes from -1 + 1 to INT_MAX + 1 are 2^31 + 1 of them, a span past the int
// range. Every size is capped at 59, one less than the data, so the samples
// are those of sizes fixed at 59, save for a size drawn below 59 (a chance of
// 59 in 2^31 per sample, and not with this seed).
TEST(ProjectionFit, SampleSizesUpToTheLargestIntAreCappedByTheData) {
    const std::vector<double> capped = serialized(-1, INT_MAX);
    EXPECT_EQ(capped, serialized(58, 58));
    EXPECT_EQ(serialized(0, INT_MAX), capped);
}

}  // namespace
