#include "fft/threading.h"

#include <fftw3.h>

#include "core/parallel/threads.h"

namespace quorvane::fft {

namespace {
bool threads_initialised = false;
}

std::mutex& fftw_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

void init_threads() {
    if (threads_initialised) return;
    threads_initialised = true;
    fftw_init_threads();
    fftw_make_planner_thread_safe();
}

void cleanup_threads() {
    if (!threads_initialised) return;
    threads_initialised = false;
    fftw_cleanup_threads();
}

}  // namespace quorvane::fft

namespace quorvane {

void set_fft_n_threads(int n_threads) {
    const int threads = check_n_threads(n_threads);
    std::lock_guard<std::mutex> lock(fft::planner_mutex());
    fftw_plan_with_nthreads(threads);
}

}  // namespace quorvane
