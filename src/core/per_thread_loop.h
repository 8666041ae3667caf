#pragma once

#include <omp.h>

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <parallel/algorithm>
#include <utility>
#include <vector>

#include "core/morton.h"
#include "core/threads.h"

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

// body(state, i) for every location i of locs, over check_n_threads(n_threads)
// OpenMP threads. The locations are ordered along a Z-order (Morton) curve and
// the ordered sequence is split in static-schedule blocks (thread t of T takes
// the q + 1 items from t * (q + 1) for t < r, else the q items from r + t * q,
// with q = n / T and r = n mod T): each thread works through one compact part of
// space, and successive neighbour searches touch the same memory. Results
// written per item do not depend on the order. The first exception stops the
// remaining items and is rethrown here after the loop.
template <class MakeState, class Body>
void parallel_for_locations(const std::vector<Eigen::Vector3d>& locs, int n_threads, MakeState&& make_state,
                            Body&& body) {
    const int threads = check_n_threads(n_threads);
    const std::int64_t n = static_cast<std::int64_t>(locs.size());
    if (n == 0) return;
    const MortonKeys key(locs, 0, n);
    std::vector<std::pair<std::uint64_t, std::int64_t>> order(static_cast<std::size_t>(n));
#pragma omp parallel for num_threads(threads) schedule(static)
    for (std::int64_t i = 0; i < n; ++i) order[i] = {key(locs[i]), i};
    // The pairs are distinct, so every sort gives the same order.
    if (threads > 1) {
        __gnu_parallel::sort(order.begin(), order.end(), __gnu_parallel::multiway_mergesort_tag(threads));
    } else {
        std::sort(order.begin(), order.end());
    }
    ExceptionCollector errors;
#pragma omp parallel num_threads(threads)
    {
        try {
            const std::int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
            const std::int64_t q = n / team, r = n % team;
            const std::int64_t begin = t < r ? t * (q + 1) : r + t * q;
            const std::int64_t end = begin + (t < r ? q + 1 : q);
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
