#include <gtest/gtest.h>

#include <omp.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "core/parallel/parallel_loop.h"
#include "core/search/morton_order.h"

using namespace quorvane;

namespace {

// Which block ran each item, and in which order a block saw its items.
struct Trace {
    std::vector<int> block_of;
    std::vector<std::vector<std::int64_t>> items_of;
};

Trace trace(std::int64_t n, int threads) {
    Trace out{std::vector<int>(static_cast<std::size_t>(n), -1), std::vector<std::vector<std::int64_t>>(threads)};
    parallel_for_with_state(
        n, threads, [&](int t) -> std::vector<std::int64_t>& { return out.items_of[static_cast<std::size_t>(t)]; },
        [&](std::vector<std::int64_t>& mine, std::int64_t i) {
            mine.push_back(i);
            out.block_of[static_cast<std::size_t>(i)] = static_cast<int>(&mine - out.items_of.data());
        });
    return out;
}

}  // namespace

TEST(ParallelFor, StaticScheduleCoversEveryIndexOnce) {
    std::vector<int> hits(1001, 0);
    parallel_for(1001, 3, [&](std::int64_t i) { hits[i] += 1; });
    for (int h : hits) EXPECT_EQ(h, 1);
}

TEST(ParallelMap, KeepsTheInputOrder) {
    std::vector<double> input(777);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<double>(i);
    const std::vector<double> squares = parallel_map(input, 4, [](double x) { return x * x; });
    ASSERT_EQ(squares.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(squares[i], input[i] * input[i]);
    EXPECT_TRUE(parallel_map(std::vector<double>{}, 4, [](double x) { return x; }).empty());
}

// Block t holds q + 1 items for t < r, else q, in order, and its state is the
// caller's state t: per-block engines and best candidates depend on the
// thread count only.
TEST(ParallelForWithState, BlocksFollowTheStaticSchedule) {
    for (std::int64_t n : {0, 3, 10, 1001}) {
        const Trace t = trace(n, 4);
        for (int b = 0; b < 4; ++b) {
            std::vector<std::int64_t> expected;
            for (std::int64_t i = static_block_begin(n, 4, b); i < static_block_begin(n, 4, b + 1); ++i)
                expected.push_back(i);
            EXPECT_EQ(t.items_of[static_cast<std::size_t>(b)], expected) << n << " " << b;
        }
    }
}

// A team smaller than asked for (here a nested region, which runs one thread)
// runs the same blocks with the same states.
TEST(ParallelForWithState, SameBlocksInASmallerTeam) {
    const Trace alone = trace(1001, 4);
    Trace nested;
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        nested = trace(1001, 4);
    }
    EXPECT_EQ(nested.items_of, alone.items_of);
    EXPECT_EQ(nested.block_of, alone.block_of);
}

TEST(ParallelForWithState, ScratchStateIsMadeOncePerBlock) {
    std::vector<int> made(3, 0);
    std::vector<int> uses(3, 0);
    parallel_for_with_state(
        30, 3,
        [&] {
            made[static_cast<std::size_t>(get_thread_num())] += 1;
            return std::vector<double>(8);
        },
        [&](std::vector<double>& scratch, std::int64_t i) {
            scratch[0] += 1;
            uses[static_cast<std::size_t>(i / 10)] = static_cast<int>(scratch[0]);
        });
    EXPECT_EQ(made[0] + made[1] + made[2], 3);
    EXPECT_EQ(uses, std::vector<int>({10, 10, 10}));
}

// A location loop's end_block runs once per block, on the block's state,
// after the block's items.
TEST(ParallelLoops, EndOfBlockFollowsTheItemsOfEachBlock) {
    std::vector<Eigen::Vector3d> locs;
    for (int i = 0; i < 100; ++i) locs.emplace_back(i % 7, i % 5, i % 3);
    std::vector<int> seen(locs.size(), 0);
    const int threads = check_n_threads(3);  // 2 on a machine of two cores
    std::vector<int> ended(threads, -1), expected(threads);
    for (int t = 0; t < threads; ++t)
        expected[t] = static_cast<int>(static_block_begin(100, threads, t + 1) - static_block_begin(100, threads, t));
    parallel_for_locations(
        locs, threads, [](int t) { return std::pair<int, int>(t, 0); },
        [&](std::pair<int, int>& state, std::int64_t i) {
            ++state.second;
            ++seen[static_cast<std::size_t>(i)];
        },
        [&](std::pair<int, int>& state) { ended[static_cast<std::size_t>(state.first)] = state.second; });
    EXPECT_EQ(seen, std::vector<int>(locs.size(), 1));
    EXPECT_EQ(ended, expected);
}

// The first exception of an item, of a state's construction or of a
// location's body reaches the caller; the loops stop without ending the process.
TEST(ParallelLoops, WorkerExceptionsReachTheCaller) {
    auto failing = [](std::int64_t i) {
        if (i == 777) throw std::invalid_argument("bad item");
    };
    EXPECT_THROW(parallel_for(1000, 4, failing), std::invalid_argument);
    EXPECT_THROW(parallel_map(std::vector<double>(1000), 4,
                              [](double) -> double { throw std::domain_error("bad value"); }),
                 std::domain_error);
    EXPECT_THROW(parallel_for_with_state(
                     1000, 4, [](int t) { return t == 2 ? throw std::length_error("no state") : t; },
                     [](int, std::int64_t) {}),
                 std::length_error);
    const std::vector<Eigen::Vector3d> locs(500, Eigen::Vector3d::Zero());
    EXPECT_THROW(parallel_for_locations(locs, 4, [] { return 0; },
                                        [&](int, std::int64_t i) { failing(i + 500); }),
                 std::invalid_argument);
}
