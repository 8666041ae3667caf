#pragma once

#include <mutex>

namespace quorvane::fft {

// Held for the whole construction of a Fourier-integral simulation.
std::mutex& fftw_mutex();

// Held only while a plan is made or destroyed, so that transforms may plan
// from several threads whatever the library's own planner safety. Taken after
// fftw_mutex when both are held.
std::mutex& planner_mutex();

// Initialises the FFT library's thread support, once per process whoever
// calls first; also makes its planner safe to call from several threads. The
// support stays up until the process ends.
void init_threads();

}  // namespace quorvane::fft

namespace quorvane {

// Thread count of every FFT plan made afterwards in the process.
void set_fft_n_threads(int n_threads);

}  // namespace quorvane
