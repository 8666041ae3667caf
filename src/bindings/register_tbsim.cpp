#include "bindings/registrations.h"
#include "simulation/turning_bands.h"

namespace quorvane::bindings {

// Module-level turning-bands simulators.
void register_tbsim_module(py::module_& m) {
    using Locations = std::vector<Eigen::Vector3d>;
    using Covariances = std::vector<Covariance>;
    m.def(
        "TBSIM",
        [](const Locations& corners, const Covariance& cov, int seed, int n) {
            return create_tbsim_simulator(corners, cov, seed, n);
        },
        py::arg("corners"), py::arg("cov"), py::arg("seed"), py::arg("n") = 600,
        "A turning-bands realisation of a structure as the sum of n line processes; the corners fix the "
        "extent of the lines, the realisation may be evaluated anywhere.");
    m.def(
        "TBSIM",
        [](const Locations& corners, const Covariances& covs, int seed, int n) {
            return create_tbsim_simulator(corners, covs, seed, n);
        },
        py::arg("corners"), py::arg("covs"), py::arg("seed"), py::arg("n") = 600,
        "A realisation of a covariance model: one turning-bands realisation per structure (each seeded by the "
        "next output of an engine seeded with seed), nugget structures as white noise.");
}

}  // namespace quorvane::bindings
