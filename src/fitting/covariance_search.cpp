#include "fitting/covariance_search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/covariance/generate_covariances.h"
#include "core/estimation/folds.h"
#include "core/geometry/directions.h"
#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"
#include "core/parallel/threads.h"
#include "core/random/random.h"

namespace quorvane {

namespace {

// Each thread's own best model; only that thread touches its entry.
struct ThreadBest {
    double error;
    std::vector<Covariance> model;
    int count = 0;
    int last_improvement = 0;
};

// The same line to standard output, then to standard error, flushed.
void debug_line(std::mutex& mutex, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    std::cout << line << std::endl;
    std::cerr << line << std::endl;
}

std::string improvement_line(const char* prefix, int t, const std::vector<Covariance>& model, double error) {
    std::ostringstream line;
    line << prefix << "Thread " << t << " found a better cov: " << model << " with error " << error;
    return line.str();
}

// A new ellipsoid with each range shrunk by a factor in [0.1, 1) (sorted
// again, largest first) and each angle turned by up to 15 degrees.
Ellipsoid perturb(const Ellipsoid& ellipsoid, std::mt19937& engine) {
    const EllipsoidInfo info = extract_ellipsoid_info(ellipsoid.matrix);
    double r[3] = {info.r1, info.r2, info.r3};
    for (double& ri : r) ri *= 0.1 + 0.9 * uniform01(engine);
    std::sort(r, r + 3, std::greater<double>());
    double angles[3] = {info.azimuth, info.dip, info.rake};
    for (double& a : angles) a += -15 + 30 * uniform01(engine);
    return Ellipsoid(r[0], r[1], r[2], angles[0], angles[1], angles[2]);
}

// model with the ellipsoid of each structure but the nugget (which has none)
// perturbed, in order, from engine.
std::vector<Covariance> perturbed(std::vector<Covariance> model, std::mt19937& engine) {
    for (Covariance& structure : model)
        if (structure.type != Covariance::Type::nugget) structure.ellipsoid = perturb(structure.ellipsoid, engine);
    return model;
}

// Walks the threads in order; a strictly lower error replaces the best.
void reduce(const std::vector<ThreadBest>& threads, std::vector<Covariance>& best_model, double& best_error) {
    for (const ThreadBest& t : threads)
        if (lower_error(t.error, best_error)) {
            best_error = t.error;
            best_model = t.model;
        }
}

// The best model after the candidate search, to standard output and then
// standard error.
void write_best(const std::vector<Covariance>& best_model, double best_error) {
    std::ostringstream model, error;
    model << "Best model: " << best_model;
    error << "Best error: " << best_error;
    for (const std::string& line : {model.str(), error.str()}) {
        std::cout << line << "\n";
        std::cerr << line << "\n";
    }
}

// Static block t of both phases keeps thread t's best model, its activity and
// engine t: the result depends on the thread count and on nothing else.
constexpr auto block_number = [](int t) { return t; };

// What the two phases of optimize_covariance share: the error, the thread
// count, each thread's best model (all start from the starting model) and the
// one lock, of the candidate search's activity flags and of the debug lines.
struct CovarianceSearch {
    CovarianceSearch(const CovarianceErrorFunction& error_function, int n_threads, bool debug,
                     const std::vector<Covariance>& start, double start_error)
        : error_function(error_function), n_threads(n_threads), debug(debug),
          threads(n_threads, ThreadBest{start_error, start}) {}

    // Scores model for thread t on its worker (one thread: the workers already
    // share the cores); a strictly lower error than t's best replaces it, and
    // with debug the improvement is written out behind prefix. Whether it did.
    // A model made for the call (a perturbation) is moved in, not copied.
    template <class Model>
    bool improves(int t, Model&& model, const char* prefix) {
        ThreadBest& mine = threads[t];
        const double e = error_function(model, 1);
        if (!lower_error(e, mine.error)) return false;
        mine.error = e;
        mine.model = std::forward<Model>(model);
        if (debug) debug_line(mutex, improvement_line(prefix, t, mine.model, e));
        return true;
    }

