#include <gtest/gtest.h>

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/parallel/threads.h"
#include "fft/array.h"
#include "fft/threading.h"
#include "simulation/fim.h"

using namespace quorvane;
using I = std::int64_t;
using V = Eigen::Vector3d;

namespace {

// A threaded forward and backward transform returns its input times the size.
void expect_exact_round_trip(int n_threads) {
    set_fft_n_threads(n_threads);
    fft::array a(I{32}, I{16}, I{8});
    for (I i = 0; i < a.size; ++i) a[i] = std::sin(0.1 * double(i));
    fft::complex_array s;
    s.forward(a);
    fft::array back(I{32}, I{16}, I{8});
    back.backward(s);
    for (I i = 0; i < a.size; ++i) ASSERT_NEAR(back[i] / double(a.size), a[i], 1e-12);
}

fft::FimCovSimulation small_simulation() {
    const std::vector<V> box = {V(0, 0, 0), V(6, 3, 1.5)};
    return fft::FimCovSimulation(box, 16, 8, 4, Covariance::spherical(4.0, Ellipsoid(1, 1, 1, 90, 0, 0)), 3, 2);
}

}  // namespace

// Every test starts from torn-down support and leaves it up, as the module does.
TEST(FftThreadSupport, ManyCallersInitialiseOnce) {
    fft::cleanup_threads();
    std::atomic<int> initialised{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { initialised += fft::init_threads() ? 1 : 0; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(initialised, 1);
    EXPECT_FALSE(fft::init_threads());
    expect_exact_round_trip(4);
    set_fft_n_threads(0);
}

TEST(FftThreadSupport, CleanupThenInitInitialisesAgain) {
    fft::init_threads();
    set_fft_n_threads(4);
    EXPECT_TRUE(fft::cleanup_threads());
    // The library dropped its planner with its thread count.
    EXPECT_EQ(fftw_planner_nthreads(), 1);
    EXPECT_TRUE(fft::init_threads());
    EXPECT_FALSE(fft::init_threads());
    expect_exact_round_trip(4);
    EXPECT_EQ(fftw_planner_nthreads(), check_n_threads(4));
    set_fft_n_threads(0);
}

TEST(FftThreadSupport, CleanupTwiceCleansOnce) {
    fft::init_threads();
    EXPECT_TRUE(fft::cleanup_threads());
    EXPECT_FALSE(fft::cleanup_threads());
    EXPECT_TRUE(fft::init_threads());
    set_fft_n_threads(0);
}

// A simulation after a cleanup arms the support again and, with the same seed
// and thread count, gives the same realisation as before it.
TEST(FftThreadSupport, SimulationAfterCleanupRunsUnchanged) {
    fft::init_threads();
    const std::vector<double> before = small_simulation().grid;
    ASSERT_TRUE(fft::cleanup_threads());
    EXPECT_EQ(small_simulation().grid, before);
    EXPECT_FALSE(fft::init_threads());
    EXPECT_EQ(fftw_planner_nthreads(), check_n_threads(2));
    set_fft_n_threads(0);
}

// A cleanup waits for the simulations under construction: none of them loses
// its plans halfway.
TEST(FftThreadSupport, CleanupBesideSimulations) {
    fft::init_threads();
    const std::vector<double> reference = small_simulation().grid;
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &reference, &mismatches] {
            for (int rep = 0; rep < 5; ++rep) mismatches[t] += small_simulation().grid != reference ? 1 : 0;
        });
    for (int rep = 0; rep < 20; ++rep) fft::cleanup_threads();
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    fft::init_threads();
    set_fft_n_threads(0);
}
