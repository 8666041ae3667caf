/*
 * Exposes the covariance model to Python. Kernel represents a correlation curve and Covariance a
 * single structure built by static factories. A module function turns a list of structures into
 * one callable model, and another generates random models. Kernel values are reached through
 * class-level properties, and each read builds a new Kernel from a Covariance::Type. Every
 * ellipsoid argument refuses None at conversion, so the C++ side always receives an object.
 */
#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/covariance/covariance.h"
#include "core/covariance/generate_covariances.h"
#include "core/geometry/element_count.h"

namespace quorvane::bindings {

namespace {

// Getter of a class-level Kernel property: a new Kernel on every read. The
// docstring goes on the getter itself, since a static property drops its own.
py::cpp_function static_kernel(Covariance::Type kind, const char* doc) {
    // kind is captured by value, so each property keeps its own type after static_kernel returns;
    // the unused py::object is the class that pybind11 passes to a static property's getter.
    return py::cpp_function([kind](const py::object&) { return Kernel(kind); }, py::doc(doc));
}

}  // namespace

// Kernel, Covariance, covariance_computer, generate_covariances.
void register_covariance_module(py::module_& m) {
    // module_local keeps these bindings private to this extension module, so another module
    // binding the same C++ types does not clash with them.
    py::class_<Kernel>(m, "Kernel", py::module_local(),
                       "A correlation function of the scaled distance: 1 at 0, decreasing with distance.")
        .def("__call__", [](const Kernel& kernel, double h) { return kernel(h); }, py::arg("h"),
             "The kernel's value at the scaled distance h.")
        .def_property_readonly_static("spherical", static_kernel(Covariance::Type::spherical,
                                                               "A new spherical kernel: 1 - 1.5 x + 0.5 x^3 up to 1, "
                                                               "then 0."))
        .def_property_readonly_static("gaussian", static_kernel(Covariance::Type::gaussian, "A new gaussian kernel: exp(-3 x^2)."))
        .def_property_readonly_static("exponential",
                                      static_kernel(Covariance::Type::exponential, "A new exponential kernel: exp(-3 x)."));

    // The accessors are lambdas over the public fields type, ellipsoid and sill; type is turned
    // into its name by covariance_type_name rather than returned as the enum value.
    py::class_<Covariance>(m, "Covariance", py::module_local(),
                           "One structure of a covariance model: sill * kernel(|ellipsoid.matrix * h|).")
        .def_static("spherical", &Covariance::spherical, py::arg("sill"), py::arg("ellipsoid").none(false),
                    "A spherical structure with the given sill and anisotropy.")
        .def_static("gaussian", &Covariance::gaussian, py::arg("sill"), py::arg("ellipsoid").none(false),
                    "A gaussian structure with the given sill and anisotropy.")
        .def_static("exponential", &Covariance::exponential, py::arg("sill"), py::arg("ellipsoid").none(false),
                    "An exponential structure with the given sill and anisotropy.")
        .def_static("nugget", &Covariance::nugget, py::arg("sill"),
                    "A nugget structure: the sill at lag 0 (below 1e-8), 0 elsewhere.")
        .def("type", [](const Covariance& cov) { return covariance_type_name(cov.type); },
             "The structure type's name: spherical, gaussian, exponential, idw or nugget.")
        .def("ellipsoid", [](const Covariance& cov) { return cov.ellipsoid; }, "A copy of the anisotropy ellipsoid.")
        .def("sill", [](const Covariance& cov) { return cov.sill; }, "The structure's contribution at lag 0.")
        .def("__call__", [](const Covariance& cov, const Eigen::Vector3d& h) { return cov(h); }, py::arg("h"),
             "The structure's covariance at the lag h.");

    // From Python only the list of structures is given; the second argument of create_cov_computer
    // is always -1 on this path.
    m.def(
        "covariance_computer",
        [](const std::vector<Covariance>& covs) { return create_cov_computer(covs, -1); },
        py::arg("covs"),
        "The covariance function of a model, C(h) = sum of the structures' values at the lag h; "
        "it keeps its own copy of the model.");

    // The lambda exists so the result size is checked before generate_covariances is called;
    // cov_kernel is taken by value so it can be moved into that call.
    m.def("generate_covariances",
          [](const Ellipsoid& ellipsoid, int n_kernels, Kernel cov_kernel, int n_covs, int seed, double delta_angle,
             double min_str_range, double max_str_range, double min_sill, double max_sill) {
              // n_covs lists of n_kernels structures and a nugget; too few kernels is the library's to refuse.
              if (n_covs > 0 && n_kernels > 0)
                  check_result_size(static_cast<std::uint64_t>(n_covs),
                                    inner_list_bytes<Covariance>(static_cast<std::uint64_t>(n_kernels) + 1),
                                    "generate_covariances");
              // With n_covs 10 and n_kernels 3, the check above counts 10 inner lists of 4
              // Covariance items, the extra item being the nugget. n_kernels is widened to 64 bits
              // before the + 1, so a count of INT_MAX cannot overflow int. Non-positive counts
              // skip the check and reach generate_covariances unchanged.
              return generate_covariances(ellipsoid, n_kernels, std::move(cov_kernel), n_covs, seed, delta_angle,
                                          min_str_range, max_str_range, min_sill, max_sill);
          },
          py::arg("ellipsoid").none(false), py::arg("n_kernels"),
          py::arg("cov_kernel").none(false), py::arg("n_covs"), py::arg("seed"), py::arg("delta_angle"),
          py::arg("min_str_range"), py::arg("max_str_range"), py::arg("min_sill"), py::arg("max_sill"),
          "n_covs random models around an ellipsoid, each with n_kernels structures of cov_kernel and a "
          "nugget, sills normalised to 1. The first keeps the ellipsoid's ranges and orientation and has no "
          "nugget; the others vary ranges, angles within +/- delta_angle degrees, and sills.");
}

}  // namespace quorvane::bindings
