#include "bindings/registrations.h"
#include "simulation/fim.h"

namespace quorvane::bindings {

// Module-level FIM simulators.
void register_fim_module(py::module_& m) {
    using Locations = std::vector<Eigen::Vector3d>;
    using Covariances = std::vector<Covariance>;
    m.def(
        "FIM",
        [](const Locations& corners, const Covariance& cov, int seed, int nx, int ny, int nz, int n_threads) {
            return create_fim_simulator(corners, cov, seed, nx, ny, nz, n_threads);
        },
        py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("nx"), py::arg("ny"), py::arg("nz"),
        py::arg("n_threads") = 0,
        "A Fourier-integral realisation of a structure on an nx x ny x nz grid over 1.5 times the extent of "
        "the corners (in the structure's isotropic space).");
    m.def(
        "FIM",
        [](const Locations& corners, const Covariance& cov, int seed, int n, int n_threads) {
            return create_fim_simulator(corners, cov, seed, n, n, n, n_threads);
        },
        py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("n") = 128, py::arg("n_threads") = 0,
        "As the three-extent form with n cells on every axis.");
    m.def(
        "FIM",
        [](const Locations& corners, const Covariances& covs, int seed, int nx, int ny, int nz, int n_threads) {
            return create_fim_simulator(corners, covs, seed, nx, ny, nz, n_threads);
        },
        py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("nx"), py::arg("ny"), py::arg("nz"),
        py::arg("n_threads") = 0,
        "A realisation of a covariance model: one Fourier-integral realisation per structure (each seeded by "
        "the next output of an engine seeded with seed), nugget structures as white noise.");
    m.def(
        "FIM",
        [](const Locations& corners, const Covariances& covs, int seed, int n, int n_threads) {
            return create_fim_simulator(corners, covs, seed, n, n, n, n_threads);
        },
        py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("n") = 128, py::arg("n_threads") = 0,
        "As the three-extent form with n cells on every axis.");
}

}  // namespace quorvane::bindings
