#include "core/estimation/kriging.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/detail/set_kriging.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/target_kriging.h"
#include "core/search/morton_order.h"
#include "core/search/neighbor_selection.h"

namespace quorvane {

namespace {

constexpr double min_variance = 1e-10;

// Anything below the floor, -inf included, is floored; NaN (a NaN covariance)
// stays NaN.
double floored(double variance) { return variance < min_variance ? min_variance : variance; }

// One kriging of targets, by one of three paths: every target from one
// decomposition of the system of every datum, shared by all threads; the
// targets of a thread that share their neighbour set from one decomposition of
// its system; or one system per target (no reuse). Each path counts the
// systems it decomposes and the solves that reuse a decomposition.
class KrigingRun {
public:
    // Keeps references to everything but covs, which must outlive it.
    KrigingRun(bool ordinary, const std::vector<Eigen::Vector3d>& target_locs,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
               const std::vector<Covariance>& covs, double mean, const NeighborSelection& selection,
               const KrigingSolverOptions& options)
        : ordinary_(ordinary),
          target_locs_(target_locs),
          data_locs_(data_locs),
          data_(data),
          mean_(mean),
          selection_(selection),
          options_(options),
          cov_(covs),
          c0_(cov_(Eigen::Vector3d::Zero())),
          estimates_(target_locs.size(), 0.0),
          variances_(target_locs.size(), 0.0) {}

    // (estimates, variances) on n_threads threads; report, when not null,
    // receives the counts of the run. Once: the results are moved out.
    std::tuple<std::vector<double>, std::vector<double>> run(int n_threads, KrigingSolveReport* report) && {
        const std::size_t n_finite = static_cast<std::size_t>(std::count_if(
            target_locs_.begin(), target_locs_.end(), [](const Eigen::Vector3d& x) { return x.allFinite(); }));
        if (!options_.reuse_decompositions) krige_target_by_target(n_threads);
        else if (selection_.selects_every_point() && data_locs_.size() >= 2 && n_finite > 0)
            krige_from_one_decomposition(n_finite, n_threads);
        else krige_by_neighbor_sets(n_threads);
        if (report) *report = counts_;
        return {std::move(estimates_), std::move(variances_)};
    }

private:
    class Pending;
    struct SetWorkspace;
    struct TargetWorkspace;

    // Every target takes every datum: the one system is decomposed once, for
    // all threads, and no target needs a search. The first of the n_finite
    // targets kriged from it decomposed it; the others reuse it.
    void krige_from_one_decomposition(std::size_t n_finite, int n_threads);
    // A thread keeps the decomposition of its last neighbour set for the next
    // targets that share the set.
    void krige_by_neighbor_sets(int n_threads);
    void krige_target_by_target(int n_threads);

    // Whether target t is not finite, and then has no neighbours: NaN.
    bool settled_as_not_finite(std::int64_t t) {
        if (target_locs_[t].allFinite()) return false;
        estimates_[t] = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // The neighbours of target t when it needs a system (two or more); else
    // null, and t's estimate is set: NaN for a target that is not finite or has
    // no neighbour, the datum of its only neighbour.
    const std::vector<std::size_t>* neighbors_to_krige(std::int64_t t, NeighborSelection::Buffers& buffers) {
        if (settled_as_not_finite(t)) return nullptr;
        const std::vector<std::size_t>& idx = selection_.select(target_locs_[t], buffers);
        if (idx.empty()) estimates_[t] = std::numeric_limits<double>::quiet_NaN();
        else if (idx.size() == 1) estimates_[t] = data_[idx[0]];
        else return &idx;
        return nullptr;
    }
    // The counts of one thread's block, added to the run's.
    void add_counts(const KrigingSolveReport& counts) {
        const std::lock_guard<std::mutex> lock(counts_mutex_);
        counts_.add(counts);
    }

    const bool ordinary_;
    const std::vector<Eigen::Vector3d>& target_locs_;
    const std::vector<Eigen::Vector3d>& data_locs_;
    const std::vector<double>& data_;
    const double mean_;
    const NeighborSelection& selection_;
    const KrigingSolverOptions& options_;
    const CovarianceEvaluator cov_;
    const double c0_;
    std::vector<double> estimates_;
    std::vector<double> variances_;
    std::mutex counts_mutex_;
    KrigingSolveReport counts_;
};

// Targets kriged from one neighbour set whose right-hand sides wait to be
// solved together, a block at a time.
class KrigingRun::Pending {
public:
    explicit Pending(KrigingRun& run) : run_(run) { targets_.reserve(block); }

