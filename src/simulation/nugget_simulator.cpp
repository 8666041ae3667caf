#include "simulation/nugget_simulator.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/random/random.h"
#include "core/parallel/threads.h"

namespace quorvane {

namespace {

// An engine with its own lock: threads of nested teams share OpenMP numbers,
// and a number may exceed the engine count, so two threads can pick one engine.
struct LockedEngine {
    explicit LockedEngine(int seed) : engine(make_engine(seed)) {}
    std::mt19937 engine;
    std::mutex mutex;
};

}  // namespace

SpatialFunction create_nugget_simulator(double std_dev, int seed) {
    auto master = make_engine(seed);
    const int n_engines = std::max(check_n_threads(0), 1);
    std::vector<std::shared_ptr<LockedEngine>> engines;
    engines.reserve(n_engines);
    for (int k = 0; k < n_engines; ++k) engines.push_back(std::make_shared<LockedEngine>(next_int_seed(master)));
    return [std_dev, engines = std::move(engines)](const Eigen::Vector3d&) {
        LockedEngine& e = *engines[static_cast<std::size_t>(get_thread_num()) % engines.size()];
        std::lock_guard<std::mutex> lock(e.mutex);
        return std_dev * std::normal_distribution<double>(0.0, 1.0)(e.engine);
    };
}

}  // namespace quorvane
