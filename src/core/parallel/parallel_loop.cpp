/*
 * Records the first exception raised inside a parallel region and rethrows it on the calling
 * thread afterwards.
 */
#include "core/parallel/parallel_loop.h"

namespace quorvane {

void ExceptionCollector::capture() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = std::current_exception();
    failed_.store(true, std::memory_order_relaxed);
}

void ExceptionCollector::rethrow() const {
    if (first_) std::rethrow_exception(first_);
}

}  // namespace quorvane
