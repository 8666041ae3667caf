#include "core/ensemble/ensemble_estimation.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/covariance/cov_evaluator.h"
#include "core/ensemble/ensemble_weights.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/folds.h"
#include "core/estimation/target_kriging.h"
#include "core/search/morton_order.h"
#include "core/search/neighbor_selection.h"

namespace quorvane {

namespace {

// What ensemble estimation refuses, before any work, in the order its faults
// are reported: the first one found is the one the caller sees.
void check_inputs(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                  const LocalCovariances& local_covs, const NeighborOptions& neighbor_options,
                  const Neighborhood* data_nei, double power_a, double max_weight) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    check_data(data_locs, data);
    check_neighbor_options(neighbor_options, data_locs.size());
    if (data_nei) check_neighborhood(data_locs, *data_nei);
}

// The estimation's settings, as given (checked by check_inputs). The caller's
// ellipsoid and options outlive the run.
struct EnsembleSettings {
    const Ellipsoid& search_ellipsoid;
    const NeighborOptions& neighbor_options;
    int max_cov_neis;
    double power_a, max_weight;
    bool run_normalization, use_sk;
    double sk_mean;
};

// The data as kriged: standardised with run_normalization, else as given. The
// blends of their estimates go back to the data's scale through mean and sd
// (0 and 1 for data as given).
struct KrigedData {
    KrigedData(const std::vector<double>& data, bool run_normalization) : values(data) {
        if (run_normalization) std::tie(std::ignore, mean, sd) = standardize(values, indexed_name("data"));
    }
    double mapped_back(double estimate) const { return mean + sd * estimate; }

    std::vector<double> values;
    double mean = 0, sd = 1;
};

// The data's neighbourhood when the caller gives none: data_locs through the
// search ellipsoid.
std::unique_ptr<Neighborhood> own_neighborhood(const Neighborhood* data_nei,
                                               const std::vector<Eigen::Vector3d>& data_locs,
                                               const Ellipsoid& search_ellipsoid) {
    if (data_nei) return nullptr;
    return std::make_unique<Neighborhood>(data_locs, search_ellipsoid);
}

bool takes_part(double error) { return std::isfinite(error); }

// The indices in local_covs of the models that take part.
std::vector<std::size_t> models_taking_part(const LocalCovariances& local_covs) {
    std::vector<std::size_t> part;
    for (std::size_t i = 0; i < local_covs.centers.size(); ++i)
        if (takes_part(local_covs.errors[i])) part.push_back(i);
    return part;
}

std::vector<Eigen::Vector3d> centers_of(const LocalCovariances& local_covs, const std::vector<std::size_t>& models) {
    std::vector<Eigen::Vector3d> centers;
    for (std::size_t i : models) centers.push_back(local_covs.centers[i]);
    return centers;
}

// What one thread reuses from target to target: its neighbour selection's
// buffers, the search of the local models near a target, and the kriging of
// a target's neighbours with each of them.
struct EnsembleWorkspace {
    explicit EnsembleWorkspace(bool ordinary) : kriging(ordinary) {}

    NeighborSelection::Buffers neighbors;
    Neighborhood::SearchBuffers center_search;
    std::vector<std::size_t> nearest_models;
    TargetKriging kriging;
    std::vector<EnsembleWeight> weights;
    std::vector<std::size_t> models;
};

// The search of the local models near a target. Only the models that take
// part are searched, so that the nearest max_cov_neis are all usable.
class ModelSearch {
public:
    ModelSearch(const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid, int max_cov_neis)
        : part_(models_taking_part(local_covs)),
          centers_(centers_of(local_covs, part_), search_ellipsoid),
          n_nearest_(max_cov_neis < 1 ? static_cast<int>(part_.size()) : max_cov_neis) {}

    bool empty() const { return part_.empty(); }
    // The indices in local_covs of the models nearest to x, into ws.models.
    void find_nearest(const Eigen::Vector3d& x, EnsembleWorkspace& ws) const {
        ws.models.clear();
        centers_.find_neighbors(x, n_nearest_, ws.nearest_models, ws.center_search);
        for (std::size_t k : ws.nearest_models) ws.models.push_back(part_[k]);
    }

private:
    const std::vector<std::size_t> part_;
    const Neighborhood centers_;
    const int n_nearest_;
};

// Every local model's covariance ready to evaluate, with its value at lag 0:
// made once for all targets.
struct LocalModels {
    explicit LocalModels(const LocalCovariances& local_covs) {
        covs.reserve(local_covs.covariances.size());
        for (const std::vector<Covariance>& model : local_covs.covariances) {
            covs.emplace_back(model);
            c0s.push_back(covs.back()(Eigen::Vector3d::Zero()));
        }
    }

