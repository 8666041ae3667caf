#include "core/estimation/kriging.h"

#include <cmath>
#include <limits>

#include "core/covariance/detail/cov_evaluator.h"
#include "core/estimation/detail/estimation_checks.h"
#include "core/estimation/detail/kriging_system.h"
#include "core/search/neighbor_selection.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

// What one thread reuses from target to target.
struct KrigingWorkspace {
    NeighborSelection::Buffers neighbors;
    KrigingSystem system;
    PointArrays points;
    std::vector<double> values;
    PointArrays lags;
    std::vector<double> covariances;
    std::vector<double> images;
};

constexpr double min_variance = 1e-10;

template <bool ordinary>
std::tuple<std::vector<double>, std::vector<double>> krige(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid) {
    check_estimation_inputs(data_locs, data, neighborhood, dhids);
    const NeighborSelection selection(data_locs, neighborhood, max_neighbors, max_radius, max_neighbors_octant, dhids,
                                      max_neis_by_dhid);
    const std::size_t n_targets = target_locs.size();
    std::vector<double> estimates(n_targets, 0.0);
    std::vector<double> variances(n_targets, 0.0);
    const CovarianceEvaluator cov(covs);
    const double c0 = cov(Eigen::Vector3d::Zero());

    auto make_workspace = [] { return KrigingWorkspace{}; };
    auto estimate_target = [&](KrigingWorkspace& ws, std::int64_t t) {
        const Eigen::Vector3d& target = target_locs[t];
        // A target that is not finite has no neighbours.
        if (!target.allFinite()) {
            estimates[t] = std::numeric_limits<double>::quiet_NaN();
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
        ws.points.resize(n);
        ws.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            ws.points.set(i, data_locs[idx[i]]);
            ws.values[i] = data[idx[i]];
        }
        KrigingSystem& system = ws.system;
        set_up_kriging_system<ordinary>(system, ws.points, target, cov, c0, ws.lags, ws.covariances, ws.images);
        system.solve();

        const Eigen::Map<const Eigen::VectorXd> z(ws.values.data(), static_cast<Eigen::Index>(n));
        const auto weights = system.solution().head(static_cast<Eigen::Index>(n));
        double estimate = weights.dot(z);
        if (!ordinary) estimate += (1.0 - weights.sum()) * mean;
        double variance = c0 - system.solution().dot(system.rhs());
        // Anything below the floor, -inf included, is floored; NaN (a NaN
        // covariance) stays NaN.
        if (variance < min_variance) variance = min_variance;
        estimates[t] = estimate;
        variances[t] = variance;
    };
    parallel_for_locations(target_locs, n_threads, make_workspace, estimate_target);
    return {std::move(estimates), std::move(variances)};
}

}  // namespace

std::tuple<std::vector<double>, std::vector<double>> compute_simple_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, double mean,
    const Neighborhood& neighborhood, int max_neighbors, double max_radius, int max_neighbors_octant,
    int n_threads, const std::vector<int>& dhids, int max_neis_by_dhid) {
    return krige<false>(target_locs, data_locs, data, covs, mean, neighborhood, max_neighbors, max_radius,
                        max_neighbors_octant, n_threads, dhids, max_neis_by_dhid);
}

std::tuple<std::vector<double>, std::vector<double>> compute_ordinary_kriging(
    const std::vector<Eigen::Vector3d>& target_locs, const std::vector<Eigen::Vector3d>& data_locs,
    const std::vector<double>& data, const std::vector<Covariance>& covs, const Neighborhood& neighborhood,
    int max_neighbors, double max_radius, int max_neighbors_octant, int n_threads, const std::vector<int>& dhids,
    int max_neis_by_dhid) {
    return krige<true>(target_locs, data_locs, data, covs, 0.0, neighborhood, max_neighbors, max_radius,
                       max_neighbors_octant, n_threads, dhids, max_neis_by_dhid);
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
