#pragma once

// The definition of register_ast_operators; each scalar type is instantiated
// in its own translation unit. The handlers are plain functions rather than
// lambdas: pybind11 then instantiates its call machinery once per signature
// (per pair of classes), not once per overload.

#include "bindings/expression/node_arguments.h"
#include "bindings/expression/register_ast.h"
#include "bindings/expression/scalar_argument.h"

namespace quorvane::bindings {

namespace ast_operators {

enum class Op { add, subtract, multiply, divide };

// The node arithmetic's builders, found through the expression tree's friends.
template <Op op, class Left, class Right>
auto build(const Left& a, const Right& b) {
    if constexpr (op == Op::add)
        return a + b;
    else if constexpr (op == Op::subtract)
        return a - b;
    else if constexpr (op == Op::multiply)
        return a * b;
    else
        return a / b;
}

// The handlers of one pair registration (L, R): self of class L, the operand
// a node of class R, a scalar (taken by value, see ScalarArgument) or a vector
// (by reference; the builder copies it). Each returns the new node self op operand.
template <class T, class L, class R>
struct PairHandlers {
    using ExpressionPtr = typename Ast<T>::ExpressionPtr;
    using Node = std::shared_ptr<typename Ast<T>::Transformation>;

    template <Op op>
    static Node with_node(std::shared_ptr<L> self, std::shared_ptr<R> operand) {
        return build<op>(ExpressionPtr(present(self)), ExpressionPtr(present(operand)));
    }

    template <Op op>
    static Node with_scalar(std::shared_ptr<L> self, ScalarArgument<T> operand) {
        return build<op>(ExpressionPtr(present(self)), T(argument_value(operand)));
    }

    template <Op op>
    static Node with_vector(std::shared_ptr<L> self, const JetList<T>& operand) {
        return build<op>(ExpressionPtr(present(self)), operand);
    }
};

}  // namespace ast_operators

template <class T, class L, class R>
void register_ast_operators(NodeClass<L>& cls) {
    using ast_operators::Op;
    using H = ast_operators::PairHandlers<T, L, R>;
    cls.def("__add__", &H::template with_node<Op::add>)
        .def("__radd__", &H::template with_node<Op::add>)
        .def("__add__", &H::template with_scalar<Op::add>)
        .def("__radd__", &H::template with_scalar<Op::add>)
        .def("__add__", &H::template with_vector<Op::add>)
        .def("__radd__", &H::template with_vector<Op::add>)
        .def("__mul__", &H::template with_node<Op::multiply>)
        .def("__rmul__", &H::template with_node<Op::multiply>)
        .def("__mul__", &H::template with_scalar<Op::multiply>)
        .def("__rmul__", &H::template with_scalar<Op::multiply>)
        .def("__mul__", &H::template with_vector<Op::multiply>)
        .def("__rmul__", &H::template with_vector<Op::multiply>)
        .def("__sub__", &H::template with_node<Op::subtract>)
        .def("__sub__", &H::template with_scalar<Op::subtract>)
        .def("__sub__", &H::template with_vector<Op::subtract>)
        .def("__truediv__", &H::template with_node<Op::divide>)
        .def("__truediv__", &H::template with_scalar<Op::divide>);
}

}  // namespace quorvane::bindings