    std::vector<CovarianceEvaluator> covs;
    std::vector<double> c0s;
};

// One target's blend of local estimates: the sum of the models' distance
// weights and the sum of their coincident weights, each with its sum of
// weighted estimates.
class Blend {
public:
    void add(const EnsembleWeight& w, double estimate) {
        S_ += w.distance;
        Z_ += w.distance * estimate;
        S0_ += w.coincident;
        Z0_ += w.coincident * estimate;
    }
    // The models on the target take the share max_weight of the blend, all of
    // it when no other model weighs; no value when neither sum weighs.
    std::optional<double> value(double max_weight) const {
        if (S0_ > 1e-10) return S_ > 1e-10 ? (Z_ / S_) * (1 - max_weight) + (Z0_ / S0_) * max_weight : Z0_ / S0_;
        if (S_ > 1e-10) return Z_ / S_;
        return std::nullopt;
    }

private:
    double S_ = 0, Z_ = 0, S0_ = 0, Z0_ = 0;
};

// One ensemble estimation of targets: per target, its data neighbours kriged
// with each of the local models nearest to it, the local estimates blended.
class EnsembleRun {
public:
    // Keeps references to everything. The set-up's steps are the members from
    // data_ to models_, made in the order they are declared, which is the order
    // in which their faults are reported.
    EnsembleRun(const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
                const std::vector<double>& data, const LocalCovariances& local_covs, const Neighborhood* data_nei,
                const EnsembleSettings& settings)
        : target_locs_(target_locs),
          data_locs_(data_locs),
          local_covs_(local_covs),
          settings_(settings),
          data_(data, settings.run_normalization),
          estimates_(target_locs.size(), std::numeric_limits<double>::quiet_NaN()),
          own_nei_(own_neighborhood(data_nei, data_locs, settings.search_ellipsoid)),
          model_search_(local_covs, settings.search_ellipsoid, settings.max_cov_neis),
          selection_(data_locs, data_nei ? *data_nei : *own_nei_, settings.neighbor_options),
          models_(local_covs),
          kriging_mean_(settings.use_sk ? settings.sk_mean : 0.0) {}

