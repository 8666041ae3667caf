#include "fft/threading.h"

#include <fftw3.h>

#include "core/parallel/threads.h"

namespace quorvane::fft {

std::mutex& fftw_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

void init_threads() {
    // Called at import and by every Fourier-integral simulation, which may run
    // on threads that do not hold the interpreter lock.
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_init_threads();
        fftw_make_planner_thread_safe();
    });
}

}  // namespace quorvane::fft

namespace quorvane {

void set_fft_n_threads(int n_threads) {
    const int threads = check_n_threads(n_threads);
    std::lock_guard<std::mutex> lock(fft::planner_mutex());
    fftw_plan_with_nthreads(threads);
}

}  // namespace quorvane
