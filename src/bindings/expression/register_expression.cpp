#include "bindings/expression/algebra.h"
#include "bindings/expression/register_ast.h"
#include "bindings/registrations.h"

namespace quorvane::bindings {

namespace {

// An empty matrix is an argument that cannot be used, and in C++ an index out
// of range: Python code may catch it as either ValueError or IndexError.
void register_empty_matrix_error() {
    static py::handle error_type;
    const py::tuple bases = py::make_tuple(py::handle(PyExc_ValueError), py::handle(PyExc_IndexError));
    error_type = PyErr_NewException("quorvane.algebra.EmptyMatrixError", bases.ptr(), nullptr);
    if (!error_type) throw py::error_already_set();
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const EmptyMatrix& e) {
            PyErr_SetString(error_type.ptr(), e.what());
        }
    });
}

}  // namespace

// The submodules of the expression language, in this order: jet, algebra (the
// real classes, then the Jet classes, which the expression classes' signatures
// name), jet.ast (expressions over Jets), ast (expressions over reals).
void register_expression_modules(py::module_& m) {
    py::module_ jet = m.def_submodule("jet", "Automatic differentiation: the expression classes over Jets.");
    py::module_ algebra = m.def_submodule(
        "algebra", "Scalars, vectors and matrices over reals and over Jets (numbers with seven derivatives).");
    register_empty_matrix_error();
    register_algebra_module<double>(algebra, "Real");
    register_algebra_module<Jet>(algebra, "Jet");
    py::module_ jet_ast =
        jet.def_submodule("ast", "Expression trees over Jets, the costs that ceres.solve minimises.");
    register_ast_module<Jet>(jet_ast);
    py::module_ real_ast = m.def_submodule("ast", "Expression trees over real numbers.");
    register_ast_module<double>(real_ast);
}

}  // namespace quorvane::bindings
