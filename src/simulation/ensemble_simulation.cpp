/*
 * Builds ensemble simulations that blend one simulator per local covariance model, using weights
 * that ensemble_weights computes from the point, the model centres and their errors.
 * make_simulators draws each model's seed from one engine seeded with seed, and mix_at combines
 * the simulators at a single point. run_ensemble_simulation applies mix_at to many points in
 * parallel; unconditional_ensemble_simulation and create_ensemble_simulator wrap it for a seed.
 * ensemble_simulation conditions the blended realisation on standardised data by adding ensemble
 * kriging of the residuals.
 */
#include "simulation/ensemble_simulation.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/ensemble/ensemble_estimation.h"
#include "core/ensemble/ensemble_weights.h"
#include "core/estimation/estimation_checks.h"
#include "core/estimation/folds.h"
#include "core/parallel/parallel_loop.h"
#include "core/parallel/threads.h"
#include "core/random/random.h"

namespace quorvane {

namespace {

std::vector<SpatialFunction> make_simulators(const LocalCovariances& local_covs, const SimulatorFactory& factory,
                                             int seed) {
    if (!factory) throw std::invalid_argument("simulator_factory must be a factory");
    // Seeds are drawn in the order of local_covs.covariances, so model k gets the k-th seed of the
    // engine's stream.
    std::mt19937 engine = make_engine(seed);
    std::vector<SpatialFunction> simulators;
    simulators.reserve(local_covs.covariances.size());
    for (const std::vector<Covariance>& model : local_covs.covariances)
        simulators.push_back(factory(model, next_int_seed(engine)));
    return simulators;
}

// Each thread keeps one workspace across its points, so the candidate and weight vectors are
// resized rather than rebuilt at every point.
struct MixWorkspace {
    std::vector<std::size_t> models;
    std::vector<EnsembleWeight> weights;
};

double mix_at(const Eigen::Vector3d& x, const std::vector<SpatialFunction>& simulators, double max_weight,
              double power_a, const LocalCovariances& local_covs, MixWorkspace& ws) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!x.allFinite()) return nan;
    const std::size_t n = local_covs.centers.size();
    ws.models.resize(n);
    // Every model is offered as a candidate, and the loop below reads ws.weights[i] for each of
    // the n models.
    std::iota(ws.models.begin(), ws.models.end(), std::size_t(0));
    // Without a single usable model there is nothing to mix: no value, not 0.
    if (ensemble_weights(x, local_covs.centers, local_covs.errors, ws.models, power_a, max_weight, ws.weights) == 0)
        return nan;
    // G and H are the sums of the coincident and distance weights, used to turn each model's
    // weights into shares.
    double G = 0, H = 0;
    for (const EnsembleWeight& w : ws.weights) {
        G += w.coincident;
        H += w.distance;
    }
    double value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const EnsembleWeight& w = ws.weights[i];
        // A model with neither weight contributes nothing, and its simulator is not evaluated.
        if (w.distance == 0 && w.coincident == 0) continue;
        double a;
        // With both sums positive, the squares of a add up to max_weight + (1 - max_weight) = 1
        // over the models; for example max_weight 0.5, coincident share 0.2 and distance share 0.6
        // give a = sqrt(0.4), about 0.632.
        if (G > 1e-10 && H > 1e-10) a = std::sqrt(max_weight * w.coincident / G + (1 - max_weight) * w.distance / H);
        else if (G > 1e-10) a = std::sqrt(w.coincident / G);
        else if (H > 1e-10) a = std::sqrt(w.distance / H);
        else a = w.distance;
        value += a * simulators[i](x);
    }
    return value;
}

}  // namespace

std::vector<double> run_ensemble_simulation(const std::vector<Eigen::Vector3d>& locations,
                                            const std::vector<SpatialFunction>& simulators, double max_weight,
                                            double power_a, const LocalCovariances& local_covs, int n_threads) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    // Extra simulators are allowed: mix_at reads only the first centers.size() of them.
    if (simulators.size() < local_covs.centers.size())
        throw std::invalid_argument("run_ensemble_simulation needs one simulator per local model");
    std::vector<double> result(locations.size(), 0.0);
    parallel_for_with_state(
        static_cast<std::int64_t>(locations.size()), n_threads, [] { return MixWorkspace{}; },
        [&](MixWorkspace& ws, std::int64_t i) {
            // Each index is written by one iteration only, so the parallel writes to result never
            // overlap.
            result[i] = mix_at(locations[i], simulators, max_weight, power_a, local_covs, ws);
        });
    return result;
}

std::vector<double> unconditional_ensemble_simulation(const std::vector<Eigen::Vector3d>& locs,
                                                      const LocalCovariances& local_covs,
                                                      const SimulatorFactory& simulator_factory, double max_weight,
                                                      double power_a, int seed, int n_threads) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    const std::vector<SpatialFunction> simulators = make_simulators(local_covs, simulator_factory, seed);
    return run_ensemble_simulation(locs, simulators, max_weight, power_a, local_covs, n_threads);
}

SpatialFunction create_ensemble_simulator(const LocalCovariances& local_covs, const SimulatorFactory& sim_factory,
                                          double max_weight, double power_a, int seed) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    std::vector<SpatialFunction> simulators = make_simulators(local_covs, sim_factory, seed);
    // The lambda owns a copy of local_covs and the moved simulators, so it outlives the caller's
    // objects; each call makes its own workspace, so calls share no mutable state.
    return [simulators = std::move(simulators), max_weight, power_a, local_covs](const Eigen::Vector3d& x) {
        MixWorkspace ws;
        return mix_at(x, simulators, max_weight, power_a, local_covs, ws);
    };
}

std::vector<double> ensemble_simulation(const std::vector<Eigen::Vector3d>& target_locs,
                                        const std::vector<Eigen::Vector3d>& data_locs,
                                        const std::vector<double>& data, const LocalCovariances& local_covs,
                                        const Ellipsoid& search_ellipsoid, const SimulatorFactory& simulator_factory,
                                        const NeighborOptions& neighbor_options, int max_cov_neis, double power_a,
                                        double max_weight, int seed, int n_threads) {
    check_ensemble_models(local_covs);
    check_blend_options(power_a, max_weight);
    check_data(data_locs, data);
    std::vector<double> z = data;
    // Residuals are taken on the standardised values, and result is not transformed back.
    standardize(z, indexed_name("data"));
    const int T = check_n_threads(n_threads);
    const std::vector<SpatialFunction> simulators = make_simulators(local_covs, simulator_factory, seed);
    // The same simulators are used at the data and at the targets, so the residuals and the target
    // values come from one realisation.
    const std::vector<double> at_data =
        run_ensemble_simulation(data_locs, simulators, max_weight, power_a, local_covs, T);
    const std::vector<double> at_targets =
        run_ensemble_simulation(target_locs, simulators, max_weight, power_a, local_covs, T);
    for (std::size_t j = 0; j < z.size(); ++j) z[j] -= at_data[j];
    const std::vector<double> kriged =
        ensemble_estimation(target_locs, data_locs, z, local_covs, search_ellipsoid, neighbor_options, max_cov_neis,
                            power_a, max_weight, T, false, nullptr, true, 0.0);
    std::vector<double> result(target_locs.size());
    parallel_for(static_cast<std::int64_t>(target_locs.size()), T,
                 [&](std::int64_t t) { result[t] = kriged[t] + at_targets[t]; });
    return result;
}

}  // namespace quorvane
