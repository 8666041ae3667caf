/*
 * Binds a kd-tree neighbour search over 3-D locations, built in plain Euclidean space or in the
 * space of an ellipsoid. Searching by count, by radius, or for the single nearest point are all
 * read-only calls that keep the interpreter lock.
 */
#include "bindings/registrations.h"
#include "core/search/neighborhood.h"

namespace quorvane::bindings {

// Neighborhood.
void register_neighborhood_bindings(py::module_& m) {
    // pybind11 tries overloads in registration order, first without implicit conversions. A Python
    // int as the second argument of find_neighbors therefore selects the max_size search, and a
    // radius of 2 must be passed as 2.0 or by the keyword max_radius. Passing None as ellipsoid is
    // refused by .none(false), and the one-argument constructor cannot take two arguments, so the
    // call raises TypeError.
    py::class_<Neighborhood>(m, "Neighborhood", py::module_local(),
                             "A kd-tree over data locations, searched in Euclidean distance or in the "
                             "isotropic space of an ellipsoid.")
        .def(py::init<const std::vector<Eigen::Vector3d>&, const Ellipsoid&>(), py::arg("locations"),
             py::arg("ellipsoid").none(false),
             "Indexes the locations in the ellipsoid's space: a radius of 1 is the ellipsoid itself.")
        .def(py::init<const std::vector<Eigen::Vector3d>&>(), py::arg("locations"),
             "Indexes the locations for Euclidean search.")
        .def("find_neighbors",
             py::overload_cast<const Eigen::Vector3d&, int>(&Neighborhood::find_neighbors, py::const_),
             py::arg("center"), py::arg("max_size"),
             "Indices of the max_size nearest locations, nearest first.")
        .def("find_neighbors",
             py::overload_cast<const Eigen::Vector3d&, double>(&Neighborhood::find_neighbors, py::const_),
             py::arg("center"), py::arg("max_radius"),
             "Indices of every location closer than max_radius, nearest first.")
        .def("nearest_neighbor", &Neighborhood::nearest_neighbor,
             "Index of the location nearest to the point (IndexError when there is none).");
}

}  // namespace quorvane::bindings