    // The estimates on n_threads threads; report, when not null, receives the
    // counts of the run's kriging solves. Once: the estimates are moved out.
    std::vector<double> run(int n_threads, KrigingSolveReport* report) && {
        const bool ordinary = !settings_.use_sk;
        parallel_for_locations(
            target_locs_, n_threads, [ordinary] { return EnsembleWorkspace(ordinary); },
            [this](EnsembleWorkspace& ws, std::int64_t t) { estimate_target(ws, t); },
            [this](EnsembleWorkspace& ws) { add_counts(ws.kriging.report()); });
        if (report) *report = counts_;
        return std::move(estimates_);
    }

private:
    void estimate_target(EnsembleWorkspace& ws, std::int64_t t);
    bool gather_neighbors(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const;
    void weigh_nearest_models(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const;
    std::optional<double> blend_local_estimates(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const;
    double local_estimate(EnsembleWorkspace& ws, const Eigen::Vector3d& x, std::size_t model) const;

    // The counts of one thread's block, added to the run's.
    void add_counts(const KrigingSolveReport& counts) {
        const std::lock_guard<std::mutex> lock(counts_mutex_);
        counts_.add(counts);
    }

    const std::vector<Eigen::Vector3d>& target_locs_;
    const std::vector<Eigen::Vector3d>& data_locs_;
    const LocalCovariances& local_covs_;
    const EnsembleSettings settings_;
    const KrigedData data_;
    std::vector<double> estimates_;
    const std::unique_ptr<Neighborhood> own_nei_;
    const ModelSearch model_search_;
    const NeighborSelection selection_;
    const LocalModels models_;
    // The mean's term comes with ordinary kriging too (0): where the kriging
    // weights do not sum to a number, the model's estimate is NaN.
    const double kriging_mean_;
    std::mutex counts_mutex_;
    KrigingSolveReport counts_;
};

// Target t's estimate, left NaN where none can be made: a target that is not
// finite, no model that takes part, no data neighbour, no weight in the blend.
void EnsembleRun::estimate_target(EnsembleWorkspace& ws, std::int64_t t) {
    const Eigen::Vector3d& x = target_locs_[t];
    if (!x.allFinite() || model_search_.empty()) return;
    if (!gather_neighbors(ws, x)) return;
    weigh_nearest_models(ws, x);
    if (const std::optional<double> blend = blend_local_estimates(ws, x)) estimates_[t] = data_.mapped_back(*blend);
}

// The data neighbours of x, gathered once for the kriging with every local
// model; false when x has none.
bool EnsembleRun::gather_neighbors(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const {
    const std::vector<std::size_t>& idx = selection_.select(x, ws.neighbors);
    if (idx.empty()) return false;
    ws.kriging.gather(data_locs_, data_.values, idx);
    return true;
}

// The local models nearest to x, with their weights in the blend at x.
void EnsembleRun::weigh_nearest_models(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const {
    model_search_.find_nearest(x, ws);
    ensemble_weights(x, local_covs_.centers, local_covs_.errors, ws.models, settings_.power_a, settings_.max_weight,
                     ws.weights);
}

// The blend of the estimates of x by every model that weighs, in the order of
// the search (the order of the sums).
std::optional<double> EnsembleRun::blend_local_estimates(EnsembleWorkspace& ws, const Eigen::Vector3d& x) const {
    Blend blend;
    for (std::size_t k = 0; k < ws.models.size(); ++k) {
        const EnsembleWeight& w = ws.weights[k];
        if (w.distance == 0 && w.coincident == 0) continue;
        blend.add(w, local_estimate(ws, x, ws.models[k]));
    }
    return blend.value(settings_.max_weight);
}

// The estimate of x by the kriging of its gathered neighbours with the local
// model of index model.
double EnsembleRun::local_estimate(EnsembleWorkspace& ws, const Eigen::Vector3d& x, std::size_t model) const {
    ws.kriging.solve(x, models_.covs[model], models_.c0s[model]);
    return ws.kriging.estimate(kriging_mean_);
}

}  // namespace

std::vector<double> ensemble_estimation_with_report(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid,
    const NeighborOptions& neighbor_options, int max_cov_neis, double power_a, double max_weight, int n_threads,
    bool run_normalization, const Neighborhood* data_nei, bool use_sk, double sk_mean, KrigingSolveReport* report) {
    check_inputs(data_locs, data, local_covs, neighbor_options, data_nei, power_a, max_weight);
    const EnsembleSettings settings{search_ellipsoid, neighbor_options, max_cov_neis, power_a, max_weight,
                                    run_normalization, use_sk, sk_mean};
    return EnsembleRun(target_locs, data_locs, data, local_covs, data_nei, settings).run(n_threads, report);
}

std::vector<double> ensemble_estimation(const std::vector<Eigen::Vector3d>& target_locs,
                                        const std::vector<Eigen::Vector3d>& data_locs,
                                        const std::vector<double>& data, const LocalCovariances& local_covs,
                                        const Ellipsoid& search_ellipsoid, const NeighborOptions& neighbor_options,
                                        int max_cov_neis, double power_a, double max_weight, int n_threads,
                                        bool run_normalization, const Neighborhood* data_nei, bool use_sk,
                                        double sk_mean) {
    return ensemble_estimation_with_report(target_locs, data_locs, data, local_covs, search_ellipsoid,
                                           neighbor_options, max_cov_neis, power_a, max_weight, n_threads,
                                           run_normalization, data_nei, use_sk, sk_mean, nullptr);
}

Estimator create_ensemble_estimator(const LocalCovariances& local_covs, const Ellipsoid& ellipsoid_search,
                                    const NeighborOptions& neighbor_options, int max_cov_neis, double power_a,
                                    double max_weight, bool run_normalization, bool use_sk, double sk_mean) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return ensemble_estimation(target_locs, data_locs, data, local_covs, ellipsoid_search, neighbor_options,
                                   max_cov_neis, power_a, max_weight, n_threads, run_normalization, &neighborhood,
                                   use_sk, sk_mean);
    };
}

}  // namespace quorvane
