#pragma once

#include <omp.h>

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <optional>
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
// OpenMP threads: thread t of T takes the static-schedule block (the q + 1
// items from t * (q + 1) for t < r, else the q items from r + t * q, with
// q = n / T and r = n mod T) and visits it in Z-order of the locations, so that
// successive neighbour searches touch the same memory. Results written per item
// do not depend on the order. The first exception stops the remaining items and
// is rethrown here after the loop.
template <class MakeState, class Body>
void parallel_for_locations(const std::vector<Eigen::Vector3d>& locs, int n_threads, MakeState&& make_state,
                            Body&& body) {
    const int threads = check_n_threads(n_threads);
    const std::int64_t n = static_cast<std::int64_t>(locs.size());
    ExceptionCollector errors;
#pragma omp parallel num_threads(threads)
    {
        try {
            const std::int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
            const std::int64_t q = n / team, r = n % team;
            const std::int64_t begin = t < r ? t * (q + 1) : r + t * q;
            const std::int64_t end = begin + (t < r ? q + 1 : q);
            const MortonKeys key(locs, begin, end);
            std::vector<std::pair<std::uint64_t, std::int64_t>> order;
            order.reserve(end - begin);
            for (std::int64_t i = begin; i < end; ++i) order.emplace_back(key(locs[i]), i);
            std::sort(order.begin(), order.end());
            if (begin < end) {
                auto state = make_state();
                for (const auto& item : order) {
                    if (errors.failed()) break;
                    body(state, item.second);
                }
            }
        } catch (...) {
            errors.capture();
        }
    }
    errors.rethrow();
}

}  // namespace quorvane
