#include "core/ensemble/ensemble_estimation.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/folds.h"
#include "core/estimation/power_function.h"
#include "core/estimation/target_kriging.h"
#include "core/search/morton_order.h"
#include "core/search/neighbor_selection.h"

namespace quorvane {

void check_blend_options(double power_a, double max_weight) {
    if (!std::isfinite(power_a)) throw std::invalid_argument("power_a must be finite");
    if (!std::isfinite(max_weight)) throw std::invalid_argument("max_weight must be finite");
}

std::size_t ensemble_weights(const Eigen::Vector3d& x, const std::vector<Eigen::Vector3d>& centers,
                      const std::vector<double>& errors, const std::vector<std::size_t>& models, double power_a,
                      double max_weight, std::vector<EnsembleWeight>& weights) {
    const PowerFunction f(power_a);
    weights.assign(models.size(), EnsembleWeight{});
    // The stretched distances pass through the distance weights' places: no
    // list of them is made per location.
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < models.size(); ++k) {
        const std::size_t i = models[k];
        const double e = (x - centers[i]).norm() * errors[i];
        weights[k].distance = e;
        if (e > 1e-20 && e < nearest) nearest = e;
    }
    std::size_t taking_part = 0;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const double e = weights[k].distance;
        weights[k].distance = 0;
        if (!std::isfinite(e)) continue;
        ++taking_part;
        // (1/E) / (1/E_min) = E_min / E: the largest distance weight becomes 1.
        if (e > 1e-20) weights[k].distance = f(nearest / e);
        else weights[k].coincident = max_weight;
    }
    return taking_part;
}

namespace {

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

bool takes_part(double error) { return std::isfinite(error); }

}  // namespace

std::vector<double> ensemble_estimation_with_report(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid,
    const NeighborOptions& neighbor_options, int max_cov_neis, double power_a, double max_weight, int n_threads,
    bool run_normalization, const Neighborhood* data_nei, bool use_sk, double sk_mean, KrigingSolveReport* report) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    check_data(data_locs, data);
    check_neighbor_options(neighbor_options, data_locs.size());
    if (data_nei) check_neighborhood(data_locs, *data_nei);

    std::vector<double> values = data;
    double mean = 0, sd = 1;
    if (run_normalization) std::tie(std::ignore, mean, sd) = standardize(values, indexed_name("data"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> result(target_locs.size(), nan);

    std::unique_ptr<Neighborhood> own_nei;
    if (!data_nei) {
        own_nei = std::make_unique<Neighborhood>(data_locs, search_ellipsoid);
        data_nei = own_nei.get();
    }
    // Only the models that take part are searched, so that the nearest
    // max_cov_neis are all usable.
    std::vector<std::size_t> part;
    std::vector<Eigen::Vector3d> part_centers;
    for (std::size_t i = 0; i < local_covs.centers.size(); ++i)
        if (takes_part(local_covs.errors[i])) {
            part.push_back(i);
            part_centers.push_back(local_covs.centers[i]);
        }
    const Neighborhood center_nei(part_centers, search_ellipsoid);
    const int n_cov_neis = max_cov_neis < 1 ? static_cast<int>(part.size()) : max_cov_neis;
    const NeighborSelection selection(data_locs, *data_nei, neighbor_options);
    std::vector<CovarianceEvaluator> covs;
    std::vector<double> c0s;
    covs.reserve(local_covs.covariances.size());
    for (const std::vector<Covariance>& model : local_covs.covariances) {
        covs.emplace_back(model);
        c0s.push_back(covs.back()(Eigen::Vector3d::Zero()));
    }
    const double m = use_sk ? sk_mean : 0.0;

    auto estimate_target = [&](EnsembleWorkspace& ws, std::int64_t t) {
        const Eigen::Vector3d& x = target_locs[t];
        if (!x.allFinite() || part.empty()) return;
        const std::vector<std::size_t>& idx = selection.select(x, ws.neighbors);
        if (idx.empty()) return;
        ws.kriging.gather(data_locs, values, idx);
        ws.models.clear();
        center_nei.find_neighbors(x, n_cov_neis, ws.nearest_models, ws.center_search);
        for (std::size_t k : ws.nearest_models) ws.models.push_back(part[k]);
        ensemble_weights(x, local_covs.centers, local_covs.errors, ws.models, power_a, max_weight, ws.weights);

        double S = 0, Z = 0, S0 = 0, Z0 = 0;
        for (std::size_t k = 0; k < ws.models.size(); ++k) {
            const EnsembleWeight& w = ws.weights[k];
            if (w.distance == 0 && w.coincident == 0) continue;
            const std::size_t c = ws.models[k];
            ws.kriging.solve(x, covs[c], c0s[c]);
            // The mean's term comes with ordinary kriging too (m = 0): where the
            // kriging weights do not sum to a number, the model's estimate is NaN.
            const double e = ws.kriging.estimate(m);
            S += w.distance;
            Z += w.distance * e;
            S0 += w.coincident;
            Z0 += w.coincident * e;
        }
        double I;
        if (S0 > 1e-10) I = S > 1e-10 ? (Z / S) * (1 - max_weight) + (Z0 / S0) * max_weight : Z0 / S0;
        else if (S > 1e-10) I = Z / S;
        else return;
        result[t] = mean + sd * I;
    };
    std::mutex report_mutex;
    KrigingSolveReport total;
    auto end_block = [&](EnsembleWorkspace& ws) {
        const std::lock_guard<std::mutex> lock(report_mutex);
        total.add(ws.kriging.report());
    };
    parallel_for_locations(target_locs, n_threads, [&] { return EnsembleWorkspace(!use_sk); }, estimate_target,
                           end_block);
    if (report) *report = total;
    return result;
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
