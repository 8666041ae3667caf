#include <string>
#include <utility>
#include <vector>

#include "bindings/registrations.h"
#include "core/covariance/covariance.h"
#include "transforms/isomorphism_parameters.h"
#include "transforms/projection.h"

namespace quorvane::bindings {

namespace {

using Values = std::vector<double>;

// The library kernel of that name; unknown names (and "") are the nugget.
ProjectionKernel kernel_named(const std::string& name) { return create_kernel(parse_covariance_type(name)); }

// floor(len / 3) triples (centre, beta, weight); one or two numbers left over are ignored.
Projection<double> projection_from(const Values& parameters, const std::string& kernel) {
    return Projection<double>(static_cast<int>(parameters.size() / 3), parameters.data(), kernel_named(kernel));
}

}  // namespace

// Projections and isomorphisms between one-dimensional distributions and
// their fits. Constructors, serialisation and evaluation keep the interpreter
// lock (the list forms' threads only read the projection).
void register_projection_bindings(py::module_& m) {
    py::class_<Projection<double>> projection(
        m, "Projection", py::module_local(),
        "A map of one number to another: the kernel-weighted average of per-centre weights, "
        "sum_j w_j K(|u - c_j| b_j) / sum_j K(|u - c_j| b_j), NaN without centres.");
    py::class_<Isomorphism> isomorphism(
        m, "Isomorphism", py::module_local(),
        "A forward projection from a source distribution to a target distribution and a backward "
        "projection fitted separately from target values back to source values.");

    isomorphism
        .def(py::init([](const std::pair<Values, Values>& parameters, const std::string& kernel) {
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

    py::class_<IsomorphismParameters>(m, "IsomorphismParameters", py::module_local(),
                                      "Options of an isomorphism fit whose bounds come from the ranges of "
                                      "the data (optimize_isomorphism's record form and PPMT).")
        .def(py::init([](const std::string& kernel_forward, int n_centers_forward, const std::string& kernel_backward,
                         int n_centers_backward, double weight_tol, double center_tol, double min_beta,
                         double max_beta, double min_partition_size, double max_partition_size, int n_partitions,
                         double cauchy_loss, int n_iterations, int n_threads, int seed, bool debug) {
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
             "[min_beta, max_beta] / input range; each of the n_partitions samples holds between "
             "min_partition_size and max_partition_size times (values / n_partitions) pairs; a Cauchy loss "
             "of scale cauchy_loss when positive; n_iterations solver iterations on n_threads threads; seed "
             "of the samples; debug writes the solver's reports to standard output.");
}

}  // namespace quorvane::bindings
