#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

namespace quorvane {

// Resolves a requested thread count: 0 = all hardware threads, a count above
// the hardware count is capped, a negative n leaves -n threads free (at least 1).
int check_n_threads(int n);

// Number of the calling thread in the current OpenMP team (0 outside one).
int get_thread_num();

// Keeps the first exception raised inside a parallel region so that it can be
// rethrown on the calling thread once the region has ended: an exception must
// never escape an OpenMP region (that would end the process).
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

// body(i) for i in [0, n), split over check_n_threads(n_threads) OpenMP threads
// with the static schedule. The first exception of any iteration stops the
// remaining ones and is rethrown here after the loop.
template <class Body>
void parallel_for(std::int64_t n, int n_threads, Body&& body) {
    const int threads = check_n_threads(n_threads);
    ExceptionCollector errors;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int64_t i = 0; i < n; ++i) {
        if (errors.failed()) continue;
        try {
            body(i);
        } catch (...) {
            errors.capture();
        }
    }
    errors.rethrow();
}

}  // namespace quorvane
