#pragma once

// The definition of register_ast_eval; each scalar type is instantiated in its
// own translation unit. Every method runs the node's own evaluation (so an
// Expression method on any node does what that node's class does) and returns
// a copy of the cache the evaluation wrote: the Python result does not change
// when the node is evaluated again.

#include "bindings/expression/node_arguments.h"
#include "bindings/expression/register_ast.h"
#include "bindings/expression/scalar_argument.h"

namespace quorvane::bindings {

namespace ast_eval {

template <class T, class C>
struct EvalHandlers {
    using List = JetList<T>;

    static T scalar(std::shared_ptr<C> self) { return present(self)->eval(); }
    static List vector(std::shared_ptr<C> self) { return present(self)->eval_vector(); }
    static T scalar_at(std::shared_ptr<C> self, ScalarArgument<T> x) {
        return present(self)->eval(T(argument_value(x)));
    }
    static List vector_at(std::shared_ptr<C> self, const List& v) { return present(self)->eval_vector(v); }

    static T scalar_of(C& self) { return self.eval(); }
    static List vector_of(C& self) { return self.eval_vector(); }
    static T scalar_of_at(C& self, ScalarArgument<T> x) { return self.eval(T(argument_value(x))); }
    static List vector_of_at(C& self, const List& v) { return self.eval_vector(v); }
};

}  // namespace ast_eval

template <class T, class C>
void register_ast_eval(NodeClass<C>& cls) {
    using H = ast_eval::EvalHandlers<T, C>;
    const char* scalar_doc = "Evaluates the node as a scalar and returns a copy of the value.";
    const char* vector_doc = "Evaluates the node as a vector and returns a copy of the list.";
    const char* scalar_at_doc = "Evaluates the node as a scalar with this argument (a Variable stores it).";
    const char* vector_at_doc = "Evaluates the node as a vector with this argument (a Variable stores a copy).";
    cls.def("eval", &H::scalar, scalar_doc)
        .def("eval_vector", &H::vector, vector_doc)
        .def("eval", &H::scalar_at, py::arg("scalar"), scalar_at_doc)
        .def("eval", &H::vector_at, py::arg("vector"), vector_at_doc)
        .def("eval", &H::scalar_of, scalar_doc)
        .def("eval_vector", &H::vector_of, vector_doc)
        .def("eval", &H::scalar_of_at, py::arg("scalar"), scalar_at_doc)
        .def("eval", &H::vector_of_at, py::arg("vector"), vector_at_doc);
}

}  // namespace quorvane::bindings
