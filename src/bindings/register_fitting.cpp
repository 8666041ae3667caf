/*
 * Registers the Python bindings for covariance and anisotropy fitting: error-function objects,
 * option records, local-model containers, and the functions that fit, score, blend and simulate
 * with them. Classes are created before the functions whose signatures name them, and their
 * methods are added later. Computing calls release the interpreter lock. A few wrap the call in a
 * lambda so that strings are parsed or option records built while the lock is still held, or so
 * that separate neighbour arguments are folded into one record. A Python callable can serve as an
 * error function; calls into it from any thread are serialised by a mutex and take the lock only
 * around the Python call itself.
 */
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "bindings/registrations.h"
#include "core/ensemble/ensemble_estimation.h"
#include "core/ensemble/ensemble_model.h"
#include "fitting/covariance_error.h"
#include "fitting/covariance_search.h"
#include "fitting/kfold_fit.h"
#include "fitting/local_fits.h"
#include "fitting/local_lsq_fits.h"
#include "fitting/varmap_fit.h"
#include "simulation/ensemble_simulation.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using Covariances = std::vector<Covariance>;
using Folds = std::vector<Fold>;

// Set while this thread runs a Python error function, that is while it holds
// callback_mutex: a nested call would wait for the mutex forever.
thread_local bool running_python_error_function = false;

// The error function of CovarianceErrorFunction.Custom. Calls never overlap: the
// process-wide callback mutex is taken without the interpreter lock (a thread
// holding the lock while it waits would block the thread that holds the mutex),
// and the lock is held only for the Python call. The callback is shared by
// copies of the closure, which may be made and dropped on threads without the
// interpreter lock: the last owner takes the lock to release the reference.
struct PythonErrorFunction {
    // Owns the Python callable through a deleter that takes the interpreter lock. Every copy of
    // this closure shares the same reference, and the reference is dropped only when the last copy
    // is destroyed, on whichever thread that happens.
    std::shared_ptr<py::object> callback;

    // The steps run in a fixed order. First reject re-entry, then drop the lock if this thread
    // holds it, then wait for the mutex, then take the lock. Taking the lock before the mutex
    // could deadlock: a thread waiting for the mutex would hold the lock that the mutex owner
    // needs. On return or exception, the locals unwind in reverse: the flag clears, the lock is
    // released, the mutex unlocks, and the lock is re-taken if it was held on entry.
    double operator()(const Covariances& covariances, int n_threads) const {
        // callback_mutex is a std::mutex and is not recursive. A callback that itself calls a
        // Custom error function would block on the mutex its own thread already holds, so the
        // nested call fails fast instead.
        if (running_python_error_function)
            throw std::runtime_error("a Python error function cannot call a Python error function");
        std::optional<py::gil_scoped_release> release;
        // PyGILState_Check is nonzero when this thread holds the lock. Worker threads of a search
        // and the __call__ binding arrive without it, and the optional then stays empty.
        if (PyGILState_Check()) release.emplace();
        std::lock_guard<std::mutex> serialise(*callback_mutex);
        // Converting the covariances and calling into Python both need the lock. It is taken only
        // after the mutex is held, so at most one thread at a time waits on it here.
        py::gil_scoped_acquire acquire;
        // A guard object, so that the flag is cleared even when the callback raises and the
        // exception leaves this function.
        struct Running {
            Running() { running_python_error_function = true; }
            ~Running() { running_python_error_function = false; }
        } running;
        // The result is cast while the lock and the flag are still held. A return value that
        // pybind11 cannot convert to float raises cast_error, and a Python exception propagates as
        // a C++ exception to the caller.
        return (*callback)(py::cast(covariances), n_threads).template cast<double>();
    }
};

CovarianceErrorFunction python_error_function(py::object callback) {
    // The callback is moved into the heap object, so no extra reference is taken. The custom
    // deleter exists because the last copy of the closure may be destroyed on a worker thread
    // without the interpreter lock, and decrementing a Python reference needs it.
    auto held = std::shared_ptr<py::object>(new py::object(std::move(callback)), [](py::object* p) {
        // gil_scoped_acquire also works on a thread that already holds the lock, so the deleter is
        // correct on either kind of thread.
        py::gil_scoped_acquire acquire;
        delete p;
    });
    // The PythonErrorFunction is moved into the returned CovarianceErrorFunction; copies of that
    // object share the same held callback.
    return PythonErrorFunction{std::move(held)};
}

