#pragma once

#include <omp.h>

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/parallel/detail/morton.h"
#include "core/parallel/threads.h"

namespace quorvane {

// body(state, i) for i in [0, n) over check_n_threads(n_threads) OpenMP threads
// with the static schedule. Each thread builds its own state with make_state()
// on its first iteration and reuses it for the others, so that per-item work can
// run on buffers that are already allocated. The first exception stops the
// remaining items and is rethrown here after the loop.
template <class MakeState, class Body>
void parallel_for_with_state(std::int64_t n, int n_threads, MakeState&& make_state, Body&& body) {
    const int threads = check_n_threads(n_threads);
    ExceptionCollector errors;
#pragma omp parallel num_threads(threads)
    {
        std::optional<decltype(make_state())> state;
#pragma omp for schedule(static)
        for (std::int64_t i = 0; i < n; ++i) {
            if (errors.failed()) continue;
            try {
                if (!state) state.emplace(make_state());
                body(*state, i);
            } catch (...) {
                errors.capture();
            }
        }
    }
    errors.rethrow();
}

// The first item of block t when n items are split in T static-schedule blocks:
// block t holds q + 1 items for t < r, else q, with q = n / T and r = n mod T.
inline std::int64_t static_block_begin(std::int64_t n, std::int64_t team, std::int64_t t) {
    const std::int64_t q = n / team, r = n % team;
    return t < r ? t * (q + 1) : r + t * q;
}

// The indices of locs in Z-order (Morton order) of the locations, sorted by
// threads OpenMP threads: each sorts one static block, then runs of blocks are
// merged pairwise. Keys are paired with distinct indices, so the order is the
// same for any number of threads. Neither sorting nor merging allocates or throws.
inline std::vector<std::pair<std::uint64_t, std::int64_t>> morton_order(const std::vector<Eigen::Vector3d>& locs,
                                                                        int threads) {
    using Item = std::pair<std::uint64_t, std::int64_t>;
    const std::int64_t n = static_cast<std::int64_t>(locs.size());
    const MortonKeys key(locs, 0, n);
    std::vector<Item> order(static_cast<std::size_t>(n)), merged(static_cast<std::size_t>(n));
    Item* from = order.data();
    Item* to = merged.data();
#pragma omp parallel num_threads(threads)
    {
        const std::int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
        auto block = [&](std::int64_t b) { return static_block_begin(n, team, std::min(b, team)); };
        for (std::int64_t i = block(t); i < block(t + 1); ++i) from[i] = {key(locs[i]), i};
        std::sort(from + block(t), from + block(t + 1));
        for (std::int64_t width = 1; width < team; width *= 2) {
#pragma omp barrier
            if (t % (2 * width) == 0) {
                std::merge(from + block(t), from + block(t + width), from + block(t + width),
                           from + block(t + 2 * width), to + block(t));
            }
#pragma omp barrier
#pragma omp single
            std::swap(from, to);
        }
    }
    if (from != order.data()) order.swap(merged);
    return order;
}

// body(state, i) for every location i of locs, over check_n_threads(n_threads)
// OpenMP threads. The locations are ordered along a Z-order (Morton) curve and
// the ordered sequence is split in static-schedule blocks (static_block_begin):
// each thread works through one compact part of space, and successive neighbour
// searches touch the same memory. Results written per item do not depend on the
// order. The first exception stops the remaining items and is rethrown here
// after the loop.
template <class MakeState, class Body>
void parallel_for_locations(const std::vector<Eigen::Vector3d>& locs, int n_threads, MakeState&& make_state,
                            Body&& body) {
    const int threads = check_n_threads(n_threads);
    const std::int64_t n = static_cast<std::int64_t>(locs.size());
    if (n == 0) return;
    const std::vector<std::pair<std::uint64_t, std::int64_t>> order = morton_order(locs, threads);
    ExceptionCollector errors;
#pragma omp parallel num_threads(threads)
    {
        try {
            const std::int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
            const std::int64_t begin = static_block_begin(n, team, t), end = static_block_begin(n, team, t + 1);
            if (begin < end) {
                auto state = make_state();
                for (std::int64_t k = begin; k < end; ++k) {
                    if (errors.failed()) break;
                    body(state, order[k].second);
                }
            }
        } catch (...) {
            errors.capture();
        }
    }
    errors.rethrow();
}

}  // namespace quorvane
