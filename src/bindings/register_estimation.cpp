/*
 * Exposes estimation to Python. It binds the Estimator callable and the factories IDW,
 * SimpleKriging, OrdinaryKriging and EnsembleEstimation that build one. compute_simple_kriging and
 * compute_ordinary_kriging return estimates and variances directly. Each lambda gathers the
 * neighbour arguments into one brace-initialised options value, in the order count, radius or
 * distance, octant cap, drillhole ids and cap per id, and passes the rest through. A built
 * Estimator can then be called again with other targets, neighbourhoods and data.
 */
#include "bindings/registrations.h"
#include "core/ensemble/ensemble_estimation.h"
#include "core/estimation/estimator.h"
#include "core/estimation/idw.h"
#include "core/estimation/kriging.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;

}  // namespace

// Estimator, IDW, SimpleKriging, OrdinaryKriging and the compute_* forms. All of
// them keep the interpreter lock, also while the estimation runs its threads
// (which never touch a Python object). The neighbour arguments keep their
// Python names and places and become one NeighborOptions.
void register_estimation_module(py::module_& m) {
    py::class_<Estimator>(m, "Estimator", py::module_local(),
                          "An estimation method with its model and options; made by IDW, SimpleKriging and "
                          "OrdinaryKriging.")
        .def("__call__",
             [](const Estimator& estimator, const Locations& target_locs, const Neighborhood& neighborhood,
                const Locations& data_locs, const std::vector<double>& data, int n_threads) {
                 // The arguments are forwarded unchanged; pybind11 converts the Python sequences
                 // into new vectors on every call.
                 return estimator(target_locs, neighborhood, data_locs, data, n_threads);
             },
             py::arg("target_locs"), py::arg("neighborhood").none(false), py::arg("data_locs"), py::arg("data"),
             py::arg("n_threads") = 0,
             "One estimate per target location from the data, whose locations neighborhood indexes; NaN for a "
             "target without neighbours. n_threads: 0 for all hardware threads.");

    // Two IDW overloads share the name. The first needs no argument, so IDW() and IDW(3.0) reach
    // it. A list of Covariance fails to convert to power_a and is matched by the second overload.
    m.def("IDW",
          [](double power_a, double max_weight, int max_neighbors, double max_radius, int max_neighbors_octant,
             std::vector<int> dhids, int max_neis_by_dhid) {
              // The five neighbour entries map to the options by position, not by name, so their
              // order here must follow the options' member order; dhids is moved because the
              // lambda took its own copy.
              return create_idw_estimator(
                  power_a, max_weight,
                  {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid});
          },
          py::arg("power_a") = 2, py::arg("max_weight") = 0.9, py::arg("max_neighbors") = -1,
          py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1, py::arg("dhids") = std::vector<int>(),
          py::arg("max_neis_by_dhid") = -1,
          "Inverse-distance weighting with weights 1 / d**power_a of the Euclidean distance; a datum at the "
          "target takes the share max_weight of the result. max_neighbors > 0 keeps that many nearest data, "
          "otherwise the data closer than max_radius; max_neighbors_octant > 0 caps the neighbours per octant "
          "and max_neis_by_dhid > 0 those per drillhole id of dhids.");
    m.def("IDW",
          [](const std::vector<Covariance>& covs, double power_a, double max_weight, int max_neighbors,
             double max_radius, int max_neighbors_octant, std::vector<int> dhids, int max_neis_by_dhid) {
              // The options are the same as in the Euclidean form; covs is the only extra
              // argument, it is required, and it comes first.
              return create_idw_estimator(
                  covs, power_a, max_weight,
                  {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid});
          },
          py::arg("covs"), py::arg("power_a") = 2, py::arg("max_weight") = 0.9, py::arg("max_neighbors") = -1,
          py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1, py::arg("dhids") = std::vector<int>(),
          py::arg("max_neis_by_dhid") = -1,
          "Inverse-distance weighting in the covariance distance 1 - C(h) of covs, with the options of the "
          "Euclidean form.");

    m.def(
        "EnsembleEstimation",
        // LocalCovariances is registered with the fitting functions, after this one.
        [](const py::object& local_covs, const Ellipsoid& ellipsoid_search, int max_neighbors, double max_distance,
           int max_cov_neis, int max_neis_octant, double power_a, double max_weight, bool run_normalization,
           bool use_sk, double sk_mean, std::vector<int> dhids, int max_neis_by_dhid) {
            // local_covs arrives as a plain py::object, and cast_argument converts it, with the
            // function, parameter and type names as its further arguments. max_distance fills the
            // radius slot, and max_cov_neis is passed separately, outside the options.
            return create_ensemble_estimator(
                cast_argument<LocalCovariances>(local_covs, "EnsembleEstimation", "local_covs", "LocalCovariances"),
                ellipsoid_search, {max_neighbors, max_distance, max_neis_octant, std::move(dhids), max_neis_by_dhid},
                max_cov_neis, power_a, max_weight, run_normalization, use_sk, sk_mean);
        },
        py::arg("local_covs"), py::arg("ellipsoid_search").none(false), py::arg("max_neighbors"),
        py::arg("max_distance"), py::arg("max_cov_neis"), py::arg("max_neis_octant"), py::arg("power_a"),
        py::arg("max_weight"), py::arg("run_normalization") = true, py::arg("use_sk") = false,
        py::arg("sk_mean") = 0.0, py::arg("dhids") = std::vector<int>(), py::arg("max_neis_by_dhid") = -1,
        "An Estimator running ensemble_estimation with copies of the local models and options; the neighborhood "
        "of each call is its data neighbourhood.");

    // Here max_neighbors has no default, unlike in IDW.
    m.def("compute_simple_kriging",
          [](const Locations& target_locs, const Locations& data_locs, const std::vector<double>& data,
             const std::vector<Covariance>& covs, double mean, const Neighborhood& neighborhood, int max_neighbors,
             double max_radius, int max_neighbors_octant, int n_threads, std::vector<int> dhids,
             int max_neis_by_dhid) {
              // n_threads comes before dhids in the Python signature but last in the C++ call, so
              // positional Python calls follow the py::arg order, not the C++ one.
              return compute_simple_kriging(
                  target_locs, data_locs, data, covs, mean, neighborhood,
                  {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid}, n_threads);
          },
          py::arg("target_locs"), py::arg("data_locs"),
          py::arg("data"), py::arg("covs"), py::arg("mean"), py::arg("neighborhood").none(false),
          py::arg("max_neighbors"), py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1,
          py::arg("n_threads") = 0, py::arg("dhids") = std::vector<int>(), py::arg("max_neis_by_dhid") = -1,
          "Simple kriging with a known mean: (estimates, variances), one each per target. A target without "
          "neighbours gets NaN and one with a single neighbour that datum, both with variance 0; other variances "
          "are at least 1e-10.");
    m.def("compute_ordinary_kriging",
          [](const Locations& target_locs, const Locations& data_locs, const std::vector<double>& data,
             const std::vector<Covariance>& covs, const Neighborhood& neighborhood, int max_neighbors,
             double max_radius, int max_neighbors_octant, int n_threads, std::vector<int> dhids,
             int max_neis_by_dhid) {
              // The handling is the same as compute_simple_kriging, only without the mean.
              return compute_ordinary_kriging(
                  target_locs, data_locs, data, covs, neighborhood,
                  {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid}, n_threads);
          },
          py::arg("target_locs"), py::arg("data_locs"),
          py::arg("data"), py::arg("covs"), py::arg("neighborhood").none(false), py::arg("max_neighbors"),
          py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1, py::arg("n_threads") = 0,
          py::arg("dhids") = std::vector<int>(), py::arg("max_neis_by_dhid") = -1,
          "Ordinary kriging (weights summing to one): (estimates, variances), as compute_simple_kriging without "
          "a mean.");
    // max_neighbors is required. These factories take no n_threads, which is given when the
    // Estimator is called.
    m.def("OrdinaryKriging",
          [](const std::vector<Covariance>& covs, int max_neighbors, double max_radius, int max_neighbors_octant,
             std::vector<int> dhids, int max_neis_by_dhid) {
              return create_ok_estimator(
                  covs, {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid});
          },
          py::arg("covs"), py::arg("max_neighbors"),
          py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1, py::arg("dhids") = std::vector<int>(),
          py::arg("max_neis_by_dhid") = -1,
          "An Estimator running compute_ordinary_kriging with these options; it returns the estimates.");
    // mean sits between covs and max_neighbors and has no default.
    m.def("SimpleKriging",
          [](const std::vector<Covariance>& covs, double mean, int max_neighbors, double max_radius,
             int max_neighbors_octant, std::vector<int> dhids, int max_neis_by_dhid) {
              return create_sk_estimator(
                  covs, mean, {max_neighbors, max_radius, max_neighbors_octant, std::move(dhids), max_neis_by_dhid});
          },
          py::arg("covs"), py::arg("mean"), py::arg("max_neighbors"),
          py::arg("max_radius") = -1, py::arg("max_neighbors_octant") = -1, py::arg("dhids") = std::vector<int>(),
          py::arg("max_neis_by_dhid") = -1,
          "An Estimator running compute_simple_kriging with these options; it returns the estimates.");
}

}  // namespace quorvane::bindings
