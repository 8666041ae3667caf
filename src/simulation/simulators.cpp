/*
 * Combines per-structure simulators and generators into realisations of a whole covariance model.
 * A realisation is a SpatialFunction that sums its parts in list order, and each part is held by
 * value. Seeds flow from one master engine per call, and each part draws the next output in list
 * order, so reordering the covariance list changes the seed each structure receives. Nugget
 * structures are handled here rather than by the caller's per-structure function.
 */
#include "simulation/simulators.h"

#include <cmath>
#include <utility>

#include "core/random/random.h"
#include "simulation/nugget_simulator.h"

namespace quorvane {

// An empty list yields 0 everywhere.
SpatialFunction create_simulator(const std::vector<SpatialFunction>& simulators) {
    return [simulators](const Eigen::Vector3d& x) {
        double value = 0.0;
        for (const auto& simulator : simulators) value += simulator(x);
        return value;
    };
}

SimulatorGenerator create_simulator_pool(const std::vector<SpatialFunction>& simulators) {
    return [simulators](int seed) -> SpatialFunction {
        auto engine = make_engine(seed);
        std::vector<double> weights(simulators.size());
        double total = 0.0;
        // With no simulators nothing is drawn and total stays 0, but the division loop below then
        // has nothing to touch.
        for (auto& w : weights) {
            w = uniform01(engine);
            total += w;
        }
        // Draws 0.2 and 0.6 give total 0.8 and weights sqrt(0.25) = 0.5 and sqrt(0.75) ≈ 0.866,
        // whose squares sum to 1.
        for (auto& w : weights) w = std::sqrt(w / total);
        return [weights = std::move(weights), simulators](const Eigen::Vector3d& x) {
            double value = 0.0;
            for (std::size_t i = 0; i < simulators.size(); ++i) value += weights[i] * simulators[i](x);
            return value;
        };
    };
}

SimulatorGenerator create_simulator_generator(const std::vector<SimulatorGenerator>& generators) {
    return [generators](int seed) {
        auto master = make_engine(seed);
        std::vector<SpatialFunction> realisations;
        realisations.reserve(generators.size());
        // Seeds are taken in generator order, so generator i always gets master output i.
        for (const auto& generator : generators) realisations.push_back(generator(next_int_seed(master)));
        return create_simulator(realisations);
    };
}

SpatialFunction create_structure_sum(const std::vector<Covariance>& covariances, int seed,
                                     const std::function<SpatialFunction(const Covariance&, int)>& structure_simulator) {
    auto master = make_engine(seed);
    std::vector<SpatialFunction> structures;
    structures.reserve(covariances.size());
    for (const auto& cov : covariances) {
        // A seed is drawn for nugget structures too, so structure i gets output i whatever the
        // types of the structures before it.
        const int s = next_int_seed(master);
        if (cov.type == Covariance::Type::nugget)
            structures.push_back(create_nugget_simulator(std::sqrt(cov.sill), s));
        else
            structures.push_back(structure_simulator(cov, s));
    }
    return create_simulator(structures);
}

SimulatorGenerator create_model_generator(
    const std::vector<Covariance>& covariances, int seed,
    const std::function<SimulatorGenerator(const Covariance&, int)>& structure_generator) {
    auto master = make_engine(seed);
    std::vector<SimulatorGenerator> generators;
    generators.reserve(covariances.size());
    for (const auto& cov : covariances) {
        // Unlike create_structure_sum, a nugget draws nothing from master here; its seed arrives
        // per realisation from create_simulator_generator.
        if (cov.type == Covariance::Type::nugget) {
            const double std_dev = std::sqrt(cov.sill);
            generators.push_back([std_dev](int s) { return create_nugget_simulator(std_dev, s); });
        } else {
            generators.push_back(structure_generator(cov, next_int_seed(master)));
        }
    }
    return create_simulator_generator(generators);
}

}  // namespace quorvane
