#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/folds.h"
#include "core/covariance/covariance.h"
#include "core/estimation/idw.h"
#include "core/estimation/kfold.h"
#include "core/estimation/kriging.h"
#include "core/geometry/value_spread.h"
#include "core/search/neighborhood.h"
#include "test_models.h"

// Counts every allocation of the process, so that a test can tell whether a
// loop allocates per item. AddressSanitizer owns malloc (replacing it would
// crash such a build at start-up) and offers a hook instead; elsewhere malloc
// is replaced by a counter that passes straight to the C library.
namespace {
std::atomic<long> malloc_calls{0};
}
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void count_allocation(const volatile void*, std::size_t) { malloc_calls.fetch_add(1, std::memory_order_relaxed); }
void ignore_free(const volatile void*) {}
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
}  // namespace
#else
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

namespace {

using quorvane::Covariance;
using quorvane::Ellipsoid;
using quorvane::Neighborhood;
using quorvane::NeighborOptions;
using Locations = std::vector<Eigen::Vector3d>;

using quorvane::testing::random_locations;

std::vector<double> random_values(int n, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<double> values(n);
    for (auto& v : values) v = normal(engine);
    return values;
}


TEST(CovarianceEvaluator, EqualsTheCovarianceComputerBitForBit) {
    const std::vector<Covariance> covs = quorvane::testing::every_kind_of_structure();
    const quorvane::CovarianceEvaluator fast(covs);
    const auto reference = quorvane::create_cov_computer(covs, -1);
    Locations points = random_locations(300, 3, 120.0);
    const Eigen::Vector3d from(60, 60, 15);
    // Lags around the nugget's threshold of 1e-8.
    for (double d : {0.0, 5e-9, 9.9999e-9, 1e-8, 1.00001e-8, 1.5e-8, 2e-8, 3e-8})
        points.push_back(from + d * Eigen::Vector3d(0.6, -0.8, 0.0));
    std::vector<double> x, y, z;
    for (const auto& p : points) {
        x.push_back(p.x() - from.x());
        y.push_back(p.y() - from.y());
        z.push_back(p.z() - from.z());
    }
    // Many lags at once (several chunks), then each alone.
    std::vector<double> batch(points.size());
    fast.covariances(x.data(), y.data(), z.data(), points.size(), batch.data());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(batch[i], reference(points[i] - from));
        EXPECT_EQ(fast(points[i] - from), reference(points[i] - from));
    }
    EXPECT_EQ(fast(Eigen::Vector3d::Zero()), reference(Eigen::Vector3d::Zero()));
}

long allocations_of(const std::function<void()>& run) {
    const long before = malloc_calls.load();
    run();
    return malloc_calls.load() - before;
}

// The per-target work runs on per-thread buffers: 10 times the targets, the same
// number of allocations (the result vectors and the per-thread state).
TEST(Estimation, PerTargetLoopAllocatesNothing) {
    const Locations data = random_locations(5000, 21);
    const std::vector<double> values = random_values(5000, 22);
    const Neighborhood neighborhood(data, Ellipsoid(30, 15, 8, 45, 10, 0));
    const auto covs = quorvane::testing::typical_model();
    const Locations many = random_locations(2000, 23);
    const Locations few(many.begin(), many.begin() + 200);
    const NeighborOptions nearest_24{24, -1, -1, {}, -1};
    auto ok = [&](const Locations& targets) {
        return [&] { quorvane::compute_ordinary_kriging(targets, data, values, covs, neighborhood, nearest_24, 1); };
    };
    auto sk = [&](const Locations& targets) {
        return [&] { quorvane::compute_simple_kriging(targets, data, values, covs, 0.0, neighborhood, nearest_24, 1); };
    };
    auto idw = [&](const Locations& targets) {
        return [&] { quorvane::idw_estimation(targets, data, values, covs, 2.0, 0.9, neighborhood, nearest_24, 1); };
    };
    ASSERT_GT(allocations_of([] {  // the counter counts
                  void* volatile block = std::malloc(16);
                  std::free(block);
              }),
              0);
    for (auto make : {std::function<std::function<void()>(const Locations&)>(ok), std::function<std::function<void()>(const Locations&)>(sk),
                      std::function<std::function<void()>(const Locations&)>(idw)}) {
        allocations_of(make(few));  // the OpenMP runtime's first use
        EXPECT_EQ(allocations_of(make(many)), allocations_of(make(few)));
    }
}

