#include "core/estimation/kriging.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/detail/kriging_system.h"
#include "core/estimation/detail/set_kriging.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/target_kriging.h"
#include "core/parallel/parallel_loop.h"
#include "core/search/neighbor_selection.h"

namespace quorvane {

namespace {

constexpr double min_variance = 1e-10;

// Anything below the floor, -inf included, is floored; NaN (a NaN covariance)
// stays NaN.
double floored(double variance) { return variance < min_variance ? min_variance : variance; }

// What one thread reuses from target to target.
struct KrigingWorkspace {
    KrigingWorkspace(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                     const CovarianceEvaluator& cov, double c0, bool ordinary, double mean,
                     const KrigingSolverOptions& options)
        : target(ordinary, options), set(data_locs, data, cov, c0, ordinary, mean, options) {
        pending.reserve(detail::NeighborSetKriging::block);
    }

    NeighborSelection::Buffers neighbors;
    // A system per target, without reuse.
    TargetKriging target;
    // With reuse: the current set, and the targets kriged from it whose
    // right-hand sides wait to be solved together.
    detail::NeighborSetKriging set;
    detail::NeighborSetKriging::Scratch scratch;
    std::vector<std::int64_t> pending;
    double pending_estimates[detail::NeighborSetKriging::block];
    double pending_variances[detail::NeighborSetKriging::block];
    KrigingSolveReport report;
};

template <bool ordinary>
std::tuple<std::vector<double>, std::vector<double>> krige(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid, const KrigingSolverOptions& options,
    KrigingSolveReport* report) {
    check_estimation_inputs(data_locs, data, neighborhood, dhids);
    const NeighborSelection selection(data_locs, neighborhood, max_neighbors, max_radius, max_neighbors_octant, dhids,
                                      max_neis_by_dhid);
    const std::size_t n_targets = target_locs.size();
    std::vector<double> estimates(n_targets, 0.0);
    std::vector<double> variances(n_targets, 0.0);
    const CovarianceEvaluator cov(covs);
    const double c0 = cov(Eigen::Vector3d::Zero());
    std::mutex report_mutex;
    KrigingSolveReport total;
    // Where every target takes every datum (two at least), the one system is
    // decomposed once, for all threads, and no target needs a search.
    std::optional<detail::NeighborSetKriging> every_datum;
    const bool any_finite = std::any_of(target_locs.begin(), target_locs.end(),
                                        [](const Eigen::Vector3d& x) { return x.allFinite(); });
    if (options.reuse_decompositions && selection.selects_every_point() && data_locs.size() >= 2 && any_finite) {
        std::vector<std::size_t> all(data_locs.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        every_datum.emplace(data_locs, data, cov, c0, ordinary, mean, options);
        total.add(every_datum->assign(all.data(), all.size()));
    }

    auto make_workspace = [&] { return KrigingWorkspace(data_locs, data, cov, c0, ordinary, mean, options); };
    auto solve_pending = [&](KrigingWorkspace& ws) {
        if (ws.pending.empty()) return;
        const detail::NeighborSetKriging& set = every_datum ? *every_datum : ws.set;
        set.krige(target_locs, ws.pending.data(), ws.pending.size(), ws.pending_estimates, ws.pending_variances,
                  ws.scratch);
        for (std::size_t k = 0; k < ws.pending.size(); ++k) {
            estimates[ws.pending[k]] = ws.pending_estimates[k];
            variances[ws.pending[k]] = floored(ws.pending_variances[k]);
        }
        ws.pending.clear();
    };
    auto estimate_target = [&](KrigingWorkspace& ws, std::int64_t t) {
        const Eigen::Vector3d& target = target_locs[t];
        // A target that is not finite has no neighbours.
        if (!target.allFinite()) {
            estimates[t] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        if (every_datum) {
            ++ws.report.reused;
            ws.pending.push_back(t);
            if (ws.pending.size() == detail::NeighborSetKriging::block) solve_pending(ws);
            return;
        }
        const std::vector<std::size_t>& idx = selection.select(target, ws.neighbors);
        const std::size_t n = idx.size();
        if (n == 0) {
            estimates[t] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        if (n == 1) {
            estimates[t] = data[idx[0]];
            return;
        }
        if (options.reuse_decompositions) {
            if (ws.set.holds(idx.data(), n)) {
                ++ws.report.reused;
            } else {
                solve_pending(ws);
                ws.report.add(ws.set.assign(idx.data(), n));
            }
            ws.pending.push_back(t);
            if (ws.pending.size() == detail::NeighborSetKriging::block) solve_pending(ws);
            return;
        }
        ws.target.gather(data_locs, data, idx);
        ws.target.solve(target, cov, c0);
        estimates[t] = ordinary ? ws.target.estimate() : ws.target.estimate(mean);
        variances[t] = floored(ws.target.variance(c0));
    };
    auto end_block = [&](KrigingWorkspace& ws) {
        solve_pending(ws);
        const std::lock_guard<std::mutex> lock(report_mutex);
        total.add(ws.report);
        total.add(ws.target.report());
    };
    parallel_for_locations(target_locs, n_threads, make_workspace, estimate_target, end_block);
    // The first target kriged from the shared decomposition reused nothing.
    if (every_datum) --total.reused;
    if (report) *report = total;
    return {std::move(estimates), std::move(variances)};
}

}  // namespace

std::tuple<std::vector<double>, std::vector<double>> compute_kriging(
    bool ordinary, const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid, const KrigingSolverOptions& options,
    KrigingSolveReport* report) {
    auto run = ordinary ? &krige<true> : &krige<false>;
    return run(target_locs, data_locs, data, covs, mean, neighborhood, max_neighbors, max_radius,
               max_neighbors_octant, n_threads, dhids, max_neis_by_dhid, options, report);
}

std::tuple<std::vector<double>, std::vector<double>> compute_simple_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid) {
    return compute_kriging(false, target_locs, data_locs, data, covs, mean, neighborhood, max_neighbors, max_radius,
                           max_neighbors_octant, n_threads, dhids, max_neis_by_dhid, {}, nullptr);
}

std::tuple<std::vector<double>, std::vector<double>> compute_ordinary_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, const Neighborhood& neighborhood,
    int max_neighbors, double max_radius, int max_neighbors_octant, int n_threads, const std::vector<int>& dhids,
    int max_neis_by_dhid) {
    return compute_kriging(true, target_locs, data_locs, data, covs, 0.0, neighborhood, max_neighbors, max_radius,
                           max_neighbors_octant, n_threads, dhids, max_neis_by_dhid, {}, nullptr);
}

Estimator create_sk_estimator(const std::vector<Covariance>& covs, double mean, int max_neighbors,
                              double max_radius, int max_neighbors_octant, const std::vector<int>& dhids,
                              int max_neis_by_dhid) {
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return std::get<0>(compute_simple_kriging(target_locs, data_locs, data, covs, mean, neighborhood,
                                                  max_neighbors, max_radius, max_neighbors_octant, n_threads, dhids,
                                                  max_neis_by_dhid));
    };
}

Estimator create_ok_estimator(const std::vector<Covariance>& covs, int max_neighbors, double max_radius,
                              int max_neighbors_octant, const std::vector<int>& dhids, int max_neis_by_dhid) {
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return std::get<0>(compute_ordinary_kriging(target_locs, data_locs, data, covs, neighborhood, max_neighbors,
                                                    max_radius, max_neighbors_octant, n_threads, dhids,
                                                    max_neis_by_dhid));
    };
}

}  // namespace quorvane