    const CovarianceErrorFunction& error_function;
    const int n_threads;
    const bool debug;
    std::vector<ThreadBest> threads;
    std::mutex mutex;
};

// The candidate search's stopping rule. While any thread is still active, a
// thread skips its candidates past n_iterations and those more than
// n_iterations_without_upgrade after its last improvement; a thread turns
// inactive once it has stalled or passed as many candidates as there are
// threads. With every thread inactive, the remaining candidates are all scored.
class CandidateLimits {
public:
    CandidateLimits(int n_threads, int n_iterations, int n_iterations_without_upgrade)
        : active_(n_threads, 1),
          n_threads_(n_threads),
          n_iterations_(n_iterations),
          n_iterations_without_upgrade_(n_iterations_without_upgrade) {}

    // Whether thread t scores its c-th candidate, mine its best so far; mutex
    // guards the activity flags.
    bool scores(int t, int c, const ThreadBest& mine, std::mutex& mutex) {
        bool any_active;
        {
            std::lock_guard<std::mutex> lock(mutex);
            any_active = std::any_of(active_.begin(), active_.end(), [](int a) { return a > 0; });
        }
        if (c > n_iterations_ && any_active) return false;
        const bool stalled = c - mine.last_improvement > n_iterations_without_upgrade_;
        if (stalled && any_active) return false;
        if (stalled || c > n_threads_) {
            std::lock_guard<std::mutex> lock(mutex);
            active_[t] = 0;
        }
        return true;
    }

private:
    std::vector<int> active_;
    const int n_threads_, n_iterations_, n_iterations_without_upgrade_;
};

// Phase one: the candidates split over the threads (static schedule), each
// thread scoring its own under the stopping rule and keeping its best.
void search_candidates(CovarianceSearch& search, const std::vector<std::vector<Covariance>>& covs, int n_iterations,
                       int n_iterations_without_upgrade) {
    CandidateLimits limits(search.n_threads, n_iterations, n_iterations_without_upgrade);
    auto score_candidate = [&](int t, std::int64_t i) {
        ThreadBest& mine = search.threads[t];
        const int c = ++mine.count;
        if (!limits.scores(t, c, mine, search.mutex)) return;
        if (search.improves(t, covs[i], "")) mine.last_improvement = c;
    };
    parallel_for_with_state(static_cast<std::int64_t>(covs.size()), search.n_threads, block_number, score_candidate);
}

// Phase two: n_iterations + T perturbations split over the threads (static
// schedule), each thread perturbing its own best model with its own engine, the
// engines seeded in order from std::mt19937(1213541).
void refine_by_perturbation(CovarianceSearch& search, int n_iterations) {
    const int T = search.n_threads;
    std::mt19937 master(1213541);
    std::vector<std::mt19937> engines;
    engines.reserve(T);
    for (int t = 0; t < T; ++t) engines.emplace_back(master());
    const std::int64_t n_scale = std::int64_t(n_iterations) + T;
    parallel_for_with_state(n_scale, T, block_number, [&](int t, std::int64_t) {
        search.improves(t, perturbed(search.threads[t].model, engines[t]), "[scale improvement] ");
    });
}

// The IDW error over folds of the data, as both wrappers build it: the folds
// and the error's seed come from std::mt19937(seed), and every other datum of a
// fold within max_distance is a candidate neighbour.
CovarianceErrorFunction idw_search_error(const std::vector<Eigen::Vector3d>& data_locs,
                                         const std::vector<double>& data, double max_distance, int max_nei_size,
                                         int n_centers, int seed, double power_a, int min_partition_size,
                                         int max_partition_size, int n_partitions, double regularization_const) {
    std::mt19937 engine = make_engine(seed);
    const int fold_seed = next_int_seed(engine);
    const int error_seed = next_int_seed(engine);
    std::vector<Fold> folds = create_folds(data_locs, data, max_distance, max_nei_size, n_centers, fold_seed);
    const int all = static_cast<int>(std::min<std::size_t>(data.size() + 2, 2147483647));
    return [folds = std::move(folds), max_distance, all, power_a, min_partition_size, max_partition_size,
            n_partitions, regularization_const, error_seed](const std::vector<Covariance>& model, int n) {
        return compute_covariance_error_idw(model, folds, max_distance, all, power_a, min_partition_size,
                                            max_partition_size, n_partitions, regularization_const, n, error_seed);
    };
}

}  // namespace

bool all_locations_coincide(const std::vector<Eigen::Vector3d>& locations) {
    return !locations.empty() && std::all_of(locations.begin(), locations.end(),
                                             [&](const Eigen::Vector3d& x) { return x == locations.front(); });
}

void check_fit_data(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data) {
    check_finite_locations(data_locs, "data_locs");
    check_finite_values(data, "data");
    check_standardizable(data, indexed_name("data"));
    if (all_locations_coincide(data_locs)) {
        const std::size_t n = data_locs.size();
        throw std::invalid_argument("data_locs have no extent: " + (n == 1 ? std::string("one location")
                                                                           : "all " + std::to_string(n) +
                                                                                 " locations coincide"));
    }
}

void check_search_ranges(double min_range, double max_range) {
    if (!std::isfinite(min_range)) throw std::invalid_argument("min_range must be finite");
    if (!std::isfinite(max_range)) throw std::invalid_argument("max_range must be finite");
}

std::tuple<std::vector<Covariance>, double> optimize_covariance(const std::vector<std::vector<Covariance>>& covs,
                                                                const CovarianceErrorFunction& error_function,
                                                                int n_iterations, int n_iterations_without_upgrade,
                                                                int n_threads, bool debug) {
    if (covs.empty()) throw std::invalid_argument("covs must hold at least one candidate model");
    if (!error_function) throw std::invalid_argument("error_function must be a function");
    const int T = check_n_threads(n_threads);
    std::vector<Covariance> best_model = covs[0];
    double best_error = error_function(best_model, T);
    CovarianceSearch search(error_function, T, debug, best_model, best_error);
    search_candidates(search, covs, n_iterations, n_iterations_without_upgrade);
    reduce(search.threads, best_model, best_error);
    if (debug) write_best(best_model, best_error);
    refine_by_perturbation(search, n_iterations);
    reduce(search.threads, best_model, best_error);
    return {std::move(best_model), best_error};
}

std::tuple<std::vector<Covariance>, double> optimize_covariance_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, const Ellipsoid& ellipsoid,
    const Kernel& cov_kernel, int n_kernels, int n_covs, double delta_angle, double min_str_range,
    double max_str_range, double min_sill, double max_sill, double min_range, double max_range, double power_a,
    double max_distance, int max_nei_size, int min_partition_size, int max_partition_size, int n_partitions,
    double regularization_const, int n_centers, int n_rays, int n_scales, int n_iterations,
    int n_iterations_without_upgrade, double tol, int seed, int n_threads, bool debug) {
    check_fit_data(data_locs, data);
    const int T = check_n_threads(n_threads);
    const CovarianceErrorFunction error =
        idw_search_error(data_locs, data, max_distance, max_nei_size, n_centers, seed, power_a, min_partition_size,
                         max_partition_size, n_partitions, regularization_const);
    const std::vector<std::vector<Covariance>> candidates = generate_covariances(
        ellipsoid, n_kernels, cov_kernel, n_covs, seed, delta_angle, min_str_range, max_str_range, min_sill, max_sill);
    if (candidates.empty()) throw std::invalid_argument("optimize_covariance_using_idw: n_covs must be at least 1");
    return optimize_covariance(candidates, error, n_iterations, n_iterations_without_upgrade, T, debug);
}

