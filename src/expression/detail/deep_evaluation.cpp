#include "expression/detail/deep_evaluation.h"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace quorvane::detail {

namespace {

// Address space only: pages are committed as the evaluation touches them.
constexpr std::size_t helper_stack_bytes = std::size_t(512) << 20;
// Room kept for what runs below the last nested evaluation (an evaluation step
// takes under 400 bytes, a few KiB under AddressSanitizer; unwinding an
// exception takes more).
constexpr std::size_t stack_margin = std::size_t(1) << 20;

struct Job {
    const std::function<void()>* task;
    std::exception_ptr error;
};

void* run_job(void* data) {
    Job* job = static_cast<Job*>(data);
    try {
        (*job->task)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void EvaluationStack::find_floor() {
    known = true;
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    const bool found = pthread_getattr_np(pthread_self(), &attributes) == 0;
    if (found) {
        pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Without its bounds, a thread is granted what the smallest common stack holds.
    const std::uintptr_t bottom = found ? reinterpret_cast<std::uintptr_t>(low) : here - (std::size_t(2) << 20);
    floor = bottom + stack_margin;
}

void run_with_large_stack(const std::function<void()>& task) {
    Job job{&task, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, helper_stack_bytes);
    pthread_t thread;
    const int status = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (status != 0) throw std::system_error(status, std::generic_category(), "no thread for a deep expression");
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace quorvane::detail
