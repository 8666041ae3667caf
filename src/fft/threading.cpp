#include "fft/threading.h"

#include <fftw3.h>

#include "core/parallel/threads.h"

namespace quorvane::fft {

namespace {

// Whether the FFT library's thread support is up; read and written only under
// planner_mutex, since arming and tearing it down both touch the library's
// planner.
bool threads_initialised = false;

}  // namespace

std::mutex& fftw_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool init_threads() {
    // Called at import and by every Fourier-integral simulation, possibly on
    // threads that do not hold the interpreter lock. The simulation holds
    // fftw_mutex already: the flag is guarded by planner_mutex.
    std::lock_guard<std::mutex> lock(planner_mutex());
    if (threads_initialised) return false;
    threads_initialised = true;
    fftw_init_threads();
    // The library's cleanup removes the planner's locking along with its
    // threads: it is installed again on every arming.
    fftw_make_planner_thread_safe();
    return true;
}

bool cleanup_threads() {
    // A Fourier-integral simulation plans and executes under fftw_mutex: it
    // finishes before the library forgets its plans.
    std::lock_guard<std::mutex> simulation_lock(fftw_mutex());
    std::lock_guard<std::mutex> lock(planner_mutex());
    if (!threads_initialised) return false;
    threads_initialised = false;
    fftw_cleanup_threads();
    return true;
}

}  // namespace quorvane::fft

namespace quorvane {

void set_fft_n_threads(int n_threads) {
    const int threads = check_n_threads(n_threads);
    std::lock_guard<std::mutex> lock(fft::planner_mutex());
    fftw_plan_with_nthreads(threads);
}

}  // namespace quorvane
