#pragma once

#include <functional>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/covariance/spatial_function.h"

namespace quorvane {

// A family of realisations: each seed gives one.
using SimulatorGenerator = std::function<SpatialFunction(int seed)>;

// A realisation of a covariance model for a seed.
using SimulatorFactory = std::function<SpatialFunction(const std::vector<Covariance>& covariances, int seed)>;

// The sum of the simulators in list order; 0 everywhere for an empty list.
SpatialFunction create_simulator(const std::vector<SpatialFunction>& simulators);

// Per seed, the simulators weighted by sqrt(u_i / sum u), u_i uniform draws:
// the squared weights sum to 1, so independent simulators of one variance keep it.
SimulatorGenerator create_simulator_pool(const std::vector<SpatialFunction>& simulators);

// Per seed, the sum of one realisation of each generator, seeded in list order
// by successive outputs of an engine seeded with the seed.
SimulatorGenerator create_simulator_generator(const std::vector<SimulatorGenerator>& generators);

// One realisation per structure of a covariance model, summed: structure i is
// seeded with output i of an engine seeded with `seed`; nugget structures become
// nugget fields, the others come from `structure_simulator`.
SpatialFunction create_structure_sum(const std::vector<Covariance>& covariances, int seed,
                                     const std::function<SpatialFunction(const Covariance&, int)>& structure_simulator);

// The generator of a covariance model: nugget structures become white-noise
// generators and draw nothing at construction; every other structure takes the
// next output of an engine seeded with `seed` for `structure_generator`. Each
// realisation sums one realisation per structure (list form above).
SimulatorGenerator create_model_generator(
    const std::vector<Covariance>& covariances, int seed,
    const std::function<SimulatorGenerator(const Covariance&, int)>& structure_generator);

}  // namespace quorvane
