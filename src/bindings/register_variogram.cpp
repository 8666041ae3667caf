#include "bindings/registrations.h"
#include "core/ellipsoid.h"
#include "core/experimental_variogram.h"

namespace quorvane::bindings {

namespace {

void register_experimental_variogram(py::module_& m) {
    using V = experimental_variogram;
    py::class_<V>(m, "ExperimentalVariogram", py::module_local(),
                  "An experimental variogram: per entry a lag vector, its semivariance, its pair count and the "
                  "index of its direction in the direction set.")
        .def(py::init<const std::vector<Eigen::Vector3d>&, const std::vector<double>&, const std::vector<int>&,
                      const std::vector<int>&, const std::vector<Eigen::Vector3d>&>(),
             py::arg("lags"), py::arg("variogram"), py::arg("npairs"), py::arg("direction_id"),
             py::arg("directions"),
             "Builds a variogram from its entries and its direction set; the four per-entry lists must have "
             "the same length and every direction id must index the directions.")
        .def("lags_by_dir", [](const V& v) { return v.lags_by_dir; },
             "Per direction, the positions of its entries in increasing order.")
        .def("lags", [](const V& v) { return v.lags(); }, "Lag vector of every entry.")
        .def("variogram", [](const V& v) { return v.variogram(); }, "Semivariance of every entry.")
        .def("npairs", [](const V& v) { return v.npairs(); }, "Pair count of every entry.")
        .def("direction_ids", [](const V& v) { return v.direction_id(); }, "Direction index of every entry.")
        .def("directions", [](const V& v) { return v.directions(); }, "The direction set.")
        .def("get_variogram",
             [](const V& v, double azimuth, double dip) {
                 return select_nearest_direction(v, Direction(azimuth, dip));
             },
             py::arg("azimuth"), py::arg("dip"),
             "(lags, semivariances, pair counts) of the stored direction with entries nearest to the "
             "direction of this azimuth and dip (degrees).")
        .def("get_variogram", &select_nearest_direction, py::arg("dir"),
             "(lags, semivariances, pair counts) of the stored direction with entries nearest to dir.")
        .def("get_variogram_by_direction_id", &select_direction_id, py::arg("direction_id"),
             "(lags, semivariances, pair counts) of the entries carrying this direction id.");
}

}  // namespace

// variogram_computer, ExperimentalVariogram, compute_exp_variogram, smooth_variogram.
void register_variogram_module(py::module_& m) {
    register_experimental_variogram(m);
}

}  // namespace quorvane::bindings
