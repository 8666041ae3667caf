#pragma once

namespace quorvane {

// Resolves a requested thread count: 0 = all hardware threads, a count above
// the hardware count is capped, a negative n leaves -n threads free (at least 1).
int check_n_threads(int n);

// Number of the calling thread in the current OpenMP team (0 outside one).
int get_thread_num();

// Thread count of the OpenMP regions that the calling thread starts later
// without a count of their own (a setting of the calling thread only).
void set_default_n_threads(int n_threads);

}  // namespace quorvane