std::tuple<Ellipsoid, double> optimize_ellipsoid_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, const Kernel& cov_kernel,
    double min_range, double max_range, double power_a, double max_distance, int max_nei_size,
    int min_partition_size, int max_partition_size, int n_partitions, double regularization_const, int n_centers,
    int n_rays, int n_scales, int n_iterations, int n_iterations_without_upgrade, double tol, int seed,
    int n_threads, bool debug) {
    check_fit_data(data_locs, data);
    check_search_ranges(min_range, max_range);
    const int T = check_n_threads(n_threads);
    std::vector<std::vector<Covariance>> candidates;
    for (const Ellipsoid& e : generate_ellipsoids(min_range, max_range, n_rays, n_scales, seed, tol))
        candidates.push_back({unit_structure(e, cov_kernel)});
    // Frames need pairs of directions within tol of a right angle: few rays and
    // a small tol may give none.
    if (candidates.empty())
        throw std::invalid_argument("optimize_ellipsoid_using_idw: generate_ellipsoids(min_range, max_range, n_rays, "
                                    "n_scales, seed, tol) gives no candidate ellipsoid; raise n_rays, n_scales or tol");
    const CovarianceErrorFunction error =
        idw_search_error(data_locs, data, max_distance, max_nei_size, n_centers, seed, power_a, min_partition_size,
                         max_partition_size, n_partitions, regularization_const);
    auto [model, best] = optimize_covariance(candidates, error, n_iterations, n_iterations_without_upgrade, T, debug);
    return {model.front().ellipsoid, best};
}

}  // namespace quorvane
