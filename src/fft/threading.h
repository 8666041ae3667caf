#pragma once

#include <mutex>

namespace quorvane::fft {

// Held for the whole construction of a Fourier-integral simulation.
std::mutex& fftw_mutex();

// Held only while a plan is made or destroyed, so that transforms may plan
// from several threads whatever the library's own planner safety. Taken after
// fftw_mutex when both are held.
std::mutex& planner_mutex();

// Initialises the FFT library's thread support and makes its planner safe to
// call from several threads, when it is not up already; whoever calls first,
// from any thread, does it, once until the next cleanup_threads. Returns
// whether this call initialised it.
bool init_threads();

// Tears the FFT library's thread support down, when it is up (after any
// Fourier-integral simulation under construction): the library forgets its
// plans and its planner, whose thread count falls back to 1 until the next
// set_fft_n_threads. No transform may be running. Returns whether this call
// tore it down; init_threads brings it up again.
bool cleanup_threads();

}  // namespace quorvane::fft

namespace quorvane {

// Thread count of every FFT plan made afterwards in the process.
void set_fft_n_threads(int n_threads);

}  // namespace quorvane
