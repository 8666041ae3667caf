/*
 * Binds one-dimensional projections, kernel-weighted averages of per-centre weights, and
 * isomorphisms made of a forward and a separately fitted backward projection. It also binds their
 * least-squares fitting functions and the IsomorphismParameters record that bundles fit options.
 * Projection and Isomorphism are rebuilt from flat (centre, beta, weight) triples plus a kernel
 * name. serialize returns only the triples, so a round trip needs the same kernel name again.
 * Kernel names go through parse_covariance_type everywhere, and the fitting functions release the
 * interpreter lock while they solve.
 */
#include <string>
#include <utility>
#include <vector>

#include "bindings/registrations.h"
#include "core/covariance/covariance.h"
#include "transforms/isomorphism_parameters.h"
#include "transforms/projection.h"
#include "transforms/projection_fit.h"

namespace quorvane::bindings {

namespace {

using Values = std::vector<double>;

// The library kernel of that name; unknown names (and "") are the nugget.
ProjectionKernel kernel_named(const std::string& name) { return create_kernel(parse_covariance_type(name)); }

// floor(len / 3) triples (centre, beta, weight); one or two numbers left over are ignored.
Projection<double> projection_from(const Values& parameters, const std::string& kernel) {
    // Integer division drops a partial triple: seven numbers give two centres and the seventh is
    // ignored, and one or two numbers give a projection without centres. The count is narrowed to
    // int for the constructor.
    return Projection<double>(static_cast<int>(parameters.size() / 3), parameters.data(), kernel_named(kernel));
}

}  // namespace

// Projections and isomorphisms between one-dimensional distributions and
// their fits. Constructors, serialisation and evaluation keep the interpreter
// lock (the list forms' threads only read the projection).
void register_projection_bindings(py::module_& m) {
    // Both class objects are created before any method is defined. Both Python types are then
    // registered when signatures naming the other type are generated, for example Isomorphism's
    // constructor from two Projection objects.
    py::class_<Projection<double>> projection(
        m, "Projection", py::module_local(),
        "A map of one number to another: the kernel-weighted average of per-centre weights, "
        "sum_j w_j K(|u - c_j| b_j) / sum_j K(|u - c_j| b_j), NaN without centres.");
    // The backward projection is its own fit, not the inverse of the forward one, so
    // backward(forward(u)) only approximates u.
    py::class_<Isomorphism> isomorphism(
        m, "Isomorphism", py::module_local(),
        "A forward projection from a source distribution to a target distribution and a backward "
        "projection fitted separately from target values back to source values.");

    // Both constructors produce independent forward and backward projections, and serialize
    // returns them as a pair in that order.
    isomorphism
        .def(py::init([](const std::pair<Values, Values>& parameters, const std::string& kernel) {
                 // The one kernel name is applied to both halves, so an isomorphism fitted with
                 // different forward and backward kernels cannot be rebuilt exactly from this
                 // constructor.
                 return Isomorphism(projection_from(parameters.first, kernel),
                                    projection_from(parameters.second, kernel));
             }),
             py::arg("parameters"), py::arg("kernel") = "exponential",
             "Both projections from a serialised pair (forward triples, backward triples), both with the "
             "kernel of that name ('spherical', 'gaussian', 'exponential', 'idw'; any other name: nugget).")
        .def(py::init<Projection<double>, Projection<double>>(), py::arg("forward_proj").none(false),
             py::arg("backward_proj").none(false), "Copies of the two projections.")
        .def("serialize", &Isomorphism::serialize,
             "The pair (forward triples, backward triples); the kernels are not part of it.")
        .def("forward", py::overload_cast<double>(&Isomorphism::forward, py::const_), py::arg("u"),
             "The forward projection's value at u.")
        .def("forward", py::overload_cast<const Values&, int>(&Isomorphism::forward, py::const_), py::arg("u"),
             py::arg("n_threads"), "The forward projection's value at every element of u, on n_threads threads.")
        .def("backward", py::overload_cast<double>(&Isomorphism::backward, py::const_), py::arg("u"),
             "The backward projection's value at u.")
        .def("backward", py::overload_cast<const Values&, int>(&Isomorphism::backward, py::const_), py::arg("u"),
             py::arg("n_threads"),
             "The backward projection's value at every element of u, on n_threads threads.");

    // The factory is projection_from itself, so the partial-triple rule and the unknown-name
    // nugget rule hold here too.
    projection
        .def(py::init(&projection_from), py::arg("parameters"), py::arg("kernel") = "exponential",
             "floor(len(parameters) / 3) centres from the flat triples (centre, beta, weight), with the "
             "kernel of that name ('spherical', 'gaussian', 'exponential', 'idw'; any other name: nugget).")
        .def("serialize", &Projection<double>::serialize,
             "The flat triples (centre, beta, weight) in centre order; the kernel is not part of it.")
        .def("forward", py::overload_cast<double>(&Projection<double>::forward, py::const_), py::arg("u"),
             "The value at u.")
        .def("forward", py::overload_cast<const Values&, int>(&Projection<double>::forward, py::const_),
             py::arg("u"), py::arg("n_threads"), "The value at every element of u, on n_threads threads.");

    // Kernel names are parsed inside the lambda, which runs after call_guard has released the
    // lock. source and target are converted C++ vectors by then.
    m.def(
        "optimize_projection",
        [](const Values& source, const Values& target, const std::string& kernel, int n_centers, double min_weight,
           double max_weight, double min_beta, double max_beta, double min_center, double max_center,
           int n_partitions, int min_partition_size, int max_partition_size, double cauchy_loss, int n_iterations,
           int n_threads, int seed, bool debug) {
            // n_partitions, min_partition_size and max_partition_size are integers here, a count
            // of pairs. IsomorphismParameters holds them as doubles, as fractions of values /
            // n_partitions.
            return optimize_projection(source, target, parse_covariance_type(kernel), n_centers, min_weight,
                                       max_weight, min_beta, max_beta, min_center, max_center, n_partitions,
                                       min_partition_size, max_partition_size, cauchy_loss, n_iterations, n_threads,
                                       seed, debug);
        },
        py::call_guard<py::gil_scoped_release>(), py::arg("source"), py::arg("target"), py::arg("kernel"),
        py::arg("n_centers"), py::arg("min_weight"), py::arg("max_weight"), py::arg("min_beta"), py::arg("max_beta"),
        py::arg("min_center"), py::arg("max_center"), py::arg("n_partitions"), py::arg("min_partition_size"),
        py::arg("max_partition_size"), py::arg("cauchy_loss"), py::arg("n_iterations"), py::arg("n_threads") = 0,
        py::arg("seed") = 123145, py::arg("debug") = false,
        "Least-squares fit of a Projection with n_centers centres and the named kernel to the pairs "
        "(source[i], target[i]): centres in [min_center, max_center], betas in [min_beta, max_beta] "
        "(0 <= min_beta), weights in [min_weight, max_weight]; n_partitions residual blocks on random samples of between "
        "min_partition_size + 1 and max_partition_size + 1 pairs (min_partition_size >= -1: -1 allows empty "
        "samples); a Cauchy loss of scale cauchy_loss when "
        "positive; at most n_iterations solver iterations on n_threads threads; debug writes the solver's "
        "progress and report to standard output. The fit does not depend on the units of source and target: "
        "a list whose standard deviation lies outside [1/16, 16] is fitted divided by a power of two (its "
        "bounds with it) and the fitted centres, betas and weights are scaled back, exactly. Distinct values "
        "that all lie below the normal range of doubles are refused.");
    // This overload takes each bound explicitly. The three-argument overload below derives the
    // bounds from the data and an IsomorphismParameters. Their first two keywords differ: source
    // and target here, source_data and target_data there.
    m.def(
        "optimize_isomorphism",
        [](const Values& source, const Values& target, const std::string& kernel_type_forward, int n_centers_forward,
           double min_beta_forward, double max_beta_forward, const std::string& kernel_type_backward,
           int n_centers_backward, double min_beta_backward, double max_beta_backward, double min_weight,
           double max_weight, double min_center, double max_center, int n_partitions, int min_partition_size,
           int max_partition_size, double cauchy_loss, int n_iterations, int n_threads, int seed, bool debug) {
            // Both kernel names are parsed separately, so forward and backward kernels may differ.
            // The same seed feeds both fits.
            return optimize_isomorphism(source, target, parse_covariance_type(kernel_type_forward), n_centers_forward,
                                        min_beta_forward, max_beta_forward, parse_covariance_type(kernel_type_backward),
                                        n_centers_backward, min_beta_backward, max_beta_backward, min_weight,
                                        max_weight, min_center, max_center, n_partitions, min_partition_size,
                                        max_partition_size, cauchy_loss, n_iterations, n_threads, seed, debug);
        },
        py::call_guard<py::gil_scoped_release>(), py::arg("source"), py::arg("target"),
        py::arg("kernel_type_forward"), py::arg("n_centers_forward"), py::arg("min_beta_forward"),
        py::arg("max_beta_forward"), py::arg("kernel_type_backward"), py::arg("n_centers_backward"),
        py::arg("min_beta_backward"), py::arg("max_beta_backward"), py::arg("min_weight"), py::arg("max_weight"),
        py::arg("min_center"), py::arg("max_center"), py::arg("n_partitions"), py::arg("min_partition_size"),
        py::arg("max_partition_size"), py::arg("cauchy_loss"), py::arg("n_iterations"), py::arg("n_threads") = 0,
        py::arg("seed") = 123145, py::arg("debug") = false,
        "An Isomorphism: the forward projection fitted from source to target with these bounds (as "
        "optimize_projection), then the backward projection fitted from the forward values of source back to "
        "source, with the centre and weight bounds swapped. Both fits use seed; each, as optimize_projection, "
        "does not depend on the units of its lists.");

    // Registered globally, unlike the module's other classes, so that other
    // extension modules can take and pass the record.
    py::class_<IsomorphismParameters>(m, "IsomorphismParameters",
                                      "Options of an isomorphism fit whose bounds come from the ranges of "
                                      "the data (optimize_isomorphism's record form and PPMT). Data in any "
                                      "units fit alike: a list whose standard deviation lies outside "
                                      "[1/16, 16] (grades in ppb, coordinates in metres) is fitted divided "
                                      "by a power of two and the fitted centres, betas and weights scaled "
                                      "back, so that data scaled by a power of two give exactly the scaled "
                                      "fit; lists within it (standardised columns, normal scores) are "
                                      "fitted as they are.")
        .def(py::init([](const std::string& kernel_forward, int n_centers_forward, const std::string& kernel_backward,
                         int n_centers_backward, double weight_tol, double center_tol, double min_beta,
                         double max_beta, double min_partition_size, double max_partition_size, int n_partitions,
                         double cauchy_loss, int n_iterations, int n_threads, int seed, bool debug) {
                 // The values fill the record by brace initialisation in declaration order. Most
                 // fields are doubles or ints, so reordering the struct's fields would silently
                 // move values into the wrong field. Example of the partition rule: with 1000
                 // values, n_partitions 20 and the defaults 0.5 and 2, each sample holds between
                 // 25 and 100 pairs.
                 return IsomorphismParameters{parse_covariance_type(kernel_forward),
                                              n_centers_forward,
                                              parse_covariance_type(kernel_backward),
                                              n_centers_backward,
                                              weight_tol,
                                              center_tol,
                                              min_beta,
                                              max_beta,
                                              min_partition_size,
                                              max_partition_size,
                                              n_partitions,
                                              cauchy_loss,
                                              n_iterations,
                                              n_threads,
                                              seed,
                                              debug};
             }),
             py::arg("kernel_forward") = "exponential", py::arg("n_centers_forward") = 27,
             py::arg("kernel_backward") = "exponential", py::arg("n_centers_backward") = 33,
             py::arg("weight_tol") = 10.0, py::arg("center_tol") = 10.0, py::arg("min_beta") = 1e-06,
             py::arg("max_beta") = 4.0, py::arg("min_partition_size") = 0.5, py::arg("max_partition_size") = 2,
             py::arg("n_partitions") = 20, py::arg("cauchy_loss") = 0.0, py::arg("n_iterations") = 50,
             py::arg("n_threads") = 0, py::arg("seed") = 123154, py::arg("debug") = false,
             "Kernels by name ('spherical', 'gaussian', 'exponential', 'idw'; any other name: nugget) and "
             "centre counts of the forward and backward projections; weight_tol and center_tol widen the "
             "weight and centre bounds by that many target and source ranges; beta lies in "
             "[min_beta, max_beta] / input range (0 <= min_beta); each of the n_partitions samples holds between "
             "min_partition_size and max_partition_size times (values / n_partitions) pairs; a Cauchy loss "
             "of scale cauchy_loss when positive; n_iterations solver iterations on n_threads threads; seed "
             "of the samples; debug writes the solver's reports to standard output.");

    // The default is a C++ default-constructed record, which by the docstrings has a spherical
    // backward kernel. Calling IsomorphismParameters() from Python instead gives the exponential
    // backward default of the constructor above.
    m.def(
        "optimize_isomorphism",
        [](const Values& source_data, const Values& target_data, const IsomorphismParameters& iso_params) {
            return optimize_isomorphism(source_data, target_data, iso_params);
        },
        py::call_guard<py::gil_scoped_release>(), py::arg("source_data"), py::arg("target_data"),
        py::arg("iso_params").none(false) = IsomorphismParameters(),
        "An Isomorphism from source_data to target_data with every bound derived from the ranges of the two "
        "lists and iso_params (default: exponential forward and spherical backward kernels, the other fields "
        "as IsomorphismParameters()), in any units (see IsomorphismParameters). Neither list may be empty "
        "or constant, even up to rounding, nor all below the normal range of doubles.");
}

}  // namespace quorvane::bindings
