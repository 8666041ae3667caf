#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>

#include "transforms/distribution.h"

namespace {

// A distribution that fails on one draw: Python cannot make one, only C++ callers can.
quorvane::Distribution failing_after(int good_draws) {
    auto count = std::make_shared<std::atomic<int>>(0);
    return [count, good_draws](std::mt19937& engine) -> double {
        if (count->fetch_add(1) >= good_draws) throw std::domain_error("draw failed");
        return static_cast<double>(engine());
    };
}

}  // namespace

TEST(ParallelSimulate, WorkerExceptionReachesCaller) {
    for (int threads : {1, 2, 4}) {
        EXPECT_THROW(quorvane::simulate(failing_after(500), 1000, threads, 3), std::domain_error) << threads;
    }
}

TEST(ParallelSimulate, EveryThreadHasItsOwnStatefulCopy) {
    const quorvane::Distribution gaussian = quorvane::gaussian_distribution(0.0, 1.0);
    const quorvane::Distribution copy = quorvane::copy_with_own_state(gaussian);
    const auto* original = gaussian.target<quorvane::StandardDraw<std::normal_distribution<double>>>();
    const auto* own = copy.target<quorvane::StandardDraw<std::normal_distribution<double>>>();
    ASSERT_NE(original, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(original->distribution.get(), own->distribution.get());
    EXPECT_EQ(original->distribution->param(), own->distribution->param());

    // A stateless family keeps its shared object.
    const quorvane::Distribution uniform = quorvane::uniform_distribution(0.0, 1.0);
    using Uniform = quorvane::StandardDraw<std::uniform_real_distribution<double>>;
    EXPECT_EQ(quorvane::copy_with_own_state(uniform).target<Uniform>()->distribution.get(),
              uniform.target<Uniform>()->distribution.get());
}
