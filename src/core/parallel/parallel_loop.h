#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/parallel/threads.h"

// Every parallel loop of the library is one of the shapes of this header. Each
// runs check_n_threads(n_threads) OpenMP threads with the static schedule: n
// items split in T contiguous blocks, block t holding q + 1 items for t < r and
// q for the others (q = n / T, r = n mod T). The first exception raised by an
// item stops the items not yet started and is rethrown on the calling thread
// once the loop has ended: an exception must never leave an OpenMP region
// (that would end the process).

namespace quorvane {

// Keeps the first exception raised inside a parallel region so that it can be
// rethrown on the calling thread once the region has ended.
class ExceptionCollector {
public:
    // Call from a catch block.
    void capture();
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Rethrows the first captured exception, if any.
    void rethrow() const;

private:
    std::mutex mutex_;
    std::exception_ptr first_;
    // Polled by the other threads without the mutex: must be atomic, not volatile.
    std::atomic<bool> failed_{false};
};

// The first item of block t when n items are split in T static-schedule blocks.
inline std::int64_t static_block_begin(std::int64_t n, std::int64_t team, std::int64_t t) {
    const std::int64_t q = n / team, r = n % team;
    return t < r ? t * (q + 1) : r + t * q;
}

namespace detail {

// run_block(t, begin, end, errors) for the static blocks of n items over T
// threads. Blocks, not OpenMP thread numbers, index per-block state: a team
// smaller than asked for runs the same blocks with the same states.
template <class RunBlock>
void run_static_blocks(std::int64_t n, int T, RunBlock&& run_block) {
    if (n <= 0) return;
    // With fewer items than threads, blocks t < n hold item t either way.
    const int blocks = static_cast<int>(std::min<std::int64_t>(T, n));
    ExceptionCollector errors;
#pragma omp parallel for schedule(static) num_threads(blocks)
    for (int t = 0; t < blocks; ++t) {
        try {
            run_block(t, static_block_begin(n, blocks, t), static_block_begin(n, blocks, t + 1),
                      static_cast<const ExceptionCollector&>(errors));
        } catch (...) {
            errors.capture();
        }
    }
    errors.rethrow();
}

// make_state(t) when it takes the block number, else make_state(); a state
// returned by reference (the caller's own per-block state) stays a reference.
template <class MakeState>
decltype(auto) make_block_state(MakeState& make_state, int t) {
    if constexpr (std::is_invocable_v<MakeState&, int>) {
        return make_state(t);
    } else {
        return make_state();
    }
}

}  // namespace detail

// body(i) for i in [0, n).
template <class Body>
void parallel_for(std::int64_t n, int n_threads, Body&& body) {
    detail::run_static_blocks(n, check_n_threads(n_threads),
                              [&](int, std::int64_t begin, std::int64_t end, const ExceptionCollector& errors) {
                                  for (std::int64_t i = begin; i < end && !errors.failed(); ++i) body(i);
                              });
}

// f(input[i]) for every i, in order.
template <class In, class F>
auto parallel_map(const std::vector<In>& input, int n_threads, F&& f) {
    std::vector<std::decay_t<std::invoke_result_t<F&, const In&>>> result(input.size());
    parallel_for(static_cast<std::int64_t>(input.size()), n_threads, [&](std::int64_t i) { result[i] = f(input[i]); });
    return result;
}

// body(state, i) for i in [0, n). Each static block makes its state once, on
// its first item, with make_state(t) (t the block number) or make_state(), and
// runs its items in order on it. Scratch buffers made this way are allocated
// once per thread; per-block state held by the caller (engines seeded in
// order, best candidates), returned by reference from make_state(t), makes the
// result depend on the thread count and on nothing else.
template <class MakeState, class Body>
void parallel_for_with_state(std::int64_t n, int n_threads, MakeState&& make_state, Body&& body) {
    detail::run_static_blocks(n, check_n_threads(n_threads),
                              [&](int t, std::int64_t begin, std::int64_t end, const ExceptionCollector& errors) {
                                  decltype(auto) state = detail::make_block_state(make_state, t);
                                  for (std::int64_t i = begin; i < end && !errors.failed(); ++i) body(state, i);
                              });
}

// Items paired with their sort keys, in order of key (then of item).
using KeyedOrder = std::vector<std::pair<std::uint64_t, std::int64_t>>;

// The items 0 .. n-1 paired with key(i) and sorted, by threads OpenMP threads:
// each sorts one static block, then runs of blocks are merged pairwise. Keys
// are paired with distinct items, so the order is the same for any number of
// threads. key must not throw; neither sorting nor merging allocates or throws.
template <class Key>
KeyedOrder sorted_by_key(std::int64_t n, int threads, const Key& key) {
    using Item = KeyedOrder::value_type;
    KeyedOrder order(static_cast<std::size_t>(n)), merged(static_cast<std::size_t>(n));
    Item* from = order.data();
    Item* to = merged.data();
#pragma omp parallel num_threads(threads)
    {
        const std::int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
        auto block = [&](std::int64_t b) { return static_block_begin(n, team, std::min(b, team)); };
        for (std::int64_t i = block(t); i < block(t + 1); ++i) from[i] = {key(i), i};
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

// body(state, order[k].second) for every k, as parallel_for_with_state over
// the positions of the order: each block runs a contiguous run of the order.
// end_block(state) runs after the last item of each block (when no item
// failed), for work that a body leaves pending to do it for several items at once.
template <class MakeState, class Body, class EndBlock>
void parallel_for_in_order(const KeyedOrder& order, int n_threads, MakeState&& make_state, Body&& body,
                           EndBlock&& end_block) {
    detail::run_static_blocks(static_cast<std::int64_t>(order.size()), check_n_threads(n_threads),
                              [&](int t, std::int64_t begin, std::int64_t end, const ExceptionCollector& errors) {
                                  decltype(auto) state = detail::make_block_state(make_state, t);
                                  for (std::int64_t k = begin; k < end && !errors.failed(); ++k)
                                      body(state, order[k].second);
                                  if (!errors.failed()) end_block(state);
                              });
}

}  // namespace quorvane
