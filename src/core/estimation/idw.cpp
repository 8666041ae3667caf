/*
 * Inverse-distance weighting of each target from its selected neighbours, in Euclidean or in
 * covariance distance. Both forms share estimate_all, which checks the inputs, selects neighbours
 * for each target in parallel and folds each neighbour into IdwSums through a lambda specific to
 * the form. IdwSums keeps data at the target apart from the rest and blends the two with
 * max_weight at the end. The create_idw_estimator overloads bind a model and options into an
 * Estimator.
 */
#include "core/estimation/idw.h"

#include <cmath>
#include <limits>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/power_function.h"
#include "core/search/morton_order.h"
#include "core/search/neighbor_selection.h"

namespace quorvane {

namespace {

// Weighted sums over the neighbours of one target: ordinary data, and data at the target.
struct IdwSums {
    // Sum of weights and sum of weighted values for data away from the target.
    double w = 0, s = 0;
    // The same sums for data at the target, each of which weighs max_weight.
    double wc = 0, sc = 0;

    void add_coinciding(double max_weight, double z) {
        wc += max_weight;
        sc += max_weight * z;
    }
    void add(double weight, double z) {
        w += weight;
        s += weight * z;
    }

    // Example with max_weight 0.8: the other data give s / w = 4 and one datum at the target has
    // value 10, so the estimate is 0.2 * 4 + 0.8 * 10 = 8.8. Two data at the target with values 3
    // and 5 contribute their plain mean 4, because each adds the same weight.
    double estimate(double max_weight) const {
        if (std::abs(w) > 1e-30 && std::abs(wc) < 1e-30) return s / w;
        // Reached when wc is tiny: max_weight 0 makes data at the target weigh nothing, and a NaN
        // wc also lands here through the negated test.
        if (!(std::abs(wc) > 1e-30)) return std::numeric_limits<double>::quiet_NaN();
        if (std::abs(w) < 1e-30) return sc / wc;
        return (1 - max_weight) * (s / w) + max_weight * (sc / wc);
    }
};

// The per-target loop shared by both forms; add_neighbor(sums, x, target, z)
// adds one neighbour to the sums.
template <class AddNeighbor>
std::vector<double> estimate_all(const std::vector<Eigen::Vector3d>& target_locs,
                                 const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                                 double max_weight, const Neighborhood& neighborhood,
                                 const NeighborOptions& neighbor_options, int n_threads, AddNeighbor add_neighbor) {
    check_estimation_inputs(data_locs, data, neighborhood, neighbor_options);
    std::vector<double> result(target_locs.size(), 0.0);
    const NeighborSelection selection(data_locs, neighborhood, neighbor_options);
    auto make_buffers = [] { return NeighborSelection::Buffers{}; };
    // Runs once per target with the worker's own buffers; each call writes only its own result[t].
    auto estimate_target = [&](NeighborSelection::Buffers& buffers, std::int64_t t) {
        const Eigen::Vector3d& target = target_locs[t];
        // A target that is not finite has no neighbours.
        if (!target.allFinite()) {
            result[t] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        const std::vector<std::size_t>& idx = selection.select(target, buffers);
        if (idx.empty()) {
            result[t] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        // A single neighbour is returned as it is, whatever its weight would have been (even 0,
        // negative or NaN).
        if (idx.size() == 1) {
            result[t] = data[idx[0]];
            return;
        }
        IdwSums sums;
        for (const std::size_t i : idx) add_neighbor(sums, data_locs[i], target, data[i]);
        result[t] = sums.estimate(max_weight);
    };
    // make_buffers gives each worker its own selection buffers.
    parallel_for_locations(target_locs, n_threads, make_buffers, estimate_target);
    return result;
}

std::vector<double> euclidean_idw(const std::vector<Eigen::Vector3d>& target_locs,
                                  const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                                  double power_a, double max_weight, const Neighborhood& neighborhood,
                                  const NeighborOptions& neighbor_options, int n_threads) {
    auto add_neighbor = [&](IdwSums& sums, const Eigen::Vector3d& x, const Eigen::Vector3d& target, double z) {
        const double d = (x - target).norm();
        // Example: d = 2 with power_a 2 gives the weight 1 / 4.
        if (d < 1e-30) sums.add_coinciding(max_weight, z);
        else sums.add(1 / std::pow(d, power_a), z);
    };
    return estimate_all(target_locs, data_locs, data, max_weight, neighborhood, neighbor_options, n_threads,
                        add_neighbor);
}

}  // namespace

std::vector<double> idw_estimation(const std::vector<Eigen::Vector3d>& target_locs,
                                   const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                                   const std::vector<Covariance>& covs, double power_a, double max_weight,
                                   const Neighborhood& neighborhood, const NeighborOptions& neighbor_options,
                                   int n_threads) {
    const CovarianceEvaluator cov(covs);
    const PowerFunction f(power_a);
    auto add_neighbor = [&](IdwSums& sums, const Eigen::Vector3d& x, const Eigen::Vector3d& target, double z) {
        const Eigen::Vector3d h = x - target;
        // The lag itself is tested before the covariance is evaluated, so data at the target never
        // reach f.
        if (!(h.norm() > 1e-30)) {
            sums.add_coinciding(max_weight, z);
            return;
        }
        // No guard keeps u positive: a covariance above 1 (a total sill above 1)
        // gives a negative weight for odd powers and NaN where the power of a
        // negative number is undefined. Only u = 0, whose weight would be
        // infinite and turn the estimate into NaN, counts as at the target.
        const double u = 1 - cov(h);
        if (u == 0) sums.add_coinciding(max_weight, z);
        else sums.add(1 / f(u), z);
    };
    return estimate_all(target_locs, data_locs, data, max_weight, neighborhood, neighbor_options, n_threads,
                        add_neighbor);
}

Estimator create_idw_estimator(double power_a, double max_weight, const NeighborOptions& neighbor_options) {
    // [=] copies power_a, max_weight and the options into the estimator, which may outlive the
    // arguments.
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return euclidean_idw(target_locs, data_locs, data, power_a, max_weight, neighborhood, neighbor_options,
                             n_threads);
    };
}

Estimator create_idw_estimator(const std::vector<Covariance>& covs, double power_a, double max_weight,
                               const NeighborOptions& neighbor_options) {
    // covs is copied as well, and the CovarianceEvaluator is rebuilt from it on every call.
    return [=](const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
               const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data, int n_threads) {
        return idw_estimation(target_locs, data_locs, data, covs, power_a, max_weight, neighborhood, neighbor_options,
                              n_threads);
    };
}

}  // namespace quorvane
