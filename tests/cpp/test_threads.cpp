/*
 * Checks how check_n_threads resolves a requested count against the hardware's: zero gives all
 * cores, larger counts are capped, negatives count back from it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/parallel/threads.h"

using quorvane::check_n_threads;

TEST(ThreadCount, ResolvesAgainstHardware) {
    const int hw = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(check_n_threads(0), hw);
    EXPECT_EQ(check_n_threads(1), 1);
    EXPECT_EQ(check_n_threads(hw + 1), hw);
    EXPECT_EQ(check_n_threads(-hw), 1);
    EXPECT_EQ(check_n_threads(-1), hw > 1 ? hw - 1 : 1);
}
