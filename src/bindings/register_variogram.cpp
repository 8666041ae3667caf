/*
 * Registers the variogram part of the Python module in this order: the variogram of a covariance
 * model, the ExperimentalVariogram class, three compute_variogram overloads working through an FFT
 * variogram map, the sampled compute_exp_variogram, and smooth_variogram. Every function that
 * computes a variogram releases the interpreter lock while it runs, so other Python threads can
 * continue meanwhile.
 */
#include "bindings/registrations.h"
#include "core/geometry/ellipsoid.h"
#include "core/variography/experimental_variogram.h"
#include "core/variography/scattered_variogram.h"
#include "core/variography/variogram_computer.h"
#include "core/variography/variogram_smoothing.h"
#include "fft/compute_variogram.h"

namespace quorvane::bindings {

namespace {

void register_experimental_variogram(py::module_& m) {
    using V = experimental_variogram;
    // The constructor takes the per-entry lists and the direction set. The lags_by_dir lambda
    // returns the member by value, so Python gets a copy it cannot use to change the object.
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
                 // Turns azimuth and dip into a Direction and reuses select_nearest_direction.
                 // This overload is added first, so a call with two numbers meets it before the
                 // one taking dir.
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

// The three forms of compute_variogram, tried in this order. They run without
// the interpreter lock: the arguments are copies or objects nothing can change.
void register_compute_variogram(py::module_& m) {
    // Default origin. pybind11 turns the value into a Python object when the py::arg default is
    // set, so the local may go out of scope after registration.
    const Eigen::Vector3d zero(0, 0, 0);
    // Default rotation as (azimuth, dip, rake) in degrees, the order the scattered form's
    // docstring gives.
    const Eigen::Vector3d unrotated(90, 0, 0);
    using release = py::call_guard<py::gil_scoped_release>;
    using Points = experimental_variogram (*)(const std::vector<Eigen::Vector3d>&, const std::vector<Eigen::Vector3d>&,
                                              const std::vector<double>&, int, int, int, int, int, double, int, int,
                                              const Eigen::Vector3d&, const Eigen::Vector3d&);
    using Cells = experimental_variogram (*)(const CartesianGrid&, const std::vector<double>&, int, int, double, int,
                                             int, int, int, int);
    using Blocks = experimental_variogram (*)(const BlockModel&, const std::vector<double>&, int, int, double, int,
                                              int, int, int, int);
    // compute_variogram is overloaded in C++, so each definition casts it to an exact
    // function-pointer type to pick one overload. With the scattered form first, a grid or block
    // model fails the corners list and moves on to the next forms.
    m.def("compute_variogram", static_cast<Points>(&compute_variogram), py::arg("corners"), py::arg("locations"),
          py::arg("data"), py::arg("nx"), py::arg("ny"), py::arg("nz"), py::arg("n_directions"), py::arg("n_lags"),
          py::arg("bandwidth"), py::arg("n_threads") = 0, py::arg("seed") = 12415, py::arg("origin") = zero,
          py::arg("rotation") = unrotated, release(),
          "Experimental variogram of scattered data through the FFT variogram map: the data are binned on an "
          "nx x ny x nz grid with this origin and rotation (azimuth, dip, rake in degrees) spanning the corners "
          "(the last location in a cell wins, locations outside the grid are left out, NaN data are missing); "
          "along 2 * n_directions fixed quasi-random directions, n_lags random lags each (drawn from seed) get "
          "the pair-weighted mean of the map within bandwidth cell diagonals. The result does not depend on "
          "n_threads.");
    // Shares the scattered form's defaults for n_threads and seed, and sets the map resolution
    // with defaults of 200 per axis.
    m.def("compute_variogram", static_cast<Cells>(&compute_variogram), py::arg("cartesian_grid"), py::arg("data"),
          py::arg("n_directions"), py::arg("n_lags"), py::arg("bandwidth"), py::arg("n_threads") = 0,
          py::arg("seed") = 12415, py::arg("nx") = 200, py::arg("ny") = 200, py::arg("nz") = 200, release(),
          "Experimental variogram of one datum per grid cell (flat order, NaN for none) through the FFT variogram "
          "map; nx, ny, nz set the resolution of the map, not the grid.");
    // Same parameter list and defaults as the grid form; only the first argument's type tells the
    // two apart.
    m.def("compute_variogram", static_cast<Blocks>(&compute_variogram), py::arg("block_model"), py::arg("data"),
          py::arg("n_directions"), py::arg("n_lags"), py::arg("bandwidth"), py::arg("n_threads") = 0,
          py::arg("seed") = 12415, py::arg("nx") = 200, py::arg("ny") = 200, py::arg("nz") = 200, release(),
          "Experimental variogram of one datum per active cell (in active order) through the FFT variogram map; "
          "inactive cells are missing.");
}

}  // namespace

// variogram_computer, ExperimentalVariogram, compute_variogram, compute_exp_variogram, smooth_variogram.
void register_variogram_module(py::module_& m) {
    // C(0) is the covariance at zero lag, so the function is 0 at h = 0 and approaches data_var
    // where C(h) falls to 0.
    m.def("variogram_computer", &create_variogram_computer, py::arg("cov"), py::arg("data_var"),
          "Variogram function h -> (1 - C(h) / C(0)) * data_var of the covariance model cov.");
    // Registers the class ahead of the functions that return it, so their signatures name
    // ExperimentalVariogram.
    register_experimental_variogram(m);
    register_compute_variogram(m);
    // Unlike compute_variogram, it needs no grid: pairs are sampled directly among the scattered
    // data, and the interpreter lock is released for the whole call.
    m.def("compute_exp_variogram", &compute_exp_variogram, py::arg("data_locs"), py::arg("data_values"),
          py::arg("n_centers") = 60, py::arg("angle_tol") = 5, py::arg("n_lags") = 75, py::arg("lag_tol") = 0.001,
          py::arg("bandwidth") = 0.02, py::arg("window_size") = 2, py::arg("n_directions") = 300,
          py::arg("tol") = 0.01, py::arg("n_threads") = 0, py::arg("seed") = 12415,
          py::call_guard<py::gil_scoped_release>(),
          "Experimental variogram of scattered data along 2 * n_directions quasi-random directions, from pairs "
          "sampled around n_centers centres inside a thin ellipsoid along each direction (angle_tol in "
          "degrees, bandwidth relative to the data's extent), binned into n_lags random lag classes. The "
          "result depends on seed, not on n_threads.");
    // Every argument up to sampling_size is required; only n_threads and seed have defaults.
    m.def("smooth_variogram", &smooth_variogram, py::arg("vario"), py::arg("n_lags"), py::arg("max_n_neis"),
          py::arg("max_r"), py::arg("bandwidth"), py::arg("power_a"), py::arg("max_weight"),
          py::arg("sampling_size"), py::arg("n_threads") = 0, py::arg("seed") = 123151,
          py::call_guard<py::gil_scoped_release>(),
          "A smoother variogram on the same directions: new random lags per direction, each an inverse-distance "
          "(power_a) and pair-count weighted mean of the input entries within max_r in lag space (or the "
          "max_n_neis nearest) and within bandwidth of the direction's axis. sampling_size has no effect.");
}

}  // namespace quorvane::bindings
