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
        EXPECT_THROW(quorvane::draw_in_parallel(failing_after(500), 1000, threads, 3), std::domain_error) << threads;
    }
}
