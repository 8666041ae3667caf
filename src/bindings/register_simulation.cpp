/*
 * Registers the Python side of simulation: summing simulators, conditioning a realisation on data,
 * the SimulatorGenerator and SimulatorFactory classes, and ensemble simulation over many
 * locations. Registration order shapes the signatures Python prints. SimulatorGenerator is defined
 * before SimulatorFactory, LocalCovariances and Estimator, so arguments of those later types
 * arrive as py::object and are converted by cast_argument, which is given the function, argument
 * and type names. unconditional_ensemble_simulation is defined after register_factory, so it can
 * take SimulatorFactory as a typed argument. Both classes are module_local, so their Python types
 * belong to this extension module alone.
 */
#include "bindings/registrations.h"
#include "bindings/simulator_makers.h"
#include "simulation/conditional_simulation.h"
#include "simulation/ensemble_simulation.h"
#include "simulation/simulators.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using Covariances = std::vector<Covariance>;

void register_generator(py::module_& m) {
    py::class_<SimulatorGenerator> cls(m, "SimulatorGenerator", py::module_local(),
                                       "A family of realisations of a random field: each seed gives one.");
    cls.def("__call__", [](const SimulatorGenerator& g, int seed) { return g(seed); },
            "The realisation of this seed, as a SpatialFunction.");
    cls.def_static(
        "Ensemble",
        // LocalCovariances is registered with the fitting functions and SimulatorFactory
        // after this class: typed arguments would print as raw C++ types in the signature.
        [](const py::object& local_covs, const py::object& sim_factory, double max_weight, double power_a,
           int seed) {
            // cast_argument converts both arguments before create_ensemble_simulator is entered;
            // the string arguments name the function, the parameter and the expected Python type.
            return create_ensemble_simulator(
                cast_argument<LocalCovariances>(local_covs, "Ensemble", "local_covs", "LocalCovariances"),
                cast_argument<SimulatorFactory>(sim_factory, "Ensemble", "sim_factory", "SimulatorFactory"),
                max_weight, power_a, seed);
        },
        py::arg("local_covs"), py::arg("sim_factory"), py::arg("max_weight"), py::arg("power_a"), py::arg("seed"),
        "One realisation (a SpatialFunction) mixing one simulator per local model, made by sim_factory with "
        "seeds drawn from seed, by the square roots of inverse-distance weights to the models' centres.");
    // Adds the static FIM and TBSIM overloads built by def_each in register_simulator_makers.cpp,
    // next to Ensemble and Pool.
    def_simulator_generators(cls);
    cls.def_static("Pool", &create_simulator_pool, py::arg("simulators"),
                   "Per seed, a weighted sum of the simulators whose squared weights sum to 1.");
}

void register_factory(py::module_& m) {
    py::class_<SimulatorFactory> cls(m, "SimulatorFactory", py::module_local(),
                                     "Makes a realisation of a covariance model for a seed.");
    // Adds the static FIM and TBSIM factory overloads. They take the corners and grid or line
    // counts but no covariance; the covariance and the seed come later, through __call__.
    def_simulator_factories(cls);
    cls.def("__call__", [](const SimulatorFactory& f, const Covariances& cov, int seed) { return f(cov, seed); },
            py::arg("cov"), py::arg("seed"), "The realisation of the covariance list cov for the seed.");
}

}  // namespace

// simulator, simulate, SimulatorGenerator, SimulatorFactory.
void register_simulation_module(py::module_& m) {
    m.def("simulator", &create_simulator, "The sum of a list of simulators (0 everywhere for an empty list).");
    m.def(
        "simulate",
        // The estimator arrives as an object: its class is registered after this function, and a typed
        // argument would print as the raw C++ type in the signature. None fails the overload itself.
        [](const SpatialFunction& simulator, const py::object& estimator, const Locations& target_locs,
           const Neighborhood& neighborhood, const Locations& data_locs, const std::vector<double>& data,
           int n_threads) {
            return simulate_conditionally(simulator,
                                          cast_argument<Estimator>(estimator, "simulate", "estimator", "Estimator"),
                                          target_locs, neighborhood, data_locs, data, n_threads);
        },
        py::arg("simulator"), py::arg("estimator").none(false), py::arg("target_locs"), py::arg("neighborhood"),
        py::arg("data_locs"), py::arg("data"), py::arg("n_threads") = 0,
        "Conditional simulation: the unconditional realisation at the targets plus the estimator's "
        "interpolation of the data minus the realisation at the data locations; neighborhood must be built "
        "over data_locs.");
    // Generator before factory: Ensemble inside register_generator cannot name SimulatorFactory as
    // a typed argument, while the ensemble function below, registered after both, can.
    register_generator(m);
    register_factory(m);
    // simulator_factory can be typed here because SimulatorFactory is registered by now.
    // none(false) makes a None value fail overload matching instead of reaching the lambda. Unlike
    // in simulate, n_threads has no default here.
    m.def(
        "unconditional_ensemble_simulation",
        [](const Locations& locs, const py::object& local_covs, const SimulatorFactory& simulator_factory,
           double max_weight, double power_a, int seed, int n_threads) {
            return unconditional_ensemble_simulation(
                locs,
                cast_argument<LocalCovariances>(local_covs, "unconditional_ensemble_simulation", "local_covs",
                                                "LocalCovariances"),
                simulator_factory, max_weight, power_a, seed, n_threads);
        },
        py::arg("locs"), py::arg("local_covs"), py::arg("simulator_factory").none(false), py::arg("max_weight"),
        py::arg("power_a"), py::arg("seed"), py::arg("n_threads"),
        "The values at locs of the realisation SimulatorGenerator.Ensemble(local_covs, simulator_factory, "
        "max_weight, power_a, seed), computed on n_threads threads.");
}

}  // namespace quorvane::bindings
