#include "expression/detail/deep_evaluation.h"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace quorvane::detail {

namespace {

// Address space only: pages are committed as the evaluation touches them.
constexpr std::size_t helper_stack_bytes = std::size_t(512) << 20;
// A nested evaluation takes well under 1 KiB of stack (a few KiB under
// AddressSanitizer): a deeper tree hops to one more helper.
constexpr int helper_depth_limit = 50000;

struct Job {
    const std::function<void()>* task;
    std::exception_ptr error;
};

void* run_job(void* data) {
    Job* job = static_cast<Job*>(data);
    evaluation_depth().limit = helper_depth_limit;
    try {
        (*job->task)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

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
