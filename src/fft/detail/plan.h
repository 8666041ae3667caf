#pragma once

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

#include "fft/threading.h"

namespace quorvane::fft::detail {

// Real-to-complex and complex-to-real plans, and the steps of the transforms
// built from several plans: estimate-mode planning over the wider set of
// algorithms, which never reads or writes the arrays.
constexpr unsigned real_plan_flags = FFTW_ESTIMATE_PATIENT;

// Plans under the planner mutex, executes once, destroys under the mutex.
template <class MakePlan>
void run_once(MakePlan&& make_plan) {
    fftw_plan plan;
    {
        std::lock_guard<std::mutex> lock(planner_mutex());
        plan = make_plan();
    }
    if (plan == nullptr) throw std::runtime_error("the FFT library could not plan the transform");
    fftw_execute(plan);
    std::lock_guard<std::mutex> lock(planner_mutex());
    fftw_destroy_plan(plan);
}

}  // namespace quorvane::fft::detail
