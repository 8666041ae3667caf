#pragma once

#include <cstdint>
#include <optional>
#include <utility>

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

}  // namespace quorvane