TEST(Estimation, MismatchedInputsFailBeforeAnyWork) {
    const Locations data = random_locations(50, 31);
    const std::vector<double> values = random_values(50, 32);
    const std::vector<double> short_values(values.begin(), values.end() - 1);
    const Neighborhood neighborhood(data);
    const Neighborhood other(random_locations(60, 33));
    const auto covs = quorvane::testing::typical_model();
    const Locations targets = random_locations(10, 34);
    const NeighborOptions nearest_8{8, -1, -1, {}, -1};
    const NeighborOptions short_dhids{8, -1, -1, std::vector<int>(49, 1), 2};
    EXPECT_THROW(quorvane::compute_ordinary_kriging(targets, data, short_values, covs, neighborhood, nearest_8, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::compute_simple_kriging(targets, data, values, covs, 0, other, nearest_8, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::compute_simple_kriging(targets, data, values, covs, 0, neighborhood, short_dhids, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::idw_estimation(targets, data, short_values, covs, 2, 0.9, neighborhood, nearest_8, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::kfold_cross_validation_using_ok(data, short_values, covs, 50, -1, 10, 40, 5, 1, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::kfold_cross_validation_using_sk(data, values, covs, 50, -1, 10, 9, 5, 1, 1),
                 std::invalid_argument);
    EXPECT_THROW(quorvane::kfold_cross_validation_using_idw(data, values, covs, 50, -1, 3, 10, 40, -1, 1, 1),
                 std::length_error);
}

// A team smaller than asked for (a nested region runs one thread) draws the
// same partitions: each block of data has its own engine, whichever thread runs it.
TEST(Kfold, SameErrorsInASmallerTeam) {
    const Locations data = random_locations(120, 41);
    const std::vector<double> values = random_values(120, 42);
    const auto covs = quorvane::testing::typical_model();
    using Errors = std::vector<std::vector<double>>;
    const std::vector<std::function<Errors()>> forms{
        [&] { return quorvane::kfold_cross_validation_using_idw(data, values, covs, 60, -1, 3, 3, 9, 4, 4, 7); },
        [&] { return quorvane::kfold_cross_validation_using_sk(data, values, covs, 60, -1, 3, 9, 4, 4, 7); },
        [&] { return quorvane::kfold_cross_validation_using_ok(data, values, covs, 60, -1, 3, 9, 4, 4, 7); }};
    for (const auto& run : forms) {
        const Errors alone = run();
        for (const auto& row : alone)
            for (double e : row) ASSERT_TRUE(std::isfinite(e));
        Errors nested;
        omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
        {
#pragma omp single
            nested = run();
        }
        EXPECT_EQ(nested, alone);
    }
}

}  // namespace

namespace {

TEST(Standardize, ZScoresWithPopulationDeviation) {
    std::vector<double> values{1, 2, 3};
    const auto [copy, mean, sd] = quorvane::standardize(values, quorvane::indexed_name("values"));
    EXPECT_DOUBLE_EQ(mean, 2.0);
    EXPECT_DOUBLE_EQ(sd, std::sqrt(2.0 / 3.0));
    EXPECT_DOUBLE_EQ(values[0], -1 / std::sqrt(2.0 / 3.0));
    EXPECT_DOUBLE_EQ(values[1], 0.0);
    EXPECT_DOUBLE_EQ(values[2], 1 / std::sqrt(2.0 / 3.0));
    EXPECT_EQ(copy, values);

    std::vector<double> empty;
    const auto [none, empty_mean, empty_sd] = quorvane::standardize(empty, quorvane::indexed_name("empty"));
    EXPECT_TRUE(none.empty() && std::isnan(empty_mean) && std::isnan(empty_sd));
}

TEST(Standardize, EqualValuesHaveSdZeroWhateverTheirValue) {
    // Fifteen 0.1 sum to 1.5000000000000002: a mean of sum / n would leave
    // every deviation the same tiny number, and every z-score +-1.
    for (const double c : {0.1, 0.7, 1.0, 2.5, -3.3, 1e-300, 4.9e-324})
        for (const std::size_t n : {1, 15, 30}) {
            std::vector<double> values(n, c);
            // Summed by terms, 4.9e-324 / 15 rounds to 0: the deviations from that mean are not a spread.
            EXPECT_EQ(quorvane::mean_and_sd_by_terms(values.data(), n).sd, 0.0) << c << " x " << n;
            const auto [copy, mean, sd] = quorvane::standardize(values, quorvane::indexed_name("values"));
            EXPECT_EQ(mean, c);
            EXPECT_EQ(sd, 0.0);
            for (double v : values) EXPECT_TRUE(std::isnan(v)) << c << " x " << n;
        }
}

TEST(Standardize, SpreadsWhoseSquaresUnderflowStandardiseAsTheDataScaled) {
    const std::vector<double> data{0.3, -1.2, 2.5, 0.7, -0.4, 1.1};
    std::vector<double> plain = data;
    const auto [z, mean, sd] = quorvane::standardize(plain, quorvane::indexed_name("plain"));
    for (const int exponent : {-600, -1000}) {
        std::vector<double> scaled;
        for (double v : data) scaled.push_back(std::ldexp(v, exponent));
        const auto [scaled_z, scaled_mean, scaled_sd] = quorvane::standardize(scaled, quorvane::indexed_name("s"));
        EXPECT_EQ(scaled_z, z) << exponent;
        EXPECT_EQ(scaled_mean, std::ldexp(mean, exponent));
        EXPECT_EQ(scaled_sd, std::ldexp(sd, exponent));
    }
}

TEST(Standardize, ValuesEqualUpToRoundingHaveSdZero) {
    // Fourteen 0.3 and one 0.1 + 0.2 have the mean 0.29999999999999993, below
    // every one of them: measured from it, all would be above the mean.
    const auto near = [](double value, double last, std::size_t n) {
        std::vector<double> values(n - 1, value);
        values.push_back(last);
        return values;
    };
    const double ulp = std::nextafter(1000.0, 2000.0) - 1000.0;
    std::vector<double> thousand;
    for (int k = 0; k < 15; ++k) thousand.push_back(1000 + k * ulp);
    for (std::vector<double> values : {near(0.3, 0.1 + 0.2, 15), near(0.3, 0.1 + 0.2, 30),
                                       near(0.1, std::nextafter(0.1, 1.0), 15),
                                       near(2.675, std::nextafter(2.675, 3.0), 15), thousand}) {
        EXPECT_EQ(quorvane::mean_and_sd_by_terms(values.data(), values.size()).sd, 0.0) << values.back();
        const auto [z, mean, sd] = quorvane::standardize(values, quorvane::indexed_name("values"));
        EXPECT_EQ(sd, 0.0);
        for (double v : z) EXPECT_TRUE(std::isnan(v));
    }
    // A real spread, some 800 times the rounding of the mean, still counts.
    std::vector<double> small{1 - 7e-13, 1 + 7e-13, 1 - 7e-13, 1 + 7e-13};
    const auto [small_z, small_mean, small_sd] = quorvane::standardize(small, quorvane::indexed_name("small"));
    EXPECT_NEAR(small_sd, 7e-13, 1e-15);
    for (double v : small_z) EXPECT_NEAR(std::abs(v), 1.0, 1e-3);
}

TEST(Standardize, RefusesDistinctValuesAllBelowTheNormalRange) {
    // Their mean and spread would be subnormal too and lose what digits are left:
    // fourteen 0 and one 5e-324 have mean 0 and sd 0.
    std::vector<double> one_unit(15, 0.0);
    one_unit[14] = 4.9e-324;
    // Each is named by its value of largest magnitude.
    const std::vector<std::pair<std::vector<double>, std::string>> refused{
        {one_unit, "values[14] = 5e-324"},
        {{4.9e-324, 1e-323, 2e-323}, "values[2] = 2e-323"},
        {{1e-310, -2e-310, 0.0}, "values[1] = -2e-310"}};
    for (const auto& [given, named] : refused) {
        std::vector<double> values = given;
        try {
            quorvane::standardize(values, quorvane::indexed_name("values"));
            ADD_FAILURE() << "no error for " << named;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), named + " is too small: all the data lie below the normal range of "
                                                     "doubles (2.2250738585072014e-308), where their spread loses "
                                                     "its digits");
        }
        EXPECT_EQ(values, given);
    }
    // The smallest normal values are standardised.
    std::vector<double> normal{0.0, 0.0, 0x1p-1022};
    const auto [z, mean, sd] = quorvane::standardize(normal, quorvane::indexed_name("normal"));
    EXPECT_GT(sd, 0.0);
    EXPECT_NEAR(z[2], std::sqrt(2.0), 1e-12);
}

TEST(Standardize, RefusesValuesWhoseSquaresOverflowBeforeReplacingAny) {
    // Their deviation would be +inf and every z-score 0.
    std::vector<double> values{1, 2, 1e200, 3};
    try {
        quorvane::standardize(values, quorvane::indexed_name("values"));
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "values[2] = 1e+200 is too large: the squares of the data overflow");
    }
    // With the huge values two thirds of the data, the value farthest from
    // the mean is a small one: the one named is a value whose square overflows.
    std::vector<double> mostly_huge(10, 1.0);
    mostly_huge.resize(30, 1e200);
    try {
        quorvane::standardize(mostly_huge, quorvane::indexed_name("values"));
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "values[10] = 1e+200 is too large: the squares of the data overflow");
    }
    EXPECT_EQ(values, (std::vector<double>{1, 2, 1e200, 3}));
    // A NaN keeps its meaning: every z-score NaN, no error.
    std::vector<double> missing{1e200, std::nan(""), 3};
    quorvane::standardize(missing, quorvane::indexed_name("missing"));
    for (double v : missing) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
