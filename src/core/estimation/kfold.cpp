/*
 * Cross-validates a covariance model by repeated random subsets. One template, chosen by Method,
 * standardises the values and gathers each datum's pool of other data within max_distance. For
 * each partition it draws a size, shuffles the pool and estimates the datum from the first k
 * entries, by IDW or by simple or ordinary kriging. Blocks of data each get a KfoldWorkspace whose
 * engine is one of the per-thread engines seeded from a master engine.
 */
#include "core/estimation/kfold.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/detail/set_kriging.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/folds.h"
#include "core/estimation/power_function.h"
#include "core/parallel/parallel_loop.h"
#include "core/parallel/threads.h"
#include "core/search/neighborhood.h"

namespace quorvane {

namespace {

enum class Method { idw, sk, ok };

// What one block of data reuses from datum to datum: its own engine, and the
// neighbour set. The partitions of a datum often share their set (all of a
// pool smaller than the partition drawn): such a set is decomposed once.
struct KfoldWorkspace {
    // Kriging uses mean 0.0 because the values are z-scores; ordinary is set only for Method::ok.
    KfoldWorkspace(std::mt19937& engine, const std::vector<Eigen::Vector3d>& data_locs,
                   const std::vector<double>& values, const CovarianceEvaluator& cov, double c0, bool ordinary)
        : engine(engine), set(data_locs, values, cov, c0, ordinary, 0.0, KrigingSolverOptions{}) {}