    // Target t joins, to be kriged from set; a full block is solved at once.
    void add(std::int64_t t, const detail::NeighborSetKriging& set) {
        targets_.push_back(t);
        if (targets_.size() == block) solve(set);
    }
    // Kriges the waiting targets from set, the one they joined with.
    void solve(const detail::NeighborSetKriging& set) {
        if (targets_.empty()) return;
        set.krige(run_.target_locs_, targets_.data(), targets_.size(), estimates_, variances_, scratch_);
        for (std::size_t k = 0; k < targets_.size(); ++k) {
            run_.estimates_[targets_[k]] = estimates_[k];
            run_.variances_[targets_[k]] = floored(variances_[k]);
        }
        targets_.clear();
    }

private:
    static constexpr std::size_t block = detail::NeighborSetKriging::block;
    KrigingRun& run_;
    std::vector<std::int64_t> targets_;
    double estimates_[block];
    double variances_[block];
    detail::NeighborSetKriging::Scratch scratch_;
};

void KrigingRun::krige_from_one_decomposition(std::size_t n_finite, int n_threads) {
    std::vector<std::size_t> all(data_locs_.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    detail::NeighborSetKriging every_datum(data_locs_, data_, cov_, c0_, ordinary_, mean_, options_);
    counts_ = every_datum.assign(all.data(), all.size());
    counts_.reused = n_finite - 1;
    auto krige_target = [&](Pending& pending, std::int64_t t) {
        if (!settled_as_not_finite(t)) pending.add(t, every_datum);
    };
    auto end_block = [&](Pending& pending) { pending.solve(every_datum); };
    parallel_for_locations(target_locs_, n_threads, [this] { return Pending(*this); }, krige_target, end_block);
}

// What one thread reuses from target to target with reuse by neighbour set.
struct KrigingRun::SetWorkspace {
    explicit SetWorkspace(KrigingRun& run)
        : set(run.data_locs_, run.data_, run.cov_, run.c0_, run.ordinary_, run.mean_, run.options_), pending(run) {}

    NeighborSelection::Buffers neighbors;
    detail::NeighborSetKriging set;
    Pending pending;
    KrigingSolveReport counts;
};

void KrigingRun::krige_by_neighbor_sets(int n_threads) {
    auto krige_target = [&](SetWorkspace& ws, std::int64_t t) {
        const std::vector<std::size_t>* idx = neighbors_to_krige(t, ws.neighbors);
        if (!idx) return;
        if (ws.set.holds(idx->data(), idx->size())) {
            ++ws.counts.reused;
        } else {
            ws.pending.solve(ws.set);
            ws.counts.add(ws.set.assign(idx->data(), idx->size()));
        }
        ws.pending.add(t, ws.set);
    };
    auto end_block = [&](SetWorkspace& ws) {
        ws.pending.solve(ws.set);
        add_counts(ws.counts);
    };
    parallel_for_locations(target_locs_, n_threads, [this] { return SetWorkspace(*this); }, krige_target, end_block);
}

// What one thread reuses from target to target without reuse of decompositions.
struct KrigingRun::TargetWorkspace {
    explicit TargetWorkspace(const KrigingRun& run) : kriging(run.ordinary_, run.options_) {}

    NeighborSelection::Buffers neighbors;
    TargetKriging kriging;
};

void KrigingRun::krige_target_by_target(int n_threads) {
    auto krige_target = [&](TargetWorkspace& ws, std::int64_t t) {
        const std::vector<std::size_t>* idx = neighbors_to_krige(t, ws.neighbors);
        if (!idx) return;
        ws.kriging.gather(data_locs_, data_, *idx);
        ws.kriging.solve(target_locs_[t], cov_, c0_);
        estimates_[t] = ordinary_ ? ws.kriging.estimate() : ws.kriging.estimate(mean_);
        variances_[t] = floored(ws.kriging.variance(c0_));
    };
    auto end_block = [&](TargetWorkspace& ws) { add_counts(ws.kriging.report()); };
    parallel_for_locations(target_locs_, n_threads, [this] { return TargetWorkspace(*this); }, krige_target,
                           end_block);
}

}  // namespace

std::tuple<std::vector<double>, std::vector<double>> compute_kriging(
    bool ordinary, const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, const NeighborOptions& neighbor_options, int n_threads,
    const KrigingSolverOptions& solver_options, KrigingSolveReport* report) {
    check_estimation_inputs(data_locs, data, neighborhood, neighbor_options);
    const NeighborSelection selection(data_locs, neighborhood, neighbor_options);
    return KrigingRun(ordinary, target_locs, data_locs, data, covs, mean, selection, solver_options)
        .run(n_threads, report);
}

std::tuple<std::vector<double>, std::vector<double>> compute_simple_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, const NeighborOptions& neighbor_options, int n_threads) {
    return compute_kriging(false, target_locs, data_locs, data, covs, mean, neighborhood, neighbor_options, n_threads,
                           {}, nullptr);
}

std::tuple<std::vector<double>, std::vector<double>> compute_ordinary_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, const Neighborhood& neighborhood,
    const NeighborOptions& neighbor_options, int n_threads) {
    return compute_kriging(true, target_locs, data_locs, data, covs, 0.0, neighborhood, neighbor_options, n_threads,
                           {}, nullptr);
}

Estimator create_sk_estimator(const std::vector<Covariance>& covs, double mean,
                              const NeighborOptions& neighbor_options) {
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return std::get<0>(
            compute_simple_kriging(target_locs, data_locs, data, covs, mean, neighborhood, neighbor_options, n_threads));
    };
}

Estimator create_ok_estimator(const std::vector<Covariance>& covs, const NeighborOptions& neighbor_options) {
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return std::get<0>(
            compute_ordinary_kriging(target_locs, data_locs, data, covs, neighborhood, neighbor_options, n_threads));
    };
}

}  // namespace quorvane