// The k-fold fit's options, from EllipsoidLBFGSParameters' constructor
// arguments or optimize_ellipsoid_using_kfold's, which come in the same order.
ellipsoid_lbfgs_parameters lbfgs_parameters(double regularization_const, double cauchy_loss, int min_partition_size,
                                            int max_partition_size, int n_partitions, int n_iterations, int seed,
                                            int n_threads, bool debug) {
    // Brace initialisation fills the fields in declaration order. The parameter order here, and
    // therefore both Python argument lists that forward to it, must follow the struct's field
    // order.
    return ellipsoid_lbfgs_parameters{regularization_const, cauchy_loss, min_partition_size, max_partition_size,
                                      n_partitions, n_iterations, seed, n_threads, debug};
}

}  // namespace

// Covariance and anisotropy fitting, local models and ensembles. Every function
// that computes releases the interpreter lock while it works; the record
// constructors and the properties keep it.
void register_fitting_bindings(py::module_& m) {
    // The arguments are converted before the lock is released and the result
    // after it is taken back.
    using release = py::call_guard<py::gil_scoped_release>;
    // Created first so that the functions before them show their names in signatures.
    py::class_<CovarianceErrorFunction> error_function(
        m, "CovarianceErrorFunction", py::module_local(),
        "The error of a candidate covariance model, lower is better: made by IDW or Custom.");
    // Its py::init and the default value used by optimize_local_ellipsoids and optimize_ellipsoid
    // are added after the functions that are defined before them.
    py::class_<ellipsoid_optimization_parameters> optimization_parameters(
        m, "EllipsoidOptimizationParameters", py::module_local(),
        "Options of an ellipsoid fit by inverse-distance cross validation.");
    // Its constructor and read-only properties are attached further down, once the functions that
    // return it have been defined.
    py::class_<LocalCovariances> local_covariances(
        m, "LocalCovariances", py::module_local(),
        "Local covariance models: one centre, one covariance list and one fit error per local model.");

    // none(false) makes pybind11 refuse None for cov_kernel, so the call fails with a TypeError
    // instead of passing a null holder. The seed defaults to 12315, n_threads to 0 and debug to
    // true.
    m.def("optimize_ellipsoid_using_idw", &optimize_ellipsoid_using_idw, release(), py::arg("data_locs"),
          py::arg("data"), py::arg("cov_kernel").none(false), py::arg("min_range"), py::arg("max_range"),
          py::arg("power_a"), py::arg("max_distance"), py::arg("max_nei_size"), py::arg("min_partition_size"),
          py::arg("max_partition_size"), py::arg("n_partitions"), py::arg("regularization_const"),
          py::arg("n_centers"), py::arg("n_rays"), py::arg("n_scales"), py::arg("n_iterations"),
          py::arg("n_iterations_without_upgrade"), py::arg("tol"), py::arg("seed") = 12315, py::arg("n_threads") = 0,
          py::arg("debug") = true,
          "(ellipsoid, error): the anisotropy of lowest inverse-distance cross-validation error among the ellipsoids "
          "of generate_ellipsoids(min_range, max_range, n_rays, n_scales, seed, tol) as unit-sill models of "
          "cov_kernel, refined by random shrinking and turning; scored over n_centers folds of the data.");
    // Bound directly. The argument list has the same leading data and kernel arguments as
    // optimize_ellipsoid_using_idw, plus the ellipsoid and the model-generation ranges and sills.
    m.def("optimize_covariance_using_idw", &optimize_covariance_using_idw, release(), py::arg("data_locs"),
          py::arg("data"), py::arg("ellipsoid").none(false), py::arg("cov_kernel").none(false), py::arg("n_kernels"),
          py::arg("n_covs"), py::arg("delta_angle"), py::arg("min_str_range"), py::arg("max_str_range"),
          py::arg("min_sill"), py::arg("max_sill"), py::arg("min_range"), py::arg("max_range"), py::arg("power_a"),
          py::arg("max_distance"), py::arg("max_nei_size"), py::arg("min_partition_size"),
          py::arg("max_partition_size"), py::arg("n_partitions"), py::arg("regularization_const"),
          py::arg("n_centers"), py::arg("n_rays"), py::arg("n_scales"), py::arg("n_iterations"),
          py::arg("n_iterations_without_upgrade"), py::arg("tol"), py::arg("seed") = 12315, py::arg("n_threads") = 0,
          py::arg("debug") = true,
          "(model, error): the nested model of lowest inverse-distance cross-validation error among n_covs random "
          "models around the ellipsoid (generate_covariances), refined by random shrinking and turning. min_range, "
          "max_range, n_rays, n_scales and tol are not used.");
    // Scores a fixed ellipsoid. The folds are supplied by the caller rather than built from
    // data_locs, and the seed defaults to 2131, unlike the optimisers' 12315.
    m.def("compute_ellipsoid_error_idw", &compute_ellipsoid_error_idw, release(), py::arg("ellipsoid").none(false),
          py::arg("cov_kernel").none(false), py::arg("folds"), py::arg("max_distance"), py::arg("max_size"),
          py::arg("power_a"), py::arg("min_partition_size"), py::arg("max_partition_size"), py::arg("n_partitions"),
          py::arg("regularization_const"), py::arg("n_threads") = 0, py::arg("seed") = 2131,
          "compute_covariance_error_idw of the unit-sill model of the ellipsoid and cov_kernel.");
    // Takes an explicit covariance list instead of an ellipsoid and kernel; all other arguments
    // and defaults match compute_ellipsoid_error_idw.
    m.def("compute_covariance_error_idw", &compute_covariance_error_idw, release(), py::arg("cov"),
          py::arg("folds"), py::arg("max_distance"), py::arg("max_size"), py::arg("power_a"),
          py::arg("min_partition_size"), py::arg("max_partition_size"), py::arg("n_partitions"),
          py::arg("regularization_const"), py::arg("n_threads") = 0, py::arg("seed") = 2131,
          "The mean absolute finite error of the inverse-distance cross validation of every fold (a list of "
          "(locations, values) pairs), times 1 + regularization_const * sum of ln(1 + range^2) over the model's "
          "ranges. inf when no estimate could be formed at all. Independent of n_threads.");
    // The call guard matters for a Custom error function. While the search thread waits for its
    // workers, it holds no interpreter lock, so each worker can take the lock for its Python call.
    // Holding it here would block every worker.
    m.def("optimize_covariance", &optimize_covariance, release(), py::arg("covs"),
          py::arg("error_function").none(false), py::arg("n_iterations") = 8000,
          py::arg("n_iterations_without_upgrade") = 8000, py::arg("n_threads") = 0, py::arg("debug") = false,
          "(model, error): the candidate of lowest error (covs[0] is the start), then refined by random shrinking and "
          "turning of its ellipsoids. The error function is called from n_threads worker threads; a Custom one is "
          "called once at a time, and its exception stops the search and is raised here. A NaN error never wins.");

    // IDW releases the lock while the error function is built from the folds. Custom keeps the
    // lock, because it stores a Python object.
    error_function
        .def_static("IDW", &create_covariance_idw_error, release(), py::arg("folds"), py::arg("max_distance"),
                    py::arg("power_a") = 3, py::arg("min_partition_size") = 15, py::arg("max_partition_size") = 25,
                    py::arg("n_partitions") = 5, py::arg("regularization_const") = 0.001, py::arg("seed") = 21314,
                    "The error compute_covariance_error_idw over copies of the folds, with every other datum of a "
                    "fold within max_distance as candidate neighbours.")
        .def_static("Custom", &python_error_function, py::arg("python_callback"),
                    "An error function calling python_callback(covariances, n_threads) -> float. Calls never "
                    "overlap, also from the worker threads of a search; an exception it raises ends the search. "
                    "It must not itself call a Custom error function (RuntimeError).")
        .def(
            "__call__",
            [](const CovarianceErrorFunction& f, const Covariances& covariance, int n_threads) {
                // Released for every kind of error function. An IDW error computes without the
                // lock, and a Custom one takes back only what it needs. The double result is
                // converted after the lambda returns with the lock held again.
                py::gil_scoped_release release;
                return f(covariance, n_threads);
            },
            py::arg("covariance"), py::arg("n_threads") = 0, "The error of the covariance model.");

    optimization_parameters.def(
        py::init([](double power_a, int max_nei_size, int min_partition_size, int max_partitions_size,
                    int n_partitions, int n_centers, int n_rays, int n_scales, int n_iterations,
                    int n_iterations_without_upgrade, double tol, double regularization_const, int seed, int n_threads,
                    bool debug) {
            // The Python keyword max_partitions_size is passed in the fourth field's place. The
            // braces follow the struct's field order, as in lbfgs_parameters, so reordering either
            // side silently swaps options.
            return ellipsoid_optimization_parameters{power_a, max_nei_size, min_partition_size, max_partitions_size,
                                                     n_partitions, n_centers, n_rays, n_scales, n_iterations,
                                                     n_iterations_without_upgrade, tol, regularization_const, seed,
                                                     n_threads, debug};
        }),
        py::arg("power_a") = 3, py::arg("max_nei_size") = 400, py::arg("min_partition_size") = 15,
        py::arg("max_partitions_size") = 25, py::arg("n_partitions") = 4, py::arg("n_centers") = 10,
        py::arg("n_rays") = 400, py::arg("n_scales") = 8, py::arg("n_iterations") = 150,
        py::arg("n_iterations_without_upgrade") = 50, py::arg("tol") = 0.002, py::arg("regularization_const") = 0.025,
        py::arg("seed") = 1231, py::arg("n_threads") = 0, py::arg("debug") = false,
        "Options of optimize_ellipsoid and optimize_local_ellipsoids. The functions' own default (when the "
        "argument is omitted) differs: 600 rays, 5 scales, 2000 iterations, 100 without upgrade, regularisation "
        "0.001.");

    // The properties' lambdas return the member by value, so each access copies the list before
    // pybind11 converts it, and changes to the returned list never reach the object.
    local_covariances
        .def(py::init([](const Locations& centers, const std::vector<Covariances>& covariances,
                         const std::vector<double>& errors) {
                 LocalCovariances local{centers, covariances, errors};
                 // Validated before the object reaches Python: when the three lengths differ, the
                 // ValueError is raised and no LocalCovariances is returned.
                 check_local_covariances(local);
                 return local;
             }),
             py::arg("centers"), py::arg("covariances"), py::arg("errors"),
             "Copies of the three lists, which must have the same length (ValueError otherwise).")
        .def_property_readonly("covariances", [](const LocalCovariances& l) { return l.covariances; },
                               "A new list of the covariance model of each centre.")
        .def_property_readonly("centers", [](const LocalCovariances& l) { return l.centers; },
                               "A new list of the centres.")
        .def_property_readonly("errors", [](const LocalCovariances& l) { return l.errors; },
                               "A new list of the fit error of each model.");

    // Value-initialised, so it carries the struct's own defaults, not those of the
    // EllipsoidOptimizationParameters constructor. pybind11 converts a default argument when the
    // function is defined, which requires the class to be registered before this point.
    const ellipsoid_optimization_parameters default_parameters{};
    // Omitting ellipsoid_opt_params uses the converted default_parameters. Passing None is refused
    // by none(false).
    m.def("optimize_local_ellipsoids", &optimize_local_ellipsoids, release(), py::arg("data_locs"), py::arg("data"),
          py::arg("cov_kernel").none(false), py::arg("min_range"), py::arg("max_range"), py::arg("n_centers"),
          py::arg("center_max_size"), py::arg("center_size"),
          py::arg("ellipsoid_opt_params").none(false) = default_parameters,
          "One ellipsoid fit (optimize_ellipsoid) per spatial fold of the data, folds of radius center_max_size * "
          "extent / n_centers with at most center_size members: a LocalCovariances of the folds' mean locations, "
          "unit-sill models of cov_kernel and search errors (inf, with the identity ellipsoid, for a fold whose "
          "locations coincide).");

    // Registered immediately before the function that takes it, so that its name appears in that
    // function's signature. The arguments reach lbfgs_parameters in the same order.
    py::class_<ellipsoid_lbfgs_parameters>(m, "EllipsoidLBFGSParameters", py::module_local(),
                                           "Options of optimize_local_ellipsoids_using_lbfgs.")
        .def(py::init(&lbfgs_parameters),
             py::arg("regularization_const") = 1, py::arg("cauchy_loss") = 0, py::arg("min_partition_size") = 15,
             py::arg("max_partition_size") = 30, py::arg("n_partitions") = 7, py::arg("n_iterations") = 1000,
             py::arg("seed") = 123151, py::arg("n_threads") = 0, py::arg("debug") = false,
             "Options of the local least-squares fits, passed to optimize_ellipsoid_using_kfold and to the "
             "cross validation that scores each fold.");
    // A lambda because the covariance type arrives as a string and must be parsed while the
    // interpreter lock is held. The Python keyword ellipsoid_opt_params binds to params by
    // position.
    m.def(
        "optimize_local_ellipsoids_using_lbfgs",
        [](const Locations& data_locs, const std::vector<double>& data, const std::string& cov_type, int n_centers,
           int n_local_centers, double center_max_size, int center_size, int local_center_size,
           double max_local_range, const ellipsoid_lbfgs_parameters& params) {
            // Parsed before the lock is released, so any error from parsing is raised with the
            // lock held and no fitting has started.
            const Covariance::Type type = parse_covariance_type(cov_type);
            // Held until the end of the lambda scope. The lock is taken back before pybind11
            // converts the returned LocalCovariances.
            py::gil_scoped_release release;
            return optimize_local_ellipsoids_using_lbfgs(data_locs, data, type, n_centers, n_local_centers,
                                                         center_max_size, center_size, local_center_size,
                                                         max_local_range, params);
        },
        py::arg("data_locs"), py::arg("data"), py::arg("cov_type"), py::arg("n_centers"), py::arg("n_local_centers"),
        py::arg("center_max_size"), py::arg("center_size"), py::arg("local_center_size"), py::arg("max_local_range"),
        py::arg("ellipsoid_opt_params").none(false),
        "One least-squares ellipsoid fit (optimize_ellipsoid_using_kfold over sub-folds) per spatial fold: unit-sill "
        "models of cov_type and cross-validation errors normalised to sum 1 (inf for a fold whose fit failed, and "
        "with the identity ellipsoid for a fold whose locations coincide).");

    // The neighbour arguments keep their Python names and places and become one
    // NeighborOptions, built after the interpreter lock is released (no Python
    // object is touched).
    m.def("ensemble_estimation",
          [](const Locations& target_locs, const Locations& data_locs, const std::vector<double>& data,
             const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid, int max_size,
             double max_distance, int max_cov_neis, int max_neis_octant, double power_a, double max_weight,
             int n_threads, bool run_normalization, const Neighborhood* data_nei, bool use_sk, double sk_mean,
             std::vector<int> dhids, int max_neis_by_dhid) {
              // The braced record takes max_size, max_distance, max_neis_octant, dhids and
              // max_neis_by_dhid in that order. max_cov_neis sits among them in the Python
              // signature but is passed separately. dhids is taken by value so it can be moved in,
              // and a data_nei of None arrives as a null pointer.
              return ensemble_estimation(target_locs, data_locs, data, local_covs, search_ellipsoid,
                                         {max_size, max_distance, max_neis_octant, std::move(dhids), max_neis_by_dhid},
                                         max_cov_neis, power_a, max_weight, n_threads, run_normalization, data_nei,
                                         use_sk, sk_mean);
          },
          release(), py::arg("target_locs"), py::arg("data_locs"),
          py::arg("data"), py::arg("local_covs").none(false), py::arg("search_ellipsoid").none(false),
          py::arg("max_size"), py::arg("max_distance"), py::arg("max_cov_neis"), py::arg("max_neis_octant"),
          py::arg("power_a"), py::arg("max_weight"), py::arg("n_threads") = 0, py::arg("run_normalization") = true,
          py::arg("data_nei") = py::none(), py::arg("use_sk") = false, py::arg("sk_mean") = 0.0,
          py::arg("dhids") = std::vector<int>(), py::arg("max_neis_by_dhid") = -1,
          "Kriging with local models: per target, the data neighbours kriged with each of the max_cov_neis nearest "
          "local models, blended with weights (1 / (distance * error))**power_a; a model at the target takes the "
          "share max_weight. Models whose error is NaN or inf take no part. NaN where nothing can be estimated.");
    // The same neighbour folding as ensemble_estimation, plus a simulator factory that may not be
    // None. seed has no default.
    m.def("ensemble_simulation",
          [](const Locations& target_locs, const Locations& data_locs, const std::vector<double>& data,
             const LocalCovariances& local_covs, const Ellipsoid& search_ellipsoid,
             const SimulatorFactory& simulator_factory, int max_size, double max_distance, int max_cov_neis,
             int max_neis_octant, double power_a, double max_weight, int seed, int n_threads, std::vector<int> dhids,
             int max_neis_by_dhid) {
              // The call guard releases the lock for the whole lambda. Building the neighbour
              // record touches no Python object, and the result is converted once the lock is
              // back.
              return ensemble_simulation(target_locs, data_locs, data, local_covs, search_ellipsoid, simulator_factory,
                                         {max_size, max_distance, max_neis_octant, std::move(dhids), max_neis_by_dhid},
                                         max_cov_neis, power_a, max_weight, seed, n_threads);
          },
          release(), py::arg("target_locs"), py::arg("data_locs"),
          py::arg("data"), py::arg("local_covs").none(false), py::arg("search_ellipsoid").none(false),
          py::arg("simulator_factory").none(false), py::arg("max_size"), py::arg("max_distance"),
          py::arg("max_cov_neis"), py::arg("max_neis_octant"), py::arg("power_a"), py::arg("max_weight"),
          py::arg("seed"), py::arg("n_threads") = 0, py::arg("dhids") = std::vector<int>(),
          py::arg("max_neis_by_dhid") = -1,
          "Conditional simulation with local models, in the standardised units of the data: a mix of one "
          "realisation per local model plus the ensemble simple kriging of the residuals at the data.");
    // Shares default_parameters with optimize_local_ellipsoids, so omitting parameters gives both
    // functions the same defaults.
    m.def("optimize_ellipsoid", &optimize_ellipsoid, release(), py::arg("data_locs"), py::arg("data"),
          py::arg("cov_kernel").none(false), py::arg("min_range"), py::arg("max_range"),
          py::arg("parameters").none(false) = default_parameters,
          "(ellipsoid, error): optimize_ellipsoid_using_idw with ranges min_range * d to max_range * d and "
          "neighbours within d, d the diagonal of the box of the data's extreme points.");
    // The options are built from the individual arguments, not taken as an
    // EllipsoidLBFGSParameters. The defaults differ from that class's: regularisation 0 against 1,
    // max_partition_size 25 against 30, and seed 123145 against 123151.
    m.def(
        "optimize_ellipsoid_using_kfold",
        [](const Folds& folds, const std::string& cov_type, double r1_max, double r2_max, double r3_max,
           double regularization_const, double cauchy_loss, int min_partition_size, int max_partition_size,
           int n_partitions, int n_iterations, int seed, int n_threads, bool debug) {
            // Both the parse and the options record are finished before the lock is dropped, so
            // argument errors are reported without starting the fit.
            const Covariance::Type type = parse_covariance_type(cov_type);
            const ellipsoid_lbfgs_parameters options =
                lbfgs_parameters(regularization_const, cauchy_loss, min_partition_size, max_partition_size,
                                 n_partitions, n_iterations, seed, n_threads, debug);
            py::gil_scoped_release release;
            return optimize_ellipsoid_using_kfold(folds, type, r1_max, r2_max, r3_max, options, nullptr);
        },
        py::arg("folds"), py::arg("cov_type"), py::arg("r1_max"), py::arg("r2_max"), py::arg("r3_max"),
        py::arg("regularization_const") = 0.0, py::arg("cauchy_loss") = 0.0, py::arg("min_partition_size") = 15,
        py::arg("max_partition_size") = 25, py::arg("n_partitions") = 7, py::arg("n_iterations") = 1000,
        py::arg("seed") = 123145, py::arg("n_threads") = 0, py::arg("debug") = false,
        "The ellipsoid of one structure of cov_type fitted by least squares to random known/test partitions of "
        "the folds (inverse-variogram prediction of the test points). ValueError for no folds, non-finite "
        "locations or values, a negative min_partition_size, max_partition_size not above min_partition_size or "
        "ranges that are not positive; RuntimeError with the solver's report when it fails (constant values, for "
        "one).");
    // Takes parallel lists of weights, ranges and angles; the ellipsoid form of the same blend is
    // ensemble_ellipsoid.
    m.def("ensemble_model", &ensemble_model, release(), py::arg("w"), py::arg("r1"), py::arg("r2"), py::arg("r3"),
          py::arg("azimuth"), py::arg("dip"), py::arg("rake"),
          "The weighted blend of ellipsoids given by their ranges and angles (degrees), axes aligned before "
          "averaging.");
    m.def("ensemble_ellipsoid", &ensemble_ellipsoid, release(), py::arg("w"), py::arg("ellipsoids"),
          "The weighted blend of the ellipsoids (ensemble_model of their ranges and angles).");
    // n_neis and max_radius fill the first two places of the neighbour record, where the kriging
    // functions put max_size and max_distance. max_radius and max_neis_octant default to -1.
    m.def("ensemble_local_ellipsoids",
          [](const Locations& target_locs, const Locations& ellipsoid_locs, const std::vector<Ellipsoid>& ellipsoids,
             const std::vector<double>& ellipsoid_weights, int n_neis, double max_radius, int max_neis_octant,
             double eps, int n_threads, std::vector<int> dhids, int max_neis_by_dhid) {
              return ensemble_local_ellipsoids(target_locs, ellipsoid_locs, ellipsoids, ellipsoid_weights,
                                               {n_neis, max_radius, max_neis_octant, std::move(dhids),
                                                max_neis_by_dhid},
                                               eps, n_threads);
          },
          release(), py::arg("target_locs"),
          py::arg("ellipsoid_locs"), py::arg("ellipsoids"), py::arg("ellipsoid_weights"), py::arg("n_neis") = 20,
          py::arg("max_radius") = -1, py::arg("max_neis_octant") = -1, py::arg("eps") = 0.01,
          py::arg("n_threads") = 0, py::arg("dhids") = std::vector<int>(), py::arg("max_neis_by_dhid") = -1,
          "Per target, the blend of the neighbouring ellipsoids weighted by ellipsoid_weights / (d**3 + eps); the "
          "identity ellipsoid where no ellipsoid is near.");
    // variogram and weight are taken by value and moved on, so the lists converted from Python are
    // handed to the fit without a second copy when it takes them by value.
    m.def(
        "extract_covariance_from_varmap",
        [](const Locations& lags, std::vector<double> variogram, std::vector<double> weight, int n_structures,
           const std::string& cov_kernel, double min_r1, double min_r2, double min_r3, double max_r1, double max_r2,
           double max_r3, double total_sill, int n_iterations, double b, double cauchy_loss,
           double regularization_const, double threshold, int seed, int n_threads, bool debug) {
            // The kernel name is parsed while the interpreter lock is held, before any fitting
            // work begins.
            const Covariance::Type type = parse_covariance_type(cov_kernel);
            // Released until the lambda returns. The fitted covariance is converted to Python
            // after the lock is taken back.
            py::gil_scoped_release release;
            return extract_covariance_from_varmap(lags, std::move(variogram), std::move(weight), n_structures, type,
                                                  min_r1, min_r2, min_r3, max_r1, max_r2, max_r3, total_sill,
                                                  n_iterations, b, cauchy_loss, regularization_const, threshold,
                                                  seed, n_threads, debug);
        },
        py::arg("lags"), py::arg("variogram"), py::arg("weight"), py::arg("n_structures"), py::arg("cov_kernel"),
        py::arg("min_r1"), py::arg("min_r2"), py::arg("min_r3"), py::arg("max_r1"), py::arg("max_r2"),
        py::arg("max_r3"), py::arg("total_sill"), py::arg("n_iterations"), py::arg("b"), py::arg("cauchy_loss"),
        py::arg("regularization_const"), py::arg("threshold"), py::arg("seed"), py::arg("n_threads") = 0,
        py::arg("debug") = true,
        "n_structures structures of cov_kernel and a nugget fitted by bounded least squares to a variogram map "
        "(lags, values, weights): sills summing to total_sill, the nugget last when positive. Short lags weigh "
        "more for b > 0; lags above threshold * total_sill or of weight 0 (whose value may be NaN) are left out; a "
        "cauchy_loss of at least 1e-10 bounds the influence of outlying lags. seed is not used. ValueError for "
        "inputs of different lengths, non-finite lags or weights, a non-finite value of positive weight, "
        "n_structures < 1 or beyond what the solver can count, crossed bounds or nothing to fit; MemoryError when "
        "the fit cannot fit in memory; RuntimeError with the solver's report when it fails.");
}

}  // namespace quorvane::bindings
