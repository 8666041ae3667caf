#include "bindings/registrations.h"
#include "core/geometry/ellipsoid.h"
#include "core/variography/experimental_variogram.h"
#include "core/variography/scattered_variogram.h"
#include "core/variography/variogram_computer.h"
#include "core/variography/variogram_smoothing.h"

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
    m.def("variogram_computer", &create_variogram_computer, py::arg("cov"), py::arg("data_var"),
          "Variogram function h -> (1 - C(h) / C(0)) * data_var of the covariance model cov.");
    register_experimental_variogram(m);
    m.def("compute_exp_variogram", &compute_exp_variogram, py::arg("data_locs"), py::arg("data_values"),
          py::arg("n_centers") = 60, py::arg("angle_tol") = 5, py::arg("n_lags") = 75, py::arg("lag_tol") = 0.001,
          py::arg("bandwidth") = 0.02, py::arg("window_size") = 2, py::arg("n_directions") = 300,
          py::arg("tol") = 0.01, py::arg("n_threads") = 0, py::arg("seed") = 12415,
          py::call_guard<py::gil_scoped_release>(),
          "Experimental variogram of scattered data along 2 * n_directions quasi-random directions, from pairs "
          "sampled around n_centers centres inside a thin ellipsoid along each direction (angle_tol in "
          "degrees, bandwidth relative to the data's extent), binned into n_lags random lag classes. The "
          "result depends on seed, not on n_threads.");
    m.def("smooth_variogram", &smooth_variogram, py::arg("vario"), py::arg("n_lags"), py::arg("max_n_neis"),
          py::arg("max_r"), py::arg("bandwidth"), py::arg("power_a"), py::arg("max_weight"),
          py::arg("sampling_size"), py::arg("n_threads") = 0, py::arg("seed") = 123151,
          py::call_guard<py::gil_scoped_release>(),
          "A smoother variogram on the same directions: new random lags per direction, each an inverse-distance "
          "(power_a) and pair-count weighted mean of the input entries within max_r in lag space (or the "
          "max_n_neis nearest) and within bandwidth of the direction's axis. sampling_size has no effect.");
}

}  // namespace quorvane::bindings
