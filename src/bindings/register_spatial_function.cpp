/*
 * Exposes SpatialFunction to Python as a callable at one location and, through simulate, at a list
 * of locations, which hands the list and n_threads to evaluate. module_local keeps the type
 * registration private to this extension module.
 */
#include "bindings/registrations.h"
#include "core/covariance/spatial_function.h"

namespace quorvane::bindings {

void register_spatial_function_bindings(py::module_& m) {
    py::class_<SpatialFunction>(m, "SpatialFunction", py::module_local(),
                                "A real function of a 3-D location: a covariance computer or a simulator.")
        .def("__call__", [](const SpatialFunction& f, const Eigen::Vector3d& u) { return f(u); }, py::arg("u"),
             "The function's value at location u.")
        .def("simulate", [](const SpatialFunction& f, const std::vector<Eigen::Vector3d>& locs,
                            int n_threads) { return evaluate(f, locs, n_threads); },
             py::arg("locs"), py::arg("n_threads") = 0,
             "The function at every location of locs, evaluated in parallel.");
}

}  // namespace quorvane::bindings
