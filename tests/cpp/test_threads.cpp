#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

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

TEST(ParallelFor, StaticScheduleCoversEveryIndexOnce) {
    std::vector<int> hits(1001, 0);
    quorvane::parallel_for(1001, 3, [&](std::int64_t i) { hits[i] += 1; });
    for (int h : hits) EXPECT_EQ(h, 1);
}

TEST(ParallelFor, WorkerExceptionReachesCaller) {
    EXPECT_THROW(quorvane::parallel_for(1000, 4,
                                        [](std::int64_t i) {
                                            if (i == 777) throw std::invalid_argument("bad item");
                                        }),
                 std::invalid_argument);
}
