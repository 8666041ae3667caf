#include "core/parallel/threads.h"

#include <omp.h>

#include <thread>

namespace quorvane {

int check_n_threads(int n) {
    const int hw = static_cast<int>(std::thread::hardware_concurrency());
    int result;
    if (n > hw || n == 0) {
        result = hw;
    } else if (n < 0) {
        // hw + n cannot overflow: hw >= 0 and n < 0.
        result = hw + n;
    } else {
        result = n;
    }
    // A platform that cannot tell its thread count still gets one thread.
    return result < 1 ? 1 : result;
}

int get_thread_num() { return omp_get_thread_num(); }

void set_default_n_threads(int n_threads) { omp_set_num_threads(n_threads); }

}  // namespace quorvane
