/*
 * Binds fold creation and three k-fold cross validations, by inverse-distance weighting, simple
 * kriging and ordinary kriging. Each binding lets pybind11 convert its arguments to C++ while the
 * interpreter lock is held. Where errors per datum are returned, the binding checks their size
 * first, then releases the lock for the computation. The two kriging forms share one handler built
 * from a KrigingValidation function pointer. The inverse-distance form has its own lambda because
 * it takes the extra power_a argument.
 */
#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/estimation/folds.h"
#include "core/estimation/kfold.h"
#include "core/geometry/element_count.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using Errors = std::vector<std::vector<double>>;
using KrigingValidation = Errors (*)(const Locations&, std::vector<double>, const std::vector<Covariance>&, double,
                                     int, int, int, int, int, int);

// The errors are a list per datum of n_partition_size floats.
void check_errors_size(const Locations& data_locs, int n_partition_size, const char* what) {
    // Only a positive n_partition_size is checked. This also keeps a zero or negative count from
    // being cast to an enormous unsigned value. The result holds data_locs.size() inner lists,
    // each of n_partition_size doubles.
    if (n_partition_size > 0)
        check_result_size(data_locs.size(), inner_list_bytes<double>(static_cast<std::uint64_t>(n_partition_size)),
                          what);
}

// One handler for the simple and the ordinary kriging forms: the arguments are
// converted with the lock held, the validation runs without it.
auto kriging_validation_handler(KrigingValidation validate, const char* what) {
    // validate and what are captured by value; what points at a string literal, so it outlives the
    // returned lambda. The parameter list must match KrigingValidation exactly, in the same order,
    // or the call below fails to compile.
    return [validate, what](const Locations& data_locs, std::vector<double> data_values,
                            const std::vector<Covariance>& covs, double max_distance, int max_size,
                            int min_partition_size, int max_partition_size, int n_partition_size, int n_threads,
                            int seed) {
        // Runs before the lock is released, so a refused result size is reported before any
        // computation starts.
        check_errors_size(data_locs, n_partition_size, what);
        // From here on, the lambda only reads converted C++ values: vectors owned by the argument
        // casters and the moved values. No Python object is touched until the guard reacquires the
        // lock on return.
        py::gil_scoped_release release;
        // data_values arrived by value, so moving it hands the converted copy to the validation
        // without copying it a second time.
        return validate(data_locs, std::move(data_values), covs, max_distance, max_size, min_partition_size,
                        max_partition_size, n_partition_size, n_threads, seed);
    };
}

}  // namespace

// create_folds and the k-fold cross validations; all release the interpreter
// lock while they compute.
void register_kfold_module(py::module_& m) {
    // create_folds returns a list of (locations, values) tuples, so no per-datum size check is
    // made before releasing the lock.
    m.def("create_folds",
          [](const Locations& data_locs, const std::vector<double>& data, double max_distance, int max_size,
             int n_centers, int seed) {
              // The lock is held again when release goes out of scope, before pybind11 converts
              // the returned folds to Python.
              py::gil_scoped_release release;
              return create_folds(data_locs, data, max_distance, max_size, n_centers, seed);
          },
          py::arg("data_locs"), py::arg("data"), py::arg("max_distance"), py::arg("max_size"), py::arg("n_centers"),
          py::arg("seed") = 21315,
          "Folds of the data, each a tuple (locations, values) of the data within max_distance of a centre (at "
          "most max_size of them when 1 <= max_size < len(data)). The first centre is the datum of largest value, "
          "the others are drawn with seed from the upper half by value. Without any member, one fold of all data.");
    // Has the same shape as the kriging handler, with power_a inserted between max_size and
    // min_partition_size. The py::arg list keeps that position.
    m.def("kfold_cross_validation_using_idw",
          [](const Locations& data_locs, std::vector<double> data_values, const std::vector<Covariance>& covs,
             double max_distance, int max_size, double power_a, int min_partition_size, int max_partition_size,
             int n_partition_size, int n_threads, int seed) {
              // Checks data_locs.size() lists of n_partition_size floats, 15 each by default,
              // while the lock is still held.
              check_errors_size(data_locs, n_partition_size, "kfold_cross_validation_using_idw");
              py::gil_scoped_release release;
              // The defaults come from the py::arg list: max_size -1, power_a 3, partitions of 10
              // to 40 data, 15 estimates per datum, seed 123451.
              return kfold_cross_validation_using_idw(data_locs, std::move(data_values), covs, max_distance,
                                                      max_size, power_a, min_partition_size, max_partition_size,
                                                      n_partition_size, n_threads, seed);
          },
          py::arg("data_locs"), py::arg("data_values"), py::arg("covs"), py::arg("max_distance"),
          py::arg("max_size") = -1, py::arg("power_a") = 3, py::arg("min_partition_size") = 10,
          py::arg("max_partition_size") = 40, py::arg("n_partition_size") = 15, py::arg("n_threads") = 0,
          py::arg("seed") = 123451,
          "k-fold cross validation by inverse-distance weighting in covariance distance: for every datum, the "
          "errors (estimate minus z-score) of n_partition_size estimates from random subsets of the other data "
          "within max_distance; NaN where no estimate was formed. Depends on seed and on the thread count.");
    // The handler's what string is the Python name, so messages from the size check name the
    // function that was called.
    m.def("kfold_cross_validation_using_sk",
          kriging_validation_handler(&kfold_cross_validation_using_sk, "kfold_cross_validation_using_sk"),
          py::arg("data_locs"), py::arg("data_values"), py::arg("covs"), py::arg("max_distance"),
          py::arg("max_size") = -1, py::arg("min_partition_size") = 10, py::arg("max_partition_size") = 40,
          py::arg("n_partition_size") = 15, py::arg("n_threads") = 0, py::arg("seed") = 123451,
          "k-fold cross validation by simple kriging with mean 0 of the z-scores; as "
          "kfold_cross_validation_using_idw.");
    // Same argument list and defaults as the simple kriging form. Only the validation function
    // differs.
    m.def("kfold_cross_validation_using_ok",
          kriging_validation_handler(&kfold_cross_validation_using_ok, "kfold_cross_validation_using_ok"),
          py::arg("data_locs"), py::arg("data_values"), py::arg("covs"), py::arg("max_distance"),
          py::arg("max_size") = -1, py::arg("min_partition_size") = 10, py::arg("max_partition_size") = 40,
          py::arg("n_partition_size") = 15, py::arg("n_threads") = 0, py::arg("seed") = 123451,
          "k-fold cross validation by ordinary kriging of the z-scores; as kfold_cross_validation_using_idw.");
}

}  // namespace quorvane::bindings
