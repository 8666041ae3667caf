#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/search/morton_order.h"

namespace {

// The merged per-thread sorts give the order of one sort of all the keys, for
// any thread count, also with fewer locations than threads and NaN locations.
TEST(MortonOrder, SameAsOneSortForAnyThreadCount) {
    std::mt19937 engine(4);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    for (int n : {1, 2, 3, 7, 1000}) {
        std::vector<Eigen::Vector3d> locs(n);
        for (auto& x : locs) x = Eigen::Vector3d(u(engine), u(engine), u(engine));
        if (n > 3) {
            locs[1] = locs[2];  // equal keys
            locs[3].y() = std::nan("");
        }
        const quorvane::MortonKeys key(locs);
        std::vector<std::pair<std::uint64_t, std::int64_t>> expected;
        for (int i = 0; i < n; ++i) expected.emplace_back(key(locs[i]), i);
        std::sort(expected.begin(), expected.end());
        for (int threads : {1, 2, 3, 5, 8}) EXPECT_EQ(quorvane::morton_order(locs, threads), expected) << n << " " << threads;
    }
}

// Every location visited once, whatever the thread count.
TEST(MortonOrder, ParallelForLocationsVisitsEachItemOnce) {
    std::vector<Eigen::Vector3d> locs(513);
    for (std::size_t i = 0; i < locs.size(); ++i) locs[i] = Eigen::Vector3d(i % 7, i % 11, i % 13);
    for (int threads : {1, 3, 8}) {
        std::vector<int> visits(locs.size(), 0);
        quorvane::parallel_for_locations(locs, threads, [] { return 0; }, [&](int&, std::int64_t i) { ++visits[i]; });
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), static_cast<long>(locs.size()));
    }
}

}  // namespace
