#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/registrations.h"
#include "expression/solve.h"

namespace quorvane::bindings {

namespace {

using Costs = std::vector<std::shared_ptr<JetFunction>>;
using Variables = std::vector<std::shared_ptr<JetVariable>>;

// The caster loads None as an empty node pointer.
template <class Nodes>
void refuse_none(const Nodes& nodes, const char* argument) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i])
            throw py::type_error(std::string("solve(): ") + argument + " holds None at index " + std::to_string(i));
}

// The callback without validation_cb: every iteration is accepted.
template <class Values>
bool default_validation_cb(Values&) {
    return true;
}

// validation_cb called with a new list of the current values, its result read
// as a truth value by pybind11's rules (None is false; a result without a
// numeric truth value is a cast error). The solve holds the interpreter lock
// and calls this on the calling thread.
template <class Values>
std::function<bool(Values&)> python_validation_cb(const py::object& callback) {
    return [callback](Values& values) { return callback(py::cast(values)).template cast<bool>(); };
}

template <class Values>
std::function<bool(Values&)> validation_callback(const py::object& callback) {
    if (callback.is_none()) return &default_validation_cb<Values>;
    return python_validation_cb<Values>(callback);
}

}  // namespace

// The ceres submodule: solve, and ceres.vec with the vector solve. Both keep the
// interpreter lock: the costs' nodes are the caller's, and the validation
// callback runs between iterations on the calling thread.
void register_ceres_module(py::module_& m) {
    py::module_ ceres_module = m.def_submodule("ceres", "Minimisation of jet.ast expression costs.");
    ceres_module.def(
        "solve",
        [](const Costs& costs, const Variables& variables,
           const std::map<std::string, std::tuple<double, double>>& boundary, int n_iterations, double cauchy_loss,
           int n_threads, bool debug, const py::object& validation_cb) {
            refuse_none(costs, "costs");
            refuse_none(variables, "variables");
            return solve(costs, variables, boundary, n_iterations, cauchy_loss, n_threads, debug,
                         validation_callback<std::vector<double>>(validation_cb));
        },
        py::arg("costs"), py::arg("variables"),
        py::arg("boundary") = std::map<std::string, std::tuple<double, double>>(), py::arg("n_iterations") = 1000,
        py::arg("cauchy_loss") = 0.0, py::arg("n_threads") = 0, py::arg("debug") = false,
        py::arg("validation_cb") = py::none(),
        "Minimises one half of the sum of the squared costs (jet.ast Functions, one residual each) over the "
        "values of the variables (jet.ast Variables, one number each), starting from their current values. "
        "Each cost's variables must be the first of these variables, in the same order. boundary maps a "
        "variable's name to (lower, upper). cauchy_loss of 1e-10 or more applies a Cauchy loss of that scale. "
        "At most n_iterations iterations on n_threads solver threads (0: all). debug prints the solver's "
        "progress to standard output and its report to standard error. validation_cb(values), if given, is "
        "called after the starting point and after every iteration and stops the solve by returning a false "
        "value. Returns ({name: value}, final cost).");

    py::module_ vec = ceres_module.def_submodule("vec", "Minimisation over vector variables.");
    vec.def(
        "solve",
        [](const Costs& costs, const Variables& variables,
           const std::map<std::string, std::tuple<std::vector<double>, std::vector<double>>>& boundary,
           int n_iterations, double cauchy_loss, int n_threads, bool debug, const py::object& validation_cb) {
            refuse_none(costs, "costs");
            refuse_none(variables, "variables");
            return solve(costs, variables, boundary, n_iterations, cauchy_loss, n_threads, debug,
                         validation_callback<std::vector<std::vector<double>>>(validation_cb));
        },
        py::arg("costs"), py::arg("variables"),
        py::arg("boundary") = std::map<std::string, std::tuple<std::vector<double>, std::vector<double>>>(),
        py::arg("n_iterations") = 1000, py::arg("cauchy_loss") = 0.0, py::arg("n_threads") = 0,
        py::arg("debug") = false, py::arg("validation_cb") = py::none(),
        "As ceres.solve, over variables that hold a list (a scalar variable holds one number), with costs that "
        "give one residual per element of their list. boundary maps a variable's name to (lower bounds, upper "
        "bounds), one per element. Returns ({name: [values]}, final cost).");
}

}  // namespace quorvane::bindings
