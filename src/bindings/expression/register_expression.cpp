#include "bindings/expression/algebra.h"
#include "bindings/expression/register_ast.h"
#include "bindings/registrations.h"

namespace quorvane::bindings {

namespace {

// An empty matrix is an argument that cannot be used, and in C++ an index out
// of range: Python code may catch it as either ValueError or IndexError. The
// class is an attribute of algebra so that it can be caught by name and, found
// there by pickle, crosses process boundaries with its message.
void register_empty_matrix_error(py::module_& algebra) {
    const py::tuple bases = py::make_tuple(py::handle(PyExc_ValueError), py::handle(PyExc_IndexError));
    auto& error_type = py::register_local_exception<EmptyMatrix>(algebra, "EmptyMatrixError", bases);
    error_type.attr("__doc__") =
        "A matrix without rows where an operation needs its column count; the message names the operand.";
}

}  // namespace

// The submodules of the expression language, in this order: jet, algebra (the
// real classes, then the Jet classes, which the expression classes' signatures
// name), jet.ast (expressions over Jets), ast (expressions over reals).
void register_expression_modules(py::module_& m) {
    py::module_ jet = m.def_submodule("jet", "Automatic differentiation: the expression classes over Jets.");
    py::module_ algebra = m.def_submodule(
        "algebra", "Scalars, vectors and matrices over reals and over Jets (numbers with seven derivatives).");
    register_empty_matrix_error(algebra);
    register_algebra_module<double>(algebra, "Real");
    register_algebra_module<Jet>(algebra, "Jet");
    py::module_ jet_ast =
        jet.def_submodule("ast", "Expression trees over Jets, the costs that ceres.solve minimises.");
    register_ast_module<Jet>(jet_ast);
    py::module_ real_ast = m.def_submodule("ast", "Expression trees over real numbers.");
    register_ast_module<double>(real_ast);
}

}  // namespace quorvane::bindings
