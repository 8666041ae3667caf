#include "bindings/expression/algebra.h"
#include "bindings/registrations.h"

namespace quorvane::bindings {

// The submodules of the expression language, in this order: jet, algebra (the
// real classes, then the Jet classes, which the expression classes' signatures
// name), jet.ast (expressions over Jets), ast (expressions over reals).
void register_expression_modules(py::module_& m) {
    py::module_ jet = m.def_submodule("jet", "Automatic differentiation: the expression classes over Jets.");
    py::module_ algebra = m.def_submodule(
        "algebra", "Scalars, vectors and matrices over reals and over Jets (numbers with seven derivatives).");
    register_algebra_module<double>(algebra, "Real");
    register_algebra_module<Jet>(algebra, "Jet");
    jet.def_submodule("ast", "Expression trees over Jets, the costs that ceres.solve minimises.");
    m.def_submodule("ast", "Expression trees over real numbers.");
}

}  // namespace quorvane::bindings
