#include "bindings/registrations.h"
#include "fitting/ensemble_simulation.h"
#include "simulation/conditional_simulation.h"
#include "simulation/fim.h"
#include "simulation/simulators.h"
#include "simulation/turning_bands.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using Covariances = std::vector<Covariance>;

void register_generator(py::module_& m) {
    py::class_<SimulatorGenerator>(m, "SimulatorGenerator", py::module_local(),
                                   "A family of realisations of a random field: each seed gives one.")
        .def("__call__", [](const SimulatorGenerator& g, int seed) { return g(seed); },
             "The realisation of this seed, as a SpatialFunction.")
        .def_static(
            "Ensemble",
            // LocalCovariances is registered with the fitting functions, after this one.
            [](const py::object& local_covs, const SimulatorFactory& sim_factory, double max_weight, double power_a,
               int seed) {
                return create_ensemble_simulator(cast_argument<LocalCovariances>(local_covs, "Ensemble", "local_covs",
                                                                                 "LocalCovariances"),
                                                 sim_factory, max_weight, power_a, seed);
            },
            py::arg("local_covs"), py::arg("sim_factory").none(false), py::arg("max_weight"), py::arg("power_a"),
            py::arg("seed"),
            "One realisation (a SpatialFunction) mixing one simulator per local model, made by sim_factory with "
            "seeds drawn from seed, by the square roots of inverse-distance weights to the models' centres.")
        .def_static(
            "FIM",
            [](const Locations& corners, const Covariance& cov, int seed, int nx, int ny, int nz, int n_threads,
               int n_base) { return create_fim_simulator_generator(corners, cov, seed, nx, ny, nz, n_threads, n_base); },
            py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("nx"), py::arg("ny"), py::arg("nz"),
            py::arg("n_threads") = 0, py::arg("n_base_simulation_points") = 100,
            "Random rotations of one Fourier-integral realisation of a structure on an nx x ny x nz grid over "
            "the corners, read on an n_base_simulation_points^3 lookup grid.")
        .def_static(
            "FIM",
            [](const Locations& corners, const Covariances& covs, int seed, int nx, int ny, int nz, int n_threads,
               int n_base) {
                return create_fim_simulator_generator(corners, covs, seed, nx, ny, nz, n_threads, n_base);
            },
            py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("nx"), py::arg("ny"), py::arg("nz"),
            py::arg("n_threads") = 0, py::arg("n_base_simulation_points") = 100,
            "The generator of a covariance model: one rotated Fourier-integral realisation per structure, "
            "nugget structures as white noise.")
        .def_static(
            "FIM",
            [](const Locations& corners, const Covariance& cov, int seed, int n, int n_threads, int n_base) {
                return create_fim_simulator_generator(corners, cov, seed, n, n, n, n_threads, n_base);
            },
            py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("n") = 128, py::arg("n_threads") = 0,
            py::arg("n_base_simulation_points") = 100, "As the three-extent form with n cells on every axis.")
        .def_static(
            "FIM",
            [](const Locations& corners, const Covariances& covs, int seed, int n, int n_threads, int n_base) {
                return create_fim_simulator_generator(corners, covs, seed, n, n, n, n_threads, n_base);
            },
            py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("n") = 128, py::arg("n_threads") = 0,
            py::arg("n_base_simulation_points") = 100, "As the three-extent form with n cells on every axis.")
        .def_static(
            "TBSIM",
            [](const Locations& corners, const Covariance& cov, int seed, int n, int n_threads, int n_base) {
                return create_tbsim_simulator_generator(corners, cov, seed, n, n_threads, n_base);
            },
            py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("n") = 600, py::arg("n_threads") = 0,
            py::arg("n_base_simulation_points") = 100,
            "Random rotations of one turning-bands realisation of a structure with n lines, read on an "
            "n_base_simulation_points^3 lookup grid.")
        .def_static(
            "TBSIM",
            [](const Locations& corners, const Covariances& covs, int seed, int n, int n_threads, int n_base) {
                return create_tbsim_simulator_generator(corners, covs, seed, n, n_threads, n_base);
            },
            py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("n") = 600, py::arg("n_threads") = 0,
            py::arg("n_base_simulation_points") = 100,
            "The generator of a covariance model: one rotated turning-bands realisation per structure, nugget "
            "structures as white noise.")
        .def_static("Pool", &create_simulator_pool, py::arg("simulators"),
                    "Per seed, a weighted sum of the simulators whose squared weights sum to 1.");
}

void register_factory(py::module_& m) {
    py::class_<SimulatorFactory>(m, "SimulatorFactory", py::module_local(),
                                 "Makes a realisation of a covariance model for a seed.")
        .def_static(
            "FIM",
            [](const Locations& corners, int nx, int ny, int nz, int n_threads) {
                return create_fim_factory(corners, nx, ny, nz, n_threads);
            },
            py::arg("corners"), py::arg("nx"), py::arg("ny"), py::arg("nz"), py::arg("n_threads") = 0,
            "Fourier-integral realisations on an nx x ny x nz grid over the corners.")
        .def_static(
            "FIM",
            [](const Locations& corners, int n, int n_threads) { return create_fim_factory(corners, n, n, n, n_threads); },
            py::arg("corners"), py::arg("n") = 128, py::arg("n_threads") = 0,
            "Fourier-integral realisations with n cells on every axis.")
        .def_static("TBSIM", &create_tbsim_factory, py::arg("corners"), py::arg("n") = 600,
                    "Turning-bands realisations with n lines.")
        .def("__call__", [](const SimulatorFactory& f, const Covariances& cov, int seed) { return f(cov, seed); },
             py::arg("cov"), py::arg("seed"), "The realisation of the covariance list cov for the seed.");
}

}  // namespace

// simulator, simulate, SimulatorGenerator, SimulatorFactory.
void register_simulation_module(py::module_& m) {
    m.def("simulator", &create_simulator, "The sum of a list of simulators (0 everywhere for an empty list).");
    m.def(
        "simulate",
        // The estimator arrives as an object: its class is registered after this function, and a typed
        // argument would print as the raw C++ type in the signature.
        [](const SpatialFunction& simulator, const py::object& estimator, const Locations& target_locs,
           const Neighborhood& neighborhood, const Locations& data_locs, const std::vector<double>& data,
           int n_threads) {
            const Estimator* e = nullptr;
            try {
                e = &estimator.cast<const Estimator&>();
            } catch (const py::cast_error&) {
                throw py::type_error("simulate(): estimator must be an Estimator, not " +
                                     std::string(py::str(py::type::of(estimator).attr("__name__"))));
            }
            return simulate(simulator, *e, target_locs, neighborhood, data_locs, data, n_threads);
        },
        py::arg("simulator"), py::arg("estimator"), py::arg("target_locs"), py::arg("neighborhood"),
        py::arg("data_locs"), py::arg("data"), py::arg("n_threads") = 0,
        "Conditional simulation: the unconditional realisation at the targets plus the estimator's "
        "interpolation of the data minus the realisation at the data locations; neighborhood must be built "
        "over data_locs.");
    register_generator(m);
    register_factory(m);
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