    // A reference to one of the engines owned by cross_validate, which must outlive the workspace.
    std::mt19937& engine;
    std::vector<std::size_t> pool;
    detail::NeighborSetKriging set;
    detail::NeighborSetKriging::Scratch scratch;
};

template <Method method>
std::vector<std::vector<double>> cross_validate(const std::vector<Eigen::Vector3d>& data_locs,
                                                std::vector<double> values, const std::vector<Covariance>& covs,
                                                double max_distance, int max_size, double power_a,
                                                int min_partition_size, int max_partition_size,
                                                int n_partition_size, int n_threads, int seed) {
    check_data(data_locs, values, "data_values");
    // A negative count is refused before the result rows are sized with it.
    if (n_partition_size < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    if (max_partition_size < min_partition_size)
        throw std::invalid_argument("max_partition_size must not be below min_partition_size");
    // The number of partition sizes: 2 to 5 gives 4, and r % 4 + 2 spans 2..5. It is taken in 64
    // bits so that extreme ints cannot overflow.
    const std::int64_t modulus = std::int64_t(max_partition_size) - min_partition_size + 1;

    const int threads = check_n_threads(n_threads);
    const std::size_t n = data_locs.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<double>> result(n, std::vector<double>(n_partition_size, nan));
    // Standardised in place before the workspaces take a reference to values, so kriging sees
    // z-scores.
    standardize(values, indexed_name("data_values"));  // in place; equal values give sd 0 and NaN z-scores
    const Neighborhood neighborhood(data_locs);
    std::mt19937 master(static_cast<std::uint32_t>(seed));
    std::vector<std::mt19937> engines;
    engines.reserve(threads);
    // One seed per thread is drawn in order from the master, so a run repeats for a given seed and
    // thread count.
    for (int t = 0; t < threads; ++t) engines.emplace_back(master());
    const CovarianceEvaluator cov(covs);
    const double c0 = cov(Eigen::Vector3d::Zero());
    const PowerFunction f(power_a);

    auto candidates = [&](const Eigen::Vector3d& x) {
        // max_size 0 means a radius search; a negative max_size, or one of at least n, falls
        // through to all data.
        if (max_size == 0) return neighborhood.find_neighbors(x, max_distance);
        if (max_size >= 1 && static_cast<std::size_t>(max_size) < n) return neighborhood.find_neighbors(x, max_size);
        std::vector<std::size_t> all(n);
        std::iota(all.begin(), all.end(), std::size_t(0));
        return all;
    };

    // The estimate of datum i from the first k pool entries, NaN when none is formed.
    auto estimate = [&](KfoldWorkspace& ws, std::int64_t i, std::size_t k) {
        const Eigen::Vector3d& x = data_locs[i];
        if constexpr (method == Method::idw) {
            double w_sum = 0, s = 0;
            for (std::size_t a = 0; a < k; ++a) {
                const std::size_t d = ws.pool[a];
                const double u = 1 - cov(data_locs[d] - x);
                // Data whose covariance distance u is 1e-10 or less are skipped rather than taken
                // as the estimate; each other datum weighs f(1 / u).
                if (u <= 1e-10) continue;
                const double w = f(1 / u);
                w_sum += w;
                s += w * values[d];
            }
            return w_sum > 1e-10 ? s / w_sum : nan;
        }
        // With no members, kriging estimates 0, the mean of the z-scores; assign needs at least
        // one index.
        if (k == 0) return 0.0;
        // holds ignores order, so the shuffled full pool that many partitions draw reuses the
        // system already decomposed.
        if (!ws.set.holds(ws.pool.data(), k)) ws.set.assign(ws.pool.data(), k);
        double e, variance;
        // Datum i is the one target, located through data_locs; the variance is not used.
        ws.set.krige(data_locs, &i, 1, &e, &variance, ws.scratch);
        return e;
    };

    auto validate_datum = [&](KfoldWorkspace& ws, std::int64_t i) {
        const Eigen::Vector3d& x = data_locs[i];
        ws.pool.clear();
        for (const std::size_t d : candidates(x)) {
            // The datum itself is left out, and the strict test drops data at exactly
            // max_distance, even from nearest or all-data candidates.
            if (d != static_cast<std::size_t>(i) && (data_locs[d] - x).norm() < max_distance) ws.pool.push_back(d);
        }
        // Fewer than three pool entries leave the whole row NaN.
        if (ws.pool.size() < 3 || n_partition_size <= 0) return;
        for (int j = 0; j < n_partition_size; ++j) {
            // The size is drawn before the shuffle; changing this order changes every result for a
            // given seed.
            const auto r = ws.engine();
            std::shuffle(ws.pool.begin(), ws.pool.end(), ws.engine);
            std::int64_t k = min_partition_size + static_cast<std::int64_t>(r % modulus);
            // A negative size, or one larger than the pool, takes the whole pool: k = 5 with 3
            // pool entries uses all 3.
            if (k < 0 || k > static_cast<std::int64_t>(ws.pool.size())) k = ws.pool.size();
            const double e = estimate(ws, i, static_cast<std::size_t>(k));
            if (!std::isnan(e)) result[i][j] = e - values[i];
        }
    };
    // Block t draws from engine t: with a full team, thread t's engine.
    auto make_workspace = [&](int t) {
        return KfoldWorkspace(engines[static_cast<std::size_t>(t)], data_locs, values, cov, c0, method == Method::ok);
    };
    parallel_for_with_state(static_cast<std::int64_t>(n), threads, make_workspace, validate_datum);
    return result;
}

}  // namespace

std::vector<std::vector<double>> kfold_cross_validation_using_idw(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, double power_a,
    int min_partition_size, int max_partition_size, int n_partition_size, int n_threads, int seed) {
    return cross_validate<Method::idw>(data_locs, std::move(data_values), covs, max_distance, max_size, power_a,
                                       min_partition_size, max_partition_size, n_partition_size, n_threads, seed);
}

std::vector<std::vector<double>> kfold_cross_validation_using_sk(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, int min_partition_size,
    int max_partition_size, int n_partition_size, int n_threads, int seed) {
    return cross_validate<Method::sk>(data_locs, std::move(data_values), covs, max_distance, max_size, 0.0,
                                      min_partition_size, max_partition_size, n_partition_size, n_threads, seed);
}

std::vector<std::vector<double>> kfold_cross_validation_using_ok(
    const std::vector<Eigen::Vector3d>& data_locs, std::vector<double> data_values,
    const std::vector<Covariance>& covs, double max_distance, int max_size, int min_partition_size,
    int max_partition_size, int n_partition_size, int n_threads, int seed) {
    return cross_validate<Method::ok>(data_locs, std::move(data_values), covs, max_distance, max_size, 0.0,
                                      min_partition_size, max_partition_size, n_partition_size, n_threads, seed);
}

}  // namespace quorvane
